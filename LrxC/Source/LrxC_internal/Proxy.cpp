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
        if (auto* spare = dynamic_cast<llk::cRequest*>(mHost->TakeFromPool(kRequestPool)))
            return spare;
    }
    return llk::cRequest::New();
}

void pProxy::GiveBack(llk::cRequest* request)
{
    request->Reset();
    if (mHost)
        mHost->GiveToPool(kRequestPool, request);
}

int32_t pProxy::SendRequest(uint32_t id, uint32_t tag, void* data, uint8_t priority, uint32_t timeout)
{
    pActor* actor = Actor();
    if (!actor)
        return llk::kCannotOpen;
    llk::cRequest* request = TakeRequest();
    if (!request)
        return llk::kNoMemory;
    request->SetTags(static_cast<int32_t>(id), static_cast<int32_t>(tag));
    request->SetData(data);
    const uint32_t code = actor->PostRequest(request, timeout, priority);
    const int32_t result = static_cast<int32_t>(code != llk::kOK ? code : request->Result());
    GiveBack(request);
    return result;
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
    pActor* actor = Actor();
    if (actor && actor == pActor::ChunkCallbackActor())
        return SendFeatureRequestDirect(tag, data);
    return SendRequest(Request::kFeatureUid, tag, data, Request::PriorityOf(Request::kFeatureUid, tag), 0);
}

int32_t pProxy::SendFeatureRequestDirect(uint32_t tag, void* data)
{
    pActor* actor = Actor();
    if (!actor)
        return llk::kCannotOpen;
    llk::cRequest* request = TakeRequest();
    if (!request)
        return llk::kNoMemory;
    request->SetTags(static_cast<int32_t>(Request::kFeatureUid), static_cast<int32_t>(tag));
    request->SetData(data);
    request->SetResult(llk::kClosed);
    const bool finished = actor->OnRequest(request);
    const int32_t result = finished ? static_cast<int32_t>(request->Result()) : static_cast<int32_t>(llk::kClosed);
    GiveBack(request);
    return result;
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
