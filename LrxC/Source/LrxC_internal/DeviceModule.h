// lrx::DeviceProxy and lrx::DeviceActor: the local device module of an open camera (the GenTL
// device that IFOpenDevice gave), with its own features and the list of the device's data
// streams. The camera opening makes it; it is enabled when the opening completes and disabled
// and released when the camera is closed.
//
// Ownership: Create answers the proxy autoreleased; the proxy owns its actor and retains its
// parent (the interface proxy). Destroying the proxy closes the device. Threads: proxy
// operations from any thread, each waiting for the actor; the actor's data on its worker only.
#pragma once

#include "Actor.h"
#include "GenTL.h"
#include "HandleEncoding.h"
#include "Proxy.h"

#include <cstdint>

namespace lrx {

class cAggregate;
class cInterfaceProxy;

constexpr uint32_t kClassDeviceActor = 0x2000000B;

// The GenTL access flag of an API access mode: 0 NONE, 1 CONTROL, 2 READONLY, 8 EXCLUSIVE,
// everything else UNKNOWN.
DEVICE_ACCESS_FLAGS DeviceAccessOfMode(uint32_t accessMode);

// A stream of the device: its identifier and the device's (both interned).
struct tStreamIdPair
{
    const char* streamId = nullptr;
    const char* deviceId = nullptr;
};

class DeviceActor : public EnableableActor
{
    friend struct llk::tFactory;

public:
    ~DeviceActor() override;
    uint32_t ClassCode() const override { return kClassDeviceActor; }
    const char* ClassName() const override { return "DeviceActor"; }

    int32_t Setup(pProxy* owner, cAggregate* aggregate, llk::cString* identifier, DEV_HANDLE device);
    bool CanEnable(llk::cRequest*) override { return mDevice != nullptr; }
    void Shutdown() override;
    void* ModuleHandle() const override { return mDevice; }
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override;
    bool OnRequest(llk::cRequest* request) override;
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;
    // The feature creation as a generic request (id 16) on the worker.
    int32_t CreateFeatures(uint32_t accessMode) { return InitFeatures(accessMode); }

protected:
    DeviceActor() = default;
    uint32_t Init() override { return 0; }

private:
    int32_t ServeStreamQuery(uint32_t tag, void* data);
    int32_t ReadStreamId(uint32_t index, const char** id);
    int32_t ServeTransportType(void* data);

    cAggregate* mAggregate = nullptr; // retained
    DEV_HANDLE mDevice = nullptr;
};

class DeviceProxy : public EnableableProxy
{
    friend struct llk::tFactory;

public:
    // Opens the device on the interface and makes its module: the proxy (autoreleased) with
    // *code 0, or none with the GenTL code of the opening, 12 without aggregate, -1 without a
    // producer or library context, 7 an identifier that is not a text, 2, or the scheduling code.
    // Full access (1) that the producer answers with -1003 is tried once more as exclusive.
    static DeviceProxy* Create(cInterfaceProxy* interface, const char* deviceId, void* interfaceHandle,
                               cAggregate* aggregate, uint32_t accessMode, int32_t* code);
    ~DeviceProxy() override;
    uint32_t ClassCode() const override { return kClassDeviceProxy; }
    const char* ClassName() const override { return "DeviceProxy"; }
    pActor* Actor() const override { return mActor; }

    int32_t StreamCount(uint32_t* count);
    // Up to *count pairs from the first index; *count becomes the number written.
    int32_t StreamIds(tStreamIdPair* pairs, uint32_t* count, uint32_t first);
    int32_t FindStream(const char* streamId, tStreamIdPair* found);
    // DEVICE_INFO_TLTYPE as a type code.
    int32_t TransportType(uint32_t* type);
    // The device's GenTL handle.
    void* GenTLHandle() const { return mActor ? mActor->ModuleHandle() : nullptr; }

protected:
    DeviceProxy() = default;
    uint32_t Init() override { return 0; }

private:
    DeviceActor* mActor = nullptr; // retained
};

} // namespace lrx
