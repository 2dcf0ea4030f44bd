/*
 * Makes a notification in one step, since it has no setters; the reference New takes on the value
 * is dropped by the destructor.
 */
#include "GikNotification.h"

#include "GikValue.h"

namespace gik {

cNotification* cNotification::New(int32_t kind, cValue* value, uint64_t length)
{
    cNotification* notification = new cNotification;
    if (notification != nullptr) {
        notification->mKind = kind;
        notification->mValue = Retained(value);
        notification->mLength = length;
    }
    return FinishNew(notification, kOK);
}

cNotification::~cNotification()
{
    ReleaseSlot(mValue);
}

} // namespace gik
