#pragma once
// The serving cell, asked from the radio layer libormelin-ril.so.
#include <string>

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
