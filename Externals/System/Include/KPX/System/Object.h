// Common root of the maker's class library.
#pragma once

namespace KPX {
namespace System {

// Every library class derives from Object virtually and publicly, so that an
// object reached along several paths holds one root. Objects are shared
// through boost::shared_ptr; a holder may keep a shared_ptr<Object> to an
// object whose concrete class it does not know.
class Object
{
public:
    virtual ~Object() = default;
};

} // namespace System
} // namespace KPX
