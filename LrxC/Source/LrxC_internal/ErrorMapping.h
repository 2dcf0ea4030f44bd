// The one translation of internal and GenTL result codes into API codes.
#pragma once

#include <cstdint>

namespace lrx {

// API code for an internal (positive) or GenTL (-1001 and below) code.
int32_t MapResultCode(int32_t code);
// The result an export hands out: 0 and -1 to -1000 unchanged, everything else mapped.
int32_t ToApiCode(int32_t code);

} // namespace lrx
