// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The part the D-Bus radio layers share: RIL_Initialize's connection to the system bus, and a
// thread of the layer's own that starts each request and turns the connection until
// RIL_Deinitialize. A layer brings its service, how it finds the modem to ask, and the calls
// that turn one request into a cell (BusLayer); its exported entry points hand over to
// InitializeBusRadio, RequestBusCell and DeinitializeBusRadio.
//
// The thread runs its own poll loop over the bus and an eventfd, so that RIL_Deinitialize
// stops it at once even while the service is slow to answer; calls still pending then are
// dropped and never answered. All bus traffic happens on that thread after RIL_Initialize has
// handed the connection over. When the connection breaks, the requests under way and all
// later ones fail with kBusFailure, and a caller that asked for notifications is told that they
// ended (RIL_NOTIFY_ENDED).
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace ormelin {

// RIL_Initialize results of both layers (the first three are ril.h's).
constexpr int32_t kNoBus = RIL_INIT_NO_BUS; // the system bus cannot be reached
constexpr int32_t kNoService = RIL_INIT_NO_SERVICE; // the layer's service does not answer
constexpr int32_t kNoModem = RIL_INIT_NO_MODEM; // the service offers no modem to ask
constexpr int32_t kBadArguments = 4;
constexpr int32_t kStartFailed = 5; // the layer's thread could not start

// Failure codes of the result callback that both layers give (ril.h's); each adds its own from
// RIL_RESULT_NO_CELL on.
constexpr uint32_t kBusFailure = RIL_RESULT_SERVICE_FAILED; // the service failed or did not answer in time
constexpr uint32_t kNotAuthorised = RIL_RESULT_NOT_AUTHORISED; // the authorisation or the service refused

// The bus's handshake, checked before the connection is made (ormelin/BusHandshake.h); inside
// RIL_Initialize, which the caller waits for.
constexpr auto kHandshakeTimeout = std::chrono::milliseconds(1000);
// Listing the modems happens inside RIL_Initialize, which the caller waits for.
constexpr auto kListTimeout = std::chrono::seconds(3);
// A request's calls; the caller gives up long before, but a request must end some time.
constexpr auto kCallTimeout = std::chrono::seconds(20);

using Properties = std::map<std::string, sdbus::Variant>;

// The property `name` when it is present and holds a T.
template <typename T> std::optional<T> Property(const Properties& properties, const std::string& name)
{
    auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>())
        return {};
    return found->second.get<T>();
}

class BusRadio;

// What makes a layer of its own.
struct BusLayer {
    const char* service; // the service's bus name
    const char* deniedError; // the error name by which the service itself refuses a caller
    // The object path of the modem to ask, std::nullopt when there is none; throws when the
    // service does not answer. Runs inside RIL_Initialize (use kListTimeout).
    std::optional<std::string> (*findModem)(sdbus::IConnection& bus);
    // Starts a request's first call on the layer's thread. Every request ends in exactly one
    // radio.Answer or radio.Fail, or is dropped when the layer stops.
    void (*start)(BusRadio& radio, int32_t id);
    // The signal of the modem object that tells of a change of the serving cell (interface,
    // member); a layer with one offers RIL_NOTIFY_CELL_CHANGED: on each such signal the layer's
    // thread asks again (as for a request) and notifies when the serving cell differs.
    const char* changeInterface = nullptr;
    const char* changeSignal = nullptr;
};

class BusRadio {
public:
    // Takes over `bus`, makes the proxy of `modemPath` and starts the layer's thread. Throws
    // when the proxy, the eventfd or the thread cannot be made.
    BusRadio(const BusLayer& layer, std::unique_ptr<sdbus::IConnection> bus, const std::string& modemPath,
        RILRESULTCALLBACK onResult, void* param, RILNOTIFYCALLBACK onNotify = nullptr);
    // Stops and joins the thread; pending calls are dropped unanswered.
    ~BusRadio();

    BusRadio(const BusRadio&) = delete;
    BusRadio& operator=(const BusRadio&) = delete;

    // Queues a request for the thread and returns its command identifier, 1 to INT32_MAX.
    int32_t Request();

    // For the layer's calls, on the layer's thread only:
    sdbus::IProxy& Modem() { return *m_modem; }
    // True when the caller asked for cell change notifications (the layer then keeps the
    // modem's change signals on).
    bool Notifying() const { return m_onNotify != nullptr; }
    // Answers request `id` with `cell`, unless it has been answered already.
    void Answer(int32_t id, const CellNumbers& cell);
    // Answers request `id` with the serving cell and neighbours of `report` (ril.h's extended
    // record), or with RIL_RESULT_NO_CELL when the serving cell's id is one that names no cell.
    void Answer(int32_t id, const CellReport& report);
    // Answers request `id` with failure `code`, unless it has been answered already.
    void Fail(int32_t id, uint32_t code);
    // Fails request `id` with kNotAuthorised when `error` is a refusal, else with kBusFailure.
    void Fail(int32_t id, const sdbus::Error& error);

private:
    void Wake();
    void Run();
    // The serving cell the notification path found (nullptr: none); notified when it changed.
    void Notify(const CellReport* report);

    const BusLayer& m_layer;
    std::unique_ptr<sdbus::IConnection> m_bus;
    std::unique_ptr<sdbus::IProxy> m_modem;
    const RILRESULTCALLBACK m_onResult;
    void* const m_param;
    const RILNOTIFYCALLBACK m_onNotify;
    std::optional<WideCell> m_notified; // the layer's thread only
    bool m_notifiedOnce = false;
    int32_t m_lastCheck = 0; // the notification path's own requests: -1, -2, ...
    const int m_wakeFd;
    std::mutex m_lock;
    std::deque<int32_t> m_queued;
    std::set<int32_t> m_inFlight; // the layer's thread only
    int32_t m_lastCommand = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// The entry points of ril.h for `layer`.
int32_t InitializeBusRadio(const BusLayer& layer, RILRESULTCALLBACK onResult, void* param, void** handle,
    void* onNotify = nullptr, uint32_t notificationClasses = 0) noexcept;
// RIL_NotificationClasses of `layer`.
uint32_t BusNotificationClasses(const BusLayer& layer) noexcept;
int32_t RequestBusCell(void* handle) noexcept;
int32_t DeinitializeBusRadio(void* handle) noexcept;

} // namespace ormelin
