// Arithmetic shared by the control and stream channels: the throughput
// assumed for a USB speed, and rounding a transfer size up to a packet
// multiple without overflow.
#ifndef KPX_U3VLIB_TRANSFERSIZING_H
#define KPX_U3VLIB_TRANSFERSIZING_H

#include <cstdint>

namespace KPX {
namespace U3VLib {

// Bytes per second for the SBRM speed codes 1, 2, 4, 8 and 16; any other
// code throws -1001 "Unknown USB speed found.".
uint64_t GetBytesPerSecond(uint32_t speedCode);

// The smallest multiple of alignment that is at least value. -1001
// "Rounding up with the given alignment would lead to an overflow." when it
// does not fit in 32 bits; -1009 "Invalid alignment passed." for 0.
uint32_t RoundUpToMultiple(uint32_t value, uint32_t alignment);

// Milliseconds that bytes need at bytesPerSecond, rounded up and capped at
// 0xFFFFFFFF.
uint64_t GetTransferMilliseconds(uint64_t bytes, uint64_t bytesPerSecond);

} // namespace U3VLib
} // namespace KPX

#endif
