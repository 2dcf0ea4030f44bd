/*
 * Carries two tags, a result, a data pointer and one object, the last of which the request holds
 * by reference. SetObject and ReleaseField are the ways that reference changes, so the object must
 * not be assigned directly.
 */
#include "llk/Request.h"

namespace llk {

cRequest* cRequest::New()
{
    return tFactory::Make<cRequest>();
}

cRequest* cRequest::NewWithTags(int32_t tag, int32_t subTag)
{
    cRequest* request = New();
    if (request)
        request->InitWithTags(tag, subTag);
    return request;
}

uint32_t cRequest::Init()
{
    mTag = 0;
    mSubTag = 0;
    mResult = 0;
    return kOK;
}

cRequest::~cRequest()
{
    ReleaseField(mObject);
}

void cRequest::SetTags(int32_t tag, int32_t subTag)
{
    mTag = tag;
    mSubTag = subTag;
}

void cRequest::InitWithTags(int32_t tag, int32_t subTag)
{
    SetTags(tag, subTag);
    mResult = 0;
}

void cRequest::SetObject(pObject* object)
{
    if (object == mObject)
        return;
    // Retain first: the old object may be the only holder of the new one.
    pObject* old = mObject;
    mObject = Retained(object);
    if (old)
        old->Release();
}

void cRequest::CopyFrom(const cRequest* other)
{
    if (!other)
        return;
    mTag = other->mTag;
    mSubTag = other->mSubTag;
    mData = other->mData;
    mResult = other->mResult;
    // Goes through SetObject so that this request gets its own reference; mData is copied without
    // a retain, leaving both requests with the same pointer.
    SetObject(other->mObject);
}

void cRequest::Reset()
{
    mTag = 0;
    mSubTag = 0;
    mResult = 0;
    mData = nullptr;
    ReleaseField(mObject);
}

} // namespace llk
