// The engine writes its messages with the runtime kit's error log.
#pragma once

#include <llk/Console.h>

namespace gik {

using llk::LogError;

} // namespace gik
