// lrx::cAggregate: one producer the library uses (loaded, its GenTL version and transport-layer
// type checked once) with the helper its modules run on; the supervisor's aggregate has a helper
// only.
//
// It is the host of its modules' actors: their activities go to the helper's scheduler, their
// spare objects to the library context's pools.
//
// Ownership: the creation functions answer the aggregate autoreleased, or none (with the load
// code when asked). The aggregate holds its helper and its producer; the helper goes first, so
// the producer closes last. Threads: read-only after creation.
#pragma once

#include "ActorHost.h"

#include <cstdint>

namespace lrx {

class cGlobal;
class cHelper;
class cProducer;

constexpr uint32_t kClassAggregate = 0x2000001B;

class cAggregate : public pActorHost
{
    friend struct llk::tFactory;

public:
    // Load codes: 2 producer or helper not made; -1003 GenTL major version other than 1; the
    // GenTL code of a failing version or type query; 8 a type that is not a text of at most 32
    // bytes.
    static cAggregate* Create(const char* producerPath, cGlobal* context, int32_t* code = nullptr);
    static cAggregate* CreateWithoutProducer(cGlobal* context);

    uint32_t Init() override { return 8; }
    ~cAggregate() override;
    uint32_t ClassCode() const override { return kClassAggregate; }
    const char* ClassName() const override { return "cAggregate"; }

    cProducer* Producer() const { return mProducer; }
    cHelper* Helper() const { return mHelper; }
    cGlobal* Context() const { return mContext; }
    // The producer's TL_INFO_TLTYPE as a type code (0 for other names and the supervisor).
    uint32_t TlType() const { return mTlType; }

    uint32_t PostActivity(llk::pActiveObject* actor, const llk::tActivity& activity, llk::pObject* argument,
                          uint8_t priority) override;
    llk::pObject* TakeFromPool(const char* tag) override;
    void GiveToPool(const char* tag, llk::pObject* object) override;
    const tEventFunctions& EventFunctions() override { return mEventFunctions; }
    // Registered events go to the helper's listener; 4 while it has none.
    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event) override;
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) override;
    void ReleaseEventData(llk::cData* block) override;
    // The helper's ticker and offloader.
    uint32_t StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t data, uint32_t period, bool mode) override;
    uint32_t CancelTimer(llk::pActiveObject* actor, uint64_t key) override;
    uint32_t Offload(llk::pActiveObject* actor, llk::cFunction* job, uint8_t priority) override;
    uint32_t OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* job,
                             uint8_t priority) override;
    void RunOnOffloader(llk::pActiveObject* actor, bool (*filter)(llk::cFunction*, void*), void* context) override;

protected:
    cAggregate() = default;

private:
    int32_t Load(const char* producerPath, cGlobal* context);
    int32_t CheckVersion();
    int32_t ReadType();

    cProducer* mProducer = nullptr;
    cHelper* mHelper = nullptr;
    cGlobal* mContext = nullptr; // not counted
    uint32_t mTlType = 0;
    tEventFunctions mEventFunctions;
};

} // namespace lrx
