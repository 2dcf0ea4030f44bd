// lrx::RemoteDevice::RemoteDeviceActor: the camera's own features over the GenTL remote device
// port, its raw memory, the payload size of a stream channel, chunk access callbacks and the
// camera's GenTL events (remote-device events, feature invalidation and feature change).
//
// Threads: Setup and Open on the thread that opens the camera, before any request; everything
// else on the actor's worker of the camera's producer scheduler.
// Codes: 12 refused (state or arguments), 17 already open, 2 no memory, GenTL codes of the
// producer; chunk access -36 no adapter or features, -35 the callback did not return, -26 the
// chunk data cannot be attached, -14 no memory for it.
#pragma once

#include "Actor.h"
#include "GenTL.h"

#include <cstdint>

namespace lrx {

class cAggregate;
class IFeatures;

namespace RemoteDevice {

constexpr uint32_t kClassRemoteDeviceActor = 0x20000016;

// Listener tags of the camera's events, all registered on the local Device module.
constexpr uint64_t kRemoteEventTag = 5;
constexpr uint64_t kInvalidateEventTag = 4;
constexpr uint64_t kChangeEventTag = 3;

// Access types of the camera opening.
constexpr uint32_t kAccessFull = 1;
constexpr uint32_t kAccessRead = 2;
constexpr uint32_t kAccessExclusive = 8;

// The payload size of one stream channel: through "DeviceStreamChannelSelector" when the camera
// has it (the selector is set back afterwards), else the camera's "PayloadSize".
int32_t StreamChannelPayloadSize(IFeatures& features, uint32_t channel, uint64_t* size);

class RemoteDeviceActor : public EnableableActor
{
    friend struct llk::tFactory;

public:
    ~RemoteDeviceActor() override;
    uint32_t ClassCode() const override { return kClassRemoteDeviceActor; }
    const char* ClassName() const override { return "RemoteDeviceActor"; }

    // The base set-up: 12 without proxy or aggregate, else the queues' code.
    uint32_t Setup(pProxy* owner, cAggregate* aggregate);
    // Takes the remote port of the opened Device module and makes the camera's features:
    // 17 open already; 12 not set up, no producer or scheduler, no Device handle or an access
    // type other than 1, 2 and 8; the GenTL code of DevGetPort; 2 no port; the features' code.
    int32_t Open(DEV_HANDLE device, uint32_t accessType, uint32_t eventAdapterKind,
                 uint32_t chunkAdapterKind);

    void Shutdown() override;
    void* ModuleHandle() const override { return mInitialised ? mPort : nullptr; }
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override;
    bool OnRequest(llk::cRequest* request) override;
    bool CanEnable(llk::cRequest*) override { return mOpen; }

    bool IsOpen() const { return mOpen; }
    uint32_t AccessType() const { return mAccessType; }

protected:
    RemoteDeviceActor() = default;
    uint32_t Init() override { return 0; }

private:
    int32_t ServeMemory(llk::cRequest* request);
    int32_t ServePayloadSize(llk::cRequest* request);
    int32_t ServeChunkAccess(llk::cRequest* request);
    void OnRemoteEvent(const uint8_t* data, uint64_t size);
    void OnInvalidateEvent(const uint8_t* data, uint64_t size);
    void OnChangeEvent(const uint8_t* data, uint64_t size);

    cAggregate* mAggregate = nullptr; // retained
    bool mInitialised = false;
    bool mOpen = false;
    PORT_HANDLE mPort = nullptr;
    DEV_HANDLE mDevice = nullptr;
    uint32_t mAccessType = 4;
    uint32_t mEventAdapterKind = 1;
    uint32_t mChunkAdapterKind = 0;
};

} // namespace RemoteDevice
} // namespace lrx
