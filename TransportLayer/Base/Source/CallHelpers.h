// Small pieces the GenTL operations of BasicTransportLayer share.
#pragma once

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

typedef KPX::System::SharedMutexGuard Guard;

// A pointer check of the frame: null is text with -1009.
inline void Required(const void* pointer, const char* text)
{
    if (pointer == nullptr)
        throw Exception(text, GC_ERR_INVALID_PARAMETER);
}

// The typed lookup of a GenTL handle.
template <class T>
boost::shared_ptr<T> Lookup(const void* handle)
{
    return Handleable::Cast<T>(reinterpret_cast<std::uintptr_t>(handle));
}

template <class T>
void BasicTransportLayer::WriteHandle(void** output, const boost::shared_ptr<T>& object, const char* emptyText)
{
    if (!object)
        throw Exception(emptyText, GC_ERR_ERROR);
    *output = reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetHandleOf(object)));
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
