// Reading and writing multi-byte fields of packets and register images in the
// device's byte order. The bytes are copied, never accessed through a cast, so
// fields at any offset are fine.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_FIELDACCESS_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_FIELDACCESS_H

#include "KPX/System/Environment.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

template <typename T> T LoadField(const uint8_t* bytes, bool swap)
{
    static_assert(std::is_integral<T>::value, "fields are integers");
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    if (swap) {
        KPX::System::Environment::SwapByteOrder(&value, sizeof(T));
    }
    return value;
}

template <typename T> void StoreField(uint8_t* bytes, T value, bool swap)
{
    static_assert(std::is_integral<T>::value, "fields are integers");
    std::memcpy(bytes, &value, sizeof(T));
    if (swap) {
        KPX::System::Environment::SwapByteOrder(bytes, sizeof(T));
    }
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
