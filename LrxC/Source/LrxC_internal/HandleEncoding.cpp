/*
 * Maps a proxy's class code to its handle kind and numbers the handles of each kind with an atomic
 * counter, so threads draw serials without a lock.
 */
#include "HandleEncoding.h"

namespace lrx {

uint32_t KindOfClass(uint32_t classCode)
{
    switch (classCode) {
    case kClassSupervisorProxy: return kKindSupervisor;
    case kClassSystemProxy: return kKindTransportLayer;
    case kClassInterfaceProxy: return kKindInterface;
    case kClassDeviceProxy: return kKindLocalDevice;
    case kClassRemoteDeviceProxy: return kKindRemoteDevice;
    case kClassStreamProxy: return kKindStream;
    default: return 0;
    }
}

uint32_t cHandleCounters::Next(uint32_t classCode, LrxHandle* handle)
{
    const uint32_t kind = KindOfClass(classCode);
    if (kind == 0)
        return 12;
    if (kind == kKindSupervisor) {
        *handle = LRXC_SUPERVISOR_HANDLE;
        return 0;
    }
    const uint64_t serial = mLast[kind].fetch_add(1) + 1;
    // A serial past 60 bits would run into the kind's bits; the count is taken back so that later
    // calls are refused as well.
    if (serial > kSerialMask) {
        mLast[kind].fetch_sub(1);
        return 3;
    }
    *handle = MakeHandle(kind, serial);
    return 0;
}

void cHandleCounters::SetLast(uint32_t kind, uint64_t serial)
{
    if (kind < 7)
        mLast[kind] = serial;
}

} // namespace lrx
