// Source of memory for announced buffers.
#pragma once

#include "KPX/System/Buffer.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace KPX {
namespace System {

class Allocator : public virtual Object
{
public:
    // A new buffer of size bytes, freed when its last holder lets go.
    virtual boost::shared_ptr<Buffer> Allocate(std::uint64_t size) = 0;
};

} // namespace System
} // namespace KPX
