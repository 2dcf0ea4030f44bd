// The engine writes its messages with the runtime kit's error log.
#pragma once

#include <llk/Log.h>

namespace gik {

using llk::LogError;

} // namespace gik
