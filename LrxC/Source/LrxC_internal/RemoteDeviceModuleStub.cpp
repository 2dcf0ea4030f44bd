// Placeholder until the remote device module lands: every opening is refused.
#include "ModuleCreation.h"

namespace lrx {

EnableableProxy* CreateRemoteDeviceModule(pProxy*, llk::cString*, cAggregate*, void*, uint32_t, uint32_t, uint32_t,
                                          int32_t* code)
{
    if (code)
        *code = 12;
    return nullptr;
}

} // namespace lrx
