// Byte order between host order and big-endian network order.
//
// The in-place forms swap the value behind the pointer and return the new value;
// floats and doubles are swapped as raw 32- and 64-bit patterns. All functions are
// reentrant and have no failure.
#pragma once

#include <cstdint>

namespace llk {

int16_t HostToNetworkInt16(int16_t* value);
uint16_t HostToNetworkUInt16(uint16_t* value);
int32_t HostToNetworkInt32(int32_t* value);
uint32_t HostToNetworkUInt32(uint32_t* value);
int64_t HostToNetworkInt64(int64_t* value);
uint64_t HostToNetworkUInt64(uint64_t* value);
float HostToNetworkFloat(float* value);
double HostToNetworkDouble(double* value);

int16_t NetworkToHostInt16(int16_t* value);
uint16_t NetworkToHostUInt16(uint16_t* value);
int32_t NetworkToHostInt32(int32_t* value);
uint32_t NetworkToHostUInt32(uint32_t* value);
int64_t NetworkToHostInt64(int64_t* value);
uint64_t NetworkToHostUInt64(uint64_t* value);
float NetworkToHostFloat(float* value);
double NetworkToHostDouble(double* value);

// Value-returning forms.
uint16_t NetworkToHost16(uint16_t value);
uint32_t NetworkToHost32(uint32_t value);

} // namespace llk
