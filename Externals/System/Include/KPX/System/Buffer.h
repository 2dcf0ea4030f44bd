// A block of memory handed out by an Allocator.
#pragma once

#include "KPX/System/Object.h"

#include <cstdint>

namespace KPX {
namespace System {

class Buffer : public virtual Object
{
public:
    virtual void* GetData() const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

} // namespace System
} // namespace KPX
