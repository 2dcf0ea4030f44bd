/*
 * Registers a GenTL event with the producer through the host's function table and hands the
 * resulting event handle to the host's listener, keeping track of how far this has got in mState.
 * Setup runs both steps and answers codes; Reset undoes them in reverse order, and the destructor
 * and move assignment rely on it. The host is kept retained, because undoing either step needs it.
 */
#include "GenTLEventRegistration.h"
#include "ProducerGate.h"

#include "Actor.h"

namespace lrx {

ModuleRef ModuleRef::FromActor(pActor* actor)
{
    return {actor ? actor->ModuleHandle() : nullptr, actor};
}

GenTLEventRegistration::GenTLEventRegistration(GenTLEventRegistration&& other) noexcept
{
    TakeOver(other);
}

GenTLEventRegistration& GenTLEventRegistration::operator=(GenTLEventRegistration&& other) noexcept
{
    if (this != &other) {
        // Reset unregisters through mHost, so it must come before the host is released, and both
        // must be done before TakeOver overwrites the fields.
        Reset();
        llk::ReleaseField(mHost);
        TakeOver(other);
    }
    return *this;
}

GenTLEventRegistration::~GenTLEventRegistration()
{
    Reset();
    llk::ReleaseField(mHost);
}

// The host's reference moves over without a new retain, and nothing held here is released. Callers
// must have given up their own registration and host first.
void GenTLEventRegistration::TakeOver(GenTLEventRegistration& other) noexcept
{
    mState = other.mState;
    mTag = other.mTag;
    mModuleHandle = other.mModuleHandle;
    mActor = other.mActor;
    mHost = other.mHost;
    mEvent = other.mEvent;
    mType = other.mType;
    other.mState = kNotRegistered;
    other.mHost = nullptr;
    other.mEvent = nullptr;
    other.mType = -1;
}

void GenTLEventRegistration::Register(uint64_t tag, void* moduleHandle, llk::pActiveObject* actor, EVENT_TYPE type,
                                      pActorHost* host)
{
    mTag = tag;
    mModuleHandle = moduleHandle;
    mActor = actor;
    mType = type;
    if (host != mHost) {
        llk::ReleaseField(mHost);
        mHost = llk::Retained(host);
    }
    // A null host is treated like a producer without the function, so both end in the same
    // exception.
    PGCRegisterEvent registerEvent = host ? host->EventFunctions().registerEvent : nullptr;
    if (!registerEvent)
        throw EventAccessException("GCRegisterEvent is not available");
    EVENT_HANDLE event = nullptr;
    if (ThroughProducerGate(registerEvent, moduleHandle, type, &event) != GC_ERR_SUCCESS)
        throw EventAccessException("GCRegisterEvent failed");
    mEvent = event;
    // The state changes only after the producer has accepted, so after a throw Reset does not try
    // to unregister an event that was never registered.
    mState = kRegistered;
}

void GenTLEventRegistration::Attach()
{
    if (mState == kAttached)
        return;
    if (mState != kRegistered)
        throw EventAccessException("event not registered");
    if (mHost->AddEvent(mActor, mTag, mEvent) != llk::kOK)
        throw EventAccessException("event listener refused the event");
    mState = kAttached;
}

void GenTLEventRegistration::Detach()
{
    if (mState != kAttached)
        return;
    mHost->RemoveEvent(mActor, mTag);
    mState = kRegistered;
}

void GenTLEventRegistration::Reset()
{
    // The listener must let go of the event before the producer is told to unregister it, or its
    // thread could still be waiting for it.
    Detach();
    if (mState != kRegistered)
        return;
    if (PGCUnregisterEvent unregisterEvent = mHost->EventFunctions().unregisterEvent)
        ThroughProducerGate(unregisterEvent, mModuleHandle, mType);
    mState = kNotRegistered;
}

uint32_t GenTLEventRegistration::Setup(uint64_t tag, void* moduleHandle, llk::pActiveObject* actor, EVENT_TYPE type,
                                       pActorHost* host)
{
    try {
        // The attempt is made on a separate record, so a refusal costs nothing already held. If
        // this record was in state 1, it stays there, is attached below and the answer is 0; from
        // state 0 the answer is 107.
        GenTLEventRegistration fresh;
        fresh.Register(tag, moduleHandle, actor, type, host);
        *this = std::move(fresh);
    } catch (const EventAccessException&) {
    }
    if (mState == kNotRegistered)
        return kProducerRefused;
    try {
        Attach();
    } catch (const EventAccessException&) {
        Reset();
        return kListenerRefused;
    }
    return llk::kOK;
}

} // namespace lrx
