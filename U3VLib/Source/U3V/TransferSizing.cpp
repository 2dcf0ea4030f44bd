/*
 * Stateless arithmetic for sizing transfers: a speed code becomes a byte rate, which can then
 * serve as the divisor when a byte count is turned into a duration.
 */
#include "U3V/TransferSizing.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cmath>

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;

uint64_t GetBytesPerSecond(uint32_t speedCode)
{
    switch (speedCode) {
    case 1:
        return 112000; // low speed
    case 2:
        return 896000; // full speed
    case 4:
        return 40000000; // high speed
    case 8:
        return 450000000; // SuperSpeed
    case 16:
        return 900000000; // SuperSpeed Plus
    // Codes are matched whole, so a combination such as 12 (8 and 4) ends here.
    default:
        throw BaseException("Unknown USB speed found.", GC_ERR_ERROR);
    }
}

uint32_t RoundUpToMultiple(uint32_t value, uint32_t alignment)
{
    if (alignment == 0) {
        throw BaseException("Invalid alignment passed.", GC_ERR_INVALID_PARAMETER);
    }
    const uint32_t remainder = value % alignment;
    if (remainder == 0) {
        return value;
    }
    // Added in 64 bits so the overflow stays visible: 0xFFFFFFFF aligned to 1024 gives
    // 0x100000000, which 32 bits would wrap to 0.
    const uint64_t rounded = uint64_t(value) + (alignment - remainder);
    if (rounded > UINT32_MAX) {
        throw BaseException("Rounding up with the given alignment would lead to an overflow.", GC_ERR_ERROR);
    }
    return static_cast<uint32_t>(rounded);
}

uint64_t GetTransferMilliseconds(uint64_t bytes, uint64_t bytesPerSecond)
{
    // 262144 bytes at 40000000 per second take 6.55 ms and yield 7.
    const double milliseconds = std::ceil(double(bytes) * 1000.0 / double(bytesPerSecond));
    // Capped while still a double, because converting an out-of-range double to an integer is
    // undefined.
    return milliseconds > double(UINT32_MAX) ? UINT32_MAX : static_cast<uint64_t>(milliseconds);
}

} // namespace U3VLib
} // namespace KPX
