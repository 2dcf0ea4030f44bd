// Placeholder until the stream module lands: every opening is refused.
#include "ModuleCreation.h"

namespace lrx {

EnableableProxy* CreateStreamModule(pProxy*, llk::cString*, uint32_t, cAggregate*, void*, LrxHandle, uint32_t,
                                    uint32_t, int32_t* code)
{
    if (code)
        *code = 12;
    return nullptr;
}

} // namespace lrx
