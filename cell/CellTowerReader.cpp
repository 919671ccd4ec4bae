// Placeholder so that the tree builds; replaced by the query over the radio layer.
#include "cell/CellTowerReader.h"

std::string QueryCellId() { return {}; }
