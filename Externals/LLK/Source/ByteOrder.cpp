/*
 * Converts integers and floating-point numbers between the host's byte order and big-endian
 * network order. The pointer forms go through SwapInPlace, which rewrites the caller's variable
 * and also returns the new value, so on a little-endian host a second call on the same variable
 * undoes the first. The last two functions take a plain value and leave the caller's copy alone.
 */
#include "llk/ByteOrder.h"

#include <cstring>
#include <endian.h>

namespace llk {
namespace {

// One swap per width; both directions are the same operation on a given host.
template <typename T, typename Bits, Bits (*Swap)(Bits)> T SwapInPlace(T* value)
{
    // The endian calls take unsigned integers, so the bytes travel through one of the same width;
    // memcpy moves the bits of a float without a numeric conversion or an aliasing violation.
    Bits bits;
    std::memcpy(&bits, value, sizeof bits);
    bits = Swap(bits);
    std::memcpy(value, &bits, sizeof bits);
    return *value;
}

// On a little-endian host 0x1234 becomes 0x3412; on a big-endian host the value stays as it is.
uint16_t Swap16(uint16_t v)
{
    return htobe16(v);
}
uint32_t Swap32(uint32_t v)
{
    return htobe32(v);
}
uint64_t Swap64(uint64_t v)
{
    return htobe64(v);
}

} // namespace

int16_t HostToNetworkInt16(int16_t* value)
{
    return SwapInPlace<int16_t, uint16_t, Swap16>(value);
}
uint16_t HostToNetworkUInt16(uint16_t* value)
{
    return SwapInPlace<uint16_t, uint16_t, Swap16>(value);
}
int32_t HostToNetworkInt32(int32_t* value)
{
    return SwapInPlace<int32_t, uint32_t, Swap32>(value);
}
uint32_t HostToNetworkUInt32(uint32_t* value)
{
    return SwapInPlace<uint32_t, uint32_t, Swap32>(value);
}
int64_t HostToNetworkInt64(int64_t* value)
{
    return SwapInPlace<int64_t, uint64_t, Swap64>(value);
}
uint64_t HostToNetworkUInt64(uint64_t* value)
{
    return SwapInPlace<uint64_t, uint64_t, Swap64>(value);
}
// The result is a bit pattern in network order and no usable number until NetworkToHostFloat turns
// it back.
float HostToNetworkFloat(float* value)
{
    return SwapInPlace<float, uint32_t, Swap32>(value);
}
double HostToNetworkDouble(double* value)
{
    return SwapInPlace<double, uint64_t, Swap64>(value);
}

int16_t NetworkToHostInt16(int16_t* value)
{
    return SwapInPlace<int16_t, uint16_t, Swap16>(value);
}
uint16_t NetworkToHostUInt16(uint16_t* value)
{
    return SwapInPlace<uint16_t, uint16_t, Swap16>(value);
}
int32_t NetworkToHostInt32(int32_t* value)
{
    return SwapInPlace<int32_t, uint32_t, Swap32>(value);
}
uint32_t NetworkToHostUInt32(uint32_t* value)
{
    return SwapInPlace<uint32_t, uint32_t, Swap32>(value);
}
int64_t NetworkToHostInt64(int64_t* value)
{
    return SwapInPlace<int64_t, uint64_t, Swap64>(value);
}
uint64_t NetworkToHostUInt64(uint64_t* value)
{
    return SwapInPlace<uint64_t, uint64_t, Swap64>(value);
}
float NetworkToHostFloat(float* value)
{
    return SwapInPlace<float, uint32_t, Swap32>(value);
}
double NetworkToHostDouble(double* value)
{
    return SwapInPlace<double, uint64_t, Swap64>(value);
}

uint16_t NetworkToHost16(uint16_t value)
{
    return be16toh(value);
}
uint32_t NetworkToHost32(uint32_t value)
{
    return be32toh(value);
}

} // namespace llk
