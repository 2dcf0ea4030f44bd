#include "CameraProxy.h"

#include "Aggregate.h"
#include "CameraActor.h"
#include "Helper.h"
#include "Modules.h"
#include "llk/String.h"

namespace lrx {

cCameraProxy* cCameraProxy::New(cInterfaceProxy* iface, llk::cString* id, cAggregate* aggregate,
                                IF_HANDLE handle, uint32_t accessMode, int32_t* code)
{
    int32_t result = llk::kNoMemory;
    cCameraProxy* proxy = llk::tFactory::Make<cCameraProxy>([&](cCameraProxy* p) -> uint32_t {
        return p->Init(iface, id, aggregate, handle, accessMode, &result);
    });
    if (code != nullptr)
        *code = proxy != nullptr ? 0 : result;
    return proxy;
}

uint32_t cCameraProxy::Init(cInterfaceProxy*, llk::cString* id, cAggregate* aggregate, IF_HANDLE handle,
                            uint32_t accessMode, int32_t* code)
{
    if (id == nullptr || aggregate == nullptr || aggregate->Producer() == nullptr ||
        aggregate->Helper() == nullptr || handle == nullptr)
        return llk::kNoMemory;
    pProxy::Init(aggregate->Global(), id, aggregate);
    mActor = new cCameraActor();
    if (mActor == nullptr)
        return llk::kNoMemory;
    uint32_t made = mActor->Init(this, aggregate);
    if (made == 0)
        made = aggregate->Helper()->ScheduleActor(mActor, 0);
    if (made != 0) {
        *code = static_cast<int32_t>(made);
        return made;
    }
    *code = mActor->Open(id->Text(), handle, accessMode);
    // The caller reads the reason from the code; any non-zero status ends the proxy.
    return *code == 0 ? llk::kOK : llk::kCannotOpen;
}

cCameraProxy::~cCameraProxy()
{
    ShutActorDown(Aggregate(), mActor);
    mActor = nullptr;
}

pActor* cCameraProxy::GetActor(int32_t, int32_t, void*)
{
    return mActor;
}

int32_t cCameraProxy::MarkOpen()
{
    return SendRequest(kReqMarkOpen, 0, nullptr, 0, 0);
}

int32_t cCameraProxy::Close()
{
    // A camera left locked and capturing would refuse its transport parameters to the next
    // session; the callback may still use its frame's memory, which the application frees next.
    EndFrames();
    const int32_t code = SendRequest(kReqMarkClosed, 0, nullptr, 0, 0);
    if (code != 0)
        return code;
    // A call that raced the close would wait for an actor that no worker serves any more:
    // refuse new requests, and once the actor's run has ended, wake what is still queued.
    mActor->CloseRequests(true);
    if (Aggregate() != nullptr && Aggregate()->Helper() != nullptr)
        Aggregate()->Helper()->RemoveActor(mActor);
    mActor->ResetQueues();
    return 0;
}

int32_t cCameraProxy::Transfer(int32_t tag, int32_t subTag, void* record, uint32_t* count, uint32_t* done)
{
    const int32_t code = SendRequest(tag, subTag, record, 0, 0);
    if (code == 0 && done != nullptr)
        *done = *count;
    return code;
}

int32_t cCameraProxy::ReadMemory(uint64_t address, void* buffer, uint32_t size, uint32_t* done)
{
    tMemoryRecord record{address, size, buffer};
    return Transfer(kReqCameraMemory, kSubRead, &record, &record.count, done);
}

int32_t cCameraProxy::WriteMemory(uint64_t address, const void* buffer, uint32_t size, uint32_t* done)
{
    // The actor only reads the buffer of a write.
    tMemoryRecord record{address, size, const_cast<void*>(buffer)};
    return Transfer(kReqCameraMemory, kSubWrite, &record, &record.count, done);
}

int32_t cCameraProxy::ReadRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count,
                                    uint32_t* done)
{
    tRegisterRecord record{addresses, values, count};
    return Transfer(kReqCameraRegisters, kSubRead, &record, &record.count, done);
}

int32_t cCameraProxy::WriteRegisters(const uint64_t* addresses, const uint64_t* values, uint32_t count,
                                     uint32_t* done)
{
    // The actor copies the values before the port converts them.
    tRegisterRecord record{addresses, const_cast<uint64_t*>(values), count};
    return Transfer(kReqCameraRegisters, kSubWrite, &record, &record.count, done);
}

} // namespace lrx
