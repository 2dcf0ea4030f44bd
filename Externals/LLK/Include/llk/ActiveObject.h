// Active objects: objects that are handed activities by a scheduler's runner threads.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

// One activity: three words chosen by the poster; the scheduler does not interpret them.
struct tActivity
{
    uint64_t value = 0; // payload: an identifier, a pointer or 0/1
    uint64_t type = 0;  // activity type
    uint64_t extra = 0; // a second payload word
};

inline bool operator==(const tActivity& a, const tActivity& b)
{
    return a.value == b.value && a.type == b.type && a.extra == b.extra;
}

// Base of active objects. OnActivity runs on a runner thread, never on two at once for one object
// and never under the scheduler's lock; the return value is not used.
class pActiveObject : public pObject
{
public:
    virtual uint32_t OnActivity(const tActivity* activity, pObject* argument) = 0;
};

} // namespace llk
