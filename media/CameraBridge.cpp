// Placeholder so that the tree builds; replaced by the bridge.
#include "media/CameraBridge.h"

CameraBridge& CameraBridge::Instance()
{
    static CameraBridge bridge;
    return bridge;
}
void CameraBridge::Load() { }
bool CameraBridge::Available() const { return false; }
int32_t CameraBridge::Capture(std::string&, const std::string&, const std::string&, const std::string&, int32_t,
                              int32_t)
{
    return 0;
}
CameraBridge::~CameraBridge() = default;
