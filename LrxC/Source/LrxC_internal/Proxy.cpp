/*
 * Carries calls from any thread to a module's actor. The request senders all end in Send, which
 * takes a record from the host's pool, fills it, has the actor serve it, reads the result and
 * gives the record back. PostMessage goes to the actor without a record and without a result to
 * wait for.
 */
#include "Proxy.h"

#include "Actor.h"
#include "RequestIds.h"
#include "llk/Dictionary.h"
#include "llk/Request.h"
#include "llk/String.h"

namespace lrx {

namespace {
constexpr const char* kRequestPool = "cRequest";
}

pProxy::~pProxy()
{
    llk::ReleaseField(mIdentifier);
    llk::ReleaseField(mParent);
    llk::ReleaseField(mHost);
}

// Call once per proxy: the fields are overwritten without releasing what they held, and the
// destructor releases one reference of each.
uint32_t pProxy::Setup(pProxy* parent, llk::cString* identifier, pActorHost* host)
{
    mParent = llk::Retained(parent);
    mIdentifier = llk::Retained(identifier);
    mHost = llk::Retained(host);
    return llk::kOK;
}

const char* pProxy::RegistryId() const
{
    return mIdentifier ? mIdentifier->Text() : nullptr;
}

llk::cRequest* pProxy::TakeRequest()
{
    if (mHost) {
        // An empty pool and a pooled object of another type both end in a new record.
        if (auto* spare = dynamic_cast<llk::cRequest*>(mHost->TakeFromPool(kRequestPool)))
            return spare;
    }
    return llk::cRequest::New();
}

void pProxy::GiveBack(llk::cRequest* request)
{
    // The reset comes before pooling, because another sender may take the record as soon as it is
    // in the pool.
    request->Reset();
    if (mHost)
        mHost->GiveToPool(kRequestPool, request);
}

int32_t pProxy::Send(uint32_t id, uint32_t tag, void* data, uint8_t priority, uint32_t timeout, bool direct)
{
    pActor* actor = Actor();
    if (!actor)
        return llk::kCannotOpen;
    llk::cRequest* request = TakeRequest();
    if (!request)
        return llk::kNoMemory;
    request->SetTags(static_cast<int32_t>(id), static_cast<int32_t>(tag));
    request->SetData(data);
    // A chunk access callback's requests to the actor running it are served on the spot: queued,
    // they would wait for the very run that waits for them.
    direct = direct || actor == pActor::ChunkCallbackActor();
    int32_t result;
    if (direct) {
        // Set beforehand, so a request that OnRequest accepts but leaves without a result reads as
        // closed, not as success.
        request->SetResult(llk::kClosed);
        result = actor->OnRequest(request) ? static_cast<int32_t>(request->Result()) : llk::kClosed;
    } else {
        const uint32_t code = actor->PostRequest(request, timeout, priority);
        // The request's own result counts only when posting succeeded; otherwise the posting code
        // is the answer.
        result = static_cast<int32_t>(code != llk::kOK ? code : request->Result());
    }
    GiveBack(request);
    return result;
}

int32_t pProxy::SendRequest(uint32_t id, uint32_t tag, void* data, uint8_t priority, uint32_t timeout)
{
    return Send(id, tag, data, priority, timeout, false);
}

int32_t pProxy::SendRequestId(uint32_t id, void* data)
{
    return SendRequest(id, 0, data, Request::PriorityOf(id, 0), 0);
}

int32_t pProxy::SendGenericRequest(uint32_t id, GenericRequestBase* call)
{
    return SendRequest(id, 0, call, Request::PriorityOf(id, 0), 0);
}

int32_t pProxy::SendFeatureRequest(uint32_t tag, void* data)
{
    // Feature requests share one id, so their priority has to come from the tag as well.
    return SendRequest(Request::kFeatureUid, tag, data, Request::PriorityOf(Request::kFeatureUid, tag), 0);
}

int32_t pProxy::SendFeatureRequestDirect(uint32_t tag, void* data)
{
    // Priority and timeout are 0 because the direct path in Send uses neither.
    return Send(Request::kFeatureUid, tag, data, 0, 0, true);
}

int32_t pProxy::PostMessage(llk::cMessage* message, uint8_t priority)
{
    pActor* actor = Actor();
    if (!actor)
        return llk::kCannotOpen;
    return static_cast<int32_t>(actor->PostMessage(message, priority));
}

int32_t EnableableProxy::Enable()
{
    return SendRequest(Request::kEnableUid, Request::kEnableTag, nullptr,
                       Request::PriorityOf(Request::kEnableUid, Request::kEnableTag), 0);
}

int32_t EnableableProxy::Disable()
{
    return SendRequest(Request::kEnableUid, Request::kDisableTag, nullptr,
                       Request::PriorityOf(Request::kEnableUid, Request::kDisableTag), 0);
}

} // namespace lrx
