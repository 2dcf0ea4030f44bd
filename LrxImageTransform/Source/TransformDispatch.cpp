// The transform export. Conversions are routed here once the dispatch is in
// place; until then every transform is refused.
#include "ApiGuard.h"

using namespace lrx::imgtf;

extern "C" LrxErrorType LrxImageTransform(const LrxImage* source, LrxImage* destination,
                                          const LrxTransformInfo* parameters, uint32_t parameterCount)
{
    (void)source;
    (void)destination;
    (void)parameters;
    (void)parameterCount;
    return GuardedCall([] { return LrxErrorNotSupported; });
}
