// lrx::pProxy: what the exported functions reach through a module's handle. A proxy never touches
// the producer or the module's features: it packs each call into a request record, queues it on
// the module's actor and waits until a worker has served it.
//
// Threads: the senders may be called from any thread; each blocks its caller until the actor has
// finished the request. A request's data record lives on the sender's stack for the call.
// Senders answer an internal result code: 0, 2 no memory, 7 no actor, 11 closing, or the code the
// actor stored in the request.
#pragma once

#include "ActorHost.h"
#include "LrxC.h"
#include "Registrant.h"

#include <cstdint>

namespace llk {
class cMessage;
class cRequest;
class cString;
} // namespace llk

namespace lrx {

class pActor;
class GenericRequestBase;

class pProxy : public pRegistrant
{
public:
    // Proxies are made by their module's factory, never by the generic constructor.
    uint32_t Init() override { return llk::kNotSupported; }
    ~pProxy() override;

    // Keeps parent, identifier and host (each retained): 0.
    virtual uint32_t Setup(pProxy* parent, llk::cString* identifier, pActorHost* host);
    // Camera memory access; only the remote device's proxy has it, every other answers -6.
    virtual int32_t MemoryRead(uint64_t /*address*/, void* /*buffer*/, uint32_t /*size*/, uint32_t* /*done*/)
    {
        return -6;
    }
    virtual int32_t MemoryWrite(uint64_t /*address*/, const void* /*data*/, uint32_t /*size*/, uint32_t* /*done*/)
    {
        return -6;
    }
    // The module's actor (borrowed), or none.
    virtual pActor* Actor() const { return nullptr; }

    // The general sender: timeout in ms, 0 without limit (every sender of the library waits
    // without limit).
    int32_t SendRequest(uint32_t id, uint32_t tag, void* data, uint8_t priority, uint32_t timeout);
    // Tag 0, at the id's priority.
    int32_t SendRequestId(uint32_t id, void* data);
    // A generic request under the id (16 to 19), at the id's priority.
    int32_t SendGenericRequest(uint32_t id, GenericRequestBase* call);
    // A feature request (id 5) of the tag.
    int32_t SendFeatureRequest(uint32_t tag, void* data);
    // The same served on the calling thread (the temporary feature-access handle of a chunk access
    // callback, which already runs on the actor's worker); 11 when it would have to wait.
    int32_t SendFeatureRequestDirect(uint32_t tag, void* data);
    // Queues a message on the actor without waiting: 0, 7 without an actor, 2 when not queued.
    int32_t PostMessage(llk::cMessage* message, uint8_t priority);

    pProxy* Parent() const { return mParent; }
    llk::cString* Identifier() const { return mIdentifier; }
    const llk::pObject* Owner() const override { return mParent; }
    const char* RegistryId() const override;
    pActorHost* Host() const { return mHost; }

protected:
    pProxy() = default;

private:
    // Posted and waited for, or served on the calling thread when direct (or when the calling
    // thread runs the actor's chunk access callback).
    int32_t Send(uint32_t id, uint32_t tag, void* data, uint8_t priority, uint32_t timeout, bool direct);
    llk::cRequest* TakeRequest();
    void GiveBack(llk::cRequest* request);

    llk::cString* mIdentifier = nullptr;
    pProxy* mParent = nullptr;
    pActorHost* mHost = nullptr;
};

// The proxy of a camera module: Enable when the camera is opened, Disable when it is closed.
class EnableableProxy : public pProxy
{
public:
    // 0; 12 when the module cannot be enabled; 17 when enabled already.
    virtual int32_t Enable();
    // 0; 17 when disabled already.
    virtual int32_t Disable();
};

} // namespace lrx
