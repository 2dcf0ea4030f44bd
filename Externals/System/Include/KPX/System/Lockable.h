// Interface of every object guarded by a shared recursive mutex.
#pragma once

#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace System {

class Lockable : public virtual Object
{
public:
    // The mutex that guards the object; the copy keeps the mutex alive for a
    // caller that locks through it, also past the object's own end.
    virtual boost::shared_ptr<Mutex> GetMutex() const = 0;
};

} // namespace System
} // namespace KPX
