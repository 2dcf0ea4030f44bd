// The producer's GenTL interface: one operation per exported function.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/TransportLayer/Base/GenTLFunctions.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

// Each operation takes the exported function's arguments unchanged and
// returns its GenTL code; no exception leaves an operation.
class TransportLayer : public virtual ::KPX::System::Object
{
public:
#define KPX_GENTL_PURE(name, parameters, arguments) virtual GC_ERROR name parameters = 0;
    KPX_GENTL_FUNCTIONS(KPX_GENTL_PURE)
#undef KPX_GENTL_PURE
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
