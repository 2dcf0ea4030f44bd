// lrx::RemoteDevice::RemoteDeviceProxy: the camera handle's module. Its memory, payload-size and
// chunk-access operations become requests on the camera's RemoteDeviceActor and wait without a
// time limit for the actor to serve them.
//
// Ownership: made by CreateRemoteDeviceModule (ModuleCreation.h), autoreleased; the proxy owns
// its actor and tears it down when it is destroyed. Threads: any, each call waiting for the actor.
#pragma once

#include "Proxy.h"
#include "RemoteDeviceRequests.h"

#include <cstdint>

namespace lrx {

class cAggregate;

namespace RemoteDevice {

class RemoteDeviceActor;

class RemoteDeviceProxy : public EnableableProxy
{
    friend struct llk::tFactory;

public:
    ~RemoteDeviceProxy() override;
    uint32_t ClassCode() const override;
    const char* ClassName() const override { return "RemoteDeviceProxy"; }
    pActor* Actor() const override;

    // 0 and the bytes moved in `done`; 12 (and 0 bytes) without a buffer or bytes, or while the
    // module is not open; else the actor's code (12 a write with read access, GenTL codes).
    int32_t MemoryRead(uint64_t address, void* buffer, uint32_t size, uint32_t* done) override;
    int32_t MemoryWrite(uint64_t address, const void* data, uint32_t size, uint32_t* done) override;
    // The payload size of a stream channel (for a stream without its own "PayloadSize").
    int32_t PayloadSize(uint32_t channel, uint64_t* size);
    // Runs the record's callback with the frame's chunk data attached; the callback's answer goes
    // to the record's result.
    int32_t ChunkAccess(ChunkAccessData* record);

    bool IsOpen() const { return mOpen; }

    // The steps of CreateRemoteDeviceModule on a made proxy.
    int32_t Open(pProxy* owner, llk::cString* identifier, cAggregate* aggregate, void* deviceHandle,
                 uint32_t accessType, uint32_t eventAdapterKind, uint32_t chunkAdapterKind);

protected:
    RemoteDeviceProxy() = default;
    uint32_t Init() override { return 0; }

private:
    int32_t Memory(uint32_t tag, uint64_t address, void* buffer, uint32_t size, uint32_t* done);

    RemoteDeviceActor* mActor = nullptr; // retained
    cAggregate* mAggregate = nullptr;    // retained
    bool mOpen = false;
    bool mSetUp = false;
};

} // namespace RemoteDevice
} // namespace lrx
