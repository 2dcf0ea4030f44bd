// The test producer's first camera, opened exclusively through the producer's own GenTL
// functions, as the camera opening would before it makes the remote device module.
#pragma once

#include "Aggregate.h"
#include "Producer.h"

namespace lrx::test {

struct tTestCamera
{
    // False when any GenTL step fails.
    bool Open(cAggregate* on)
    {
        aggregate = on;
        const cProducer* producer = aggregate->Producer();
        char id[128] = {};
        size_t size = sizeof id;
        bool8_t changed = 0;
        if (!producer->TLUpdateInterfaceList(&changed, 1000) || !producer->TLGetInterfaceID(0, id, &size) ||
            !producer->TLOpenInterface(id, &iface) || !producer->IFUpdateDeviceList(iface, &changed, 1000))
            return false;
        size = sizeof id;
        return producer->IFGetDeviceID(iface, 0, id, &size) &&
               producer->IFOpenDevice(iface, id, DEVICE_ACCESS_EXCLUSIVE, &device);
    }
    void Close()
    {
        if (aggregate && device)
            aggregate->Producer()->DevClose(device);
        if (aggregate && iface)
            aggregate->Producer()->IFClose(iface);
        device = nullptr;
        iface = nullptr;
    }

    cAggregate* aggregate = nullptr; // not retained
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
};

} // namespace lrx::test
