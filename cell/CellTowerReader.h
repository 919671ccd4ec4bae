// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serving cell, asked from the radio layer libormelin-ril.so.
#include <string>
#include <vector>

// Loads the radio layer, asks for the serving cell and waits up to 5000 ms for the answer.
// Returns "MCC-MNC-LAC-CID"; "0-0-0-0" when no answer came (or the earlier answer of this
// run); empty when the radio layer cannot be loaded or initialised.
//
// Details callers may rely on:
// - The library is found by the bare name "libormelin-ril.so" (LD_LIBRARY_PATH first, then
//   the executable's RUNPATH), loaded for this call only and unloaded before it returns.
// - A library lacking one of RIL_Initialize, RIL_GetCellTowerInfo or RIL_Deinitialize counts
//   as not loadable: empty text, nothing in it is called.
// - The wait polls every 100 ms, so an answer is taken up at most about 100 ms after it
//   arrives. An answer with a failure code, or with fewer than 24 bytes of data, is ignored
//   and does not end the wait.
// - The text of the last answer of this run is kept: a query that times out returns it.
//   An answer that arrives after the wait has ended (while the layer shuts down) is kept
//   for later time-outs but not returned by the query that gave up on it.
// - Blocks the calling thread; queries from several threads run one after the other.
std::string QueryCellId();

// Why a query got no answer of its own, from what the radio layer said (ril.h's codes).
enum class CellFailure {
    None, // an answer came in this query
    NoRadioLayer, // libormelin-ril.so missing, or lacking an entry point
    NoSystemBus, // RIL_INIT_NO_BUS
    NoModemService, // RIL_INIT_NO_SERVICE: the modem service is not running
    NoModem, // RIL_INIT_NO_MODEM
    LayerFailed, // RIL_Initialize failed for a reason of the layer's own
    ServiceFailed, // RIL_RESULT_SERVICE_FAILED, or a failure code of the layer's own
    NotAllowed, // RIL_RESULT_NOT_AUTHORISED: the user may not read the modem's location
    NoNetwork, // RIL_RESULT_NO_CELL
    NoAnswer, // nothing came within the wait
};
// QueryCellId, and in `why` the reason when no answer came in this query (the text returned is
// then the earlier answer of the run, "0-0-0-0" or empty, as above). A failure code does not end
// the wait; the last one that came before it ended is the reason.
std::string QueryCellIdWithReason(CellFailure& why);
// QueryCellIdWithReason, and in `neighbours` the neighbouring cells the answer reported (the
// radio layer's extended record; none for a plain record or when no answer came in this query).
// 5G cell ids are reported whole (36 bits); an answer whose cell id is one that modems give when
// they know nothing (0, 65535, 268435455, 4294967295) reads "0-0-0-0".
std::string QueryCellWithNeighbours(std::vector<std::string>& neighbours, CellFailure& why);

// The radio layer kept loaded for its notifications of serving cell changes (the event-driven
// path of ril.h), so that a watcher needs no wakeups while the cell stays. Offered() is false when
// the layer offers none (or cannot be loaded): the caller then asks with QueryCellId now and then.
class CellNotifications {
public:
    CellNotifications();
    ~CellNotifications();
    CellNotifications(const CellNotifications&) = delete;
    CellNotifications& operator=(const CellNotifications&) = delete;

    bool Offered() const { return m_radio != nullptr; }
    // A descriptor that is readable while notifications wait to be taken (for poll).
    int Fd() const { return m_fd; }
    // The serving cells notified since the last call, oldest first ("0-0-0-0" for no network);
    // empties Fd().
    std::vector<std::string> Take();
    // True once the layer said that its notifications ended (its bus went away): no cell
    // follows, and the caller asks with QueryCellId instead. Fd() is readable when it comes.
    bool Ended() const;

private:
    static void Notified(uint32_t code, const void* data, uint32_t size, void* param);
    struct State;
    State* m_state = nullptr;
    void* m_radio = nullptr;
    int m_fd = -1;
};
