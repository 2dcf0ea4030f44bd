// The one mapping of every code from below the exported functions (runtime
// kit and node engine codes, GenTL codes) to an API result code.
#pragma once

#include "LorixC.h"

namespace lrx {

// Pure function, callable from any thread.
LrxErrorType MapError(int32_t code);

}  // namespace lrx
