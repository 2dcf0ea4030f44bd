// The module object behind a feature-access handle.
#pragma once

#include "LrxC.h"

namespace llk {
class pObject;
}

namespace lrx {

// The supervisor proxy for exactly LRXC_SUPERVISOR_HANDLE, the chunk-access registry's object for
// kind 8, the library context's registry otherwise; retained for the caller, or none.
llk::pObject* ResolveFeatureHandle(LrxHandle handle);

} // namespace lrx
