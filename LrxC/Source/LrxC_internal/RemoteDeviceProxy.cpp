/*
 * Connects a camera handle to the actor that serves it. CreateRemoteDeviceModule has the factory
 * make a proxy and runs Open during the making. Open builds, sets up, schedules and opens the
 * actor in that order, and the destructor takes the actor down again. Afterwards each operation
 * packs its arguments into a record and sends it under a request id and tag; the record can stay
 * in the caller's hands because the send waits for the actor.
 */
#include "RemoteDeviceProxy.h"

#include "Aggregate.h"
#include "HandleEncoding.h"
#include "Helper.h"
#include "ModuleCreation.h"
#include "RemoteDeviceActor.h"
#include "RequestIds.h"
#include "llk/String.h"

namespace lrx {

namespace RemoteDevice {

namespace {
constexpr int32_t kRefused = 12;
} // namespace

RemoteDeviceProxy::~RemoteDeviceProxy()
{
    // The helper is reached through the aggregate, so both references are held until the actor is
    // detached, shut down and removed. The null checks cover an Open that stopped early: refused
    // arguments leave both fields null, a failed actor allocation leaves only the aggregate.
    if (mActor && mAggregate && mAggregate->Helper()) {
        cHelper* helper = mAggregate->Helper();
        helper->DetachActor(mActor);
        mActor->Shutdown();
        helper->RemoveActor(mActor);
    } else if (mActor) {
        mActor->Shutdown();
    }
    llk::ReleaseField(mActor);
    llk::ReleaseField(mAggregate);
}

uint32_t RemoteDeviceProxy::ClassCode() const
{
    return kClassRemoteDeviceProxy;
}

pActor* RemoteDeviceProxy::Actor() const
{
    return mActor;
}

int32_t RemoteDeviceProxy::Open(pProxy* owner, llk::cString* identifier, cAggregate* aggregate,
                                void* deviceHandle, uint32_t accessType, uint32_t eventAdapterKind,
                                uint32_t chunkAdapterKind)
{
    if (!identifier || identifier->Length() == 0 || !aggregate)
        return kRefused;
    // The flag is set before the steps that can fail, so a proxy gets one attempt: a repeat after
    // a failed opening is answered as already present too.
    if (mSetUp)
        return llk::kAlreadyPresent;
    Setup(owner, identifier, aggregate);
    mSetUp = true;
    mAggregate = llk::Retained(aggregate);
    RemoteDeviceActor* actor = llk::tFactory::Make<RemoteDeviceActor>();
    if (!actor)
        return llk::kNoMemory;
    mActor = llk::Retained(actor);
    int32_t code = static_cast<int32_t>(mActor->Setup(this, aggregate));
    if (code != 0)
        return code;
    cHelper* helper = aggregate->Helper();
    // Scheduling comes before the actor's Open, which refuses with 12 when it has no scheduler.
    code = static_cast<int32_t>(helper->ScheduleActor(mActor, 0));
    if (code != 0)
        return code;
    code =
        mActor->Open(static_cast<DEV_HANDLE>(deviceHandle), accessType, eventAdapterKind, chunkAdapterKind);
    // mOpen stays false on this path, so Memory keeps refusing.
    if (code != 0) {
        helper->RemoveActor(mActor);
        return code;
    }
    mOpen = true;
    return 0;
}

int32_t RemoteDeviceProxy::Memory(uint32_t tag, uint64_t address, void* buffer, uint32_t size, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!buffer || !mOpen || size == 0)
        return kRefused;
    MemoryAccessData record;
    record.address = address;
    record.size = size;
    record.buffer = buffer;
    const int32_t code =
        SendRequest(Request::kMemoryUid, tag, &record, Request::PriorityOf(Request::kMemoryUid, tag), 0);
    // The record's size goes in as the bytes wanted and comes back as the bytes moved. If 64 are
    // asked for and 60 moved, `done` is 60; after an error it is 0, although the record may still
    // hold 64.
    if (done)
        *done = code == 0 ? static_cast<uint32_t>(record.size) : 0;
    return code;
}

int32_t RemoteDeviceProxy::MemoryRead(uint64_t address, void* buffer, uint32_t size, uint32_t* done)
{
    return Memory(Request::kMemoryReadTag, address, buffer, size, done);
}

int32_t RemoteDeviceProxy::MemoryWrite(uint64_t address, const void* data, uint32_t size, uint32_t* done)
{
    // The actor only reads from the buffer of a write.
    return Memory(Request::kMemoryWriteTag, address, const_cast<void*>(data), size, done);
}

int32_t RemoteDeviceProxy::PayloadSize(uint32_t channel, uint64_t* size)
{
    PayloadSizeData record;
    record.channel = channel;
    record.size = size;
    return SendRequest(Request::kPayloadSizeUid, Request::kPayloadSizeTag, &record,
                       Request::PriorityOf(Request::kPayloadSizeUid, Request::kPayloadSizeTag), 0);
}

int32_t RemoteDeviceProxy::ChunkAccess(ChunkAccessData* record)
{
    return SendRequest(Request::kChunkCallbackUid, 0, record,
                       Request::PriorityOf(Request::kChunkCallbackUid, 0), 0);
}

} // namespace RemoteDevice

EnableableProxy* CreateRemoteDeviceModule(pProxy* owner, llk::cString* identifier, cAggregate* aggregate,
                                          void* deviceHandle, uint32_t accessType, uint32_t eventAdapterKind,
                                          uint32_t chunkAdapterKind, int32_t* code)
{
    // This value survives only if the factory never reaches the callback. Otherwise Open's own
    // code replaces it, since the factory itself is told just success or failure: an empty
    // identifier reaches the caller as 12.
    int32_t result = llk::kNoMemory;
    auto* proxy =
        llk::tFactory::Make<RemoteDevice::RemoteDeviceProxy>([&](RemoteDevice::RemoteDeviceProxy* made) {
            result = made->Open(owner, identifier, aggregate, deviceHandle, accessType, eventAdapterKind,
                                chunkAdapterKind);
            return result == 0 ? llk::kOK : llk::kFailed;
        });
    if (code)
        *code = proxy ? 0 : result;
    return proxy;
}

} // namespace lrx
