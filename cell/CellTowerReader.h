#pragma once
// The serving cell, asked from the radio layer libormelin-ril.so.
#include <string>

// Loads the radio layer, asks for the serving cell and waits up to 5000 ms for the answer.
// Returns "MCC-MNC-LAC-CID"; "0-0-0-0" when no answer came (or the earlier answer of this
// run); empty when the radio layer cannot be loaded or initialised.
std::string QueryCellId();
