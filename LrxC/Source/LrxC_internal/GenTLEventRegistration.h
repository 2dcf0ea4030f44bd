// lrx::GenTLEventRegistration: one module's registration of a GenTL event with the producer and
// its hand-over to the producer's listener. States: 0 not registered, 1 registered with the
// producer, 2 registered and attached to the listener (a thread waits for the event).
//   0 -> 1 Register, 1 -> 2 Attach, 2 -> 1 Detach, 1 or 2 -> 0 Reset.
//
// Threads: a registration belongs to its holder (the module's feature data, on the actor's
// worker). Register and Attach throw EventAccessException; Setup answers codes instead.
#pragma once

#include "ActorHost.h"
#include "GenTL.h"

#include <cstdint>
#include <stdexcept>

namespace lrx {

class pActor;

class EventAccessException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A module by its GenTL handle and its actor.
struct ModuleRef
{
    void* moduleHandle = nullptr;
    pActor* actor = nullptr;

    static ModuleRef FromActor(pActor* actor);
    static ModuleRef Assign(void* moduleHandle, pActor* actor) { return {moduleHandle, actor}; }
};

class GenTLEventRegistration
{
public:
    static constexpr uint32_t kNotRegistered = 0;
    static constexpr uint32_t kRegistered = 1;
    static constexpr uint32_t kAttached = 2;
    // Setup's answers beside 0.
    static constexpr uint32_t kProducerRefused = 107;
    static constexpr uint32_t kListenerRefused = 4;

    GenTLEventRegistration() = default;
    GenTLEventRegistration(GenTLEventRegistration&& other) noexcept;
    // Resets this registration first, then takes over the other's; the other is left in state 0.
    GenTLEventRegistration& operator=(GenTLEventRegistration&& other) noexcept;
    GenTLEventRegistration(const GenTLEventRegistration&) = delete;
    GenTLEventRegistration& operator=(const GenTLEventRegistration&) = delete;
    ~GenTLEventRegistration();

    // Fills the record and registers the event with the producer (state 1). Throws when the
    // producer refuses it or lacks GCRegisterEvent.
    void Register(uint64_t tag, void* moduleHandle, llk::pActiveObject* actor, EVENT_TYPE type, pActorHost* host);
    // State 1: gives the event to the listener (state 2); throws when it is refused. State 2:
    // nothing. State 0: throws.
    void Attach();
    // State 2: takes the event back from the listener (state 1).
    void Detach();
    // Detaches, unregisters the event with the producer (its answer is ignored) and ends in state 0.
    void Reset();
    // Register (a refusal leaves this record as it was), then Attach: 0; 107 when the record is not
    // registered afterwards; 4 when the listener refused it (the event is unregistered again).
    uint32_t Setup(uint64_t tag, void* moduleHandle, llk::pActiveObject* actor, EVENT_TYPE type, pActorHost* host);

    uint32_t State() const { return mState; }
    uint64_t Tag() const { return mTag; }
    EVENT_HANDLE Event() const { return mEvent; }
    EVENT_TYPE Type() const { return mType; }

private:
    void TakeOver(GenTLEventRegistration& other) noexcept;

    uint32_t mState = kNotRegistered;
    uint64_t mTag = 0;
    void* mModuleHandle = nullptr;
    llk::pActiveObject* mActor = nullptr; // not retained: the actor holds the registration
    pActorHost* mHost = nullptr;          // retained
    EVENT_HANDLE mEvent = nullptr;
    EVENT_TYPE mType = -1;
};

} // namespace lrx
