// The record a proxy fills and an actor serves.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

// Belongs to one thread at a time (the poster until posted, the server until it finishes);
// no lock. The attached object is retained.
class cRequest : public pObject
{
public:
    // Empty request (autoreleased), or null.
    static cRequest* New();
    // Request with the tags, result 0, no data and no object (autoreleased), or null.
    static cRequest* NewWithTags(int32_t tag, int32_t subTag);

    uint32_t Init() override;
    ~cRequest() override;
    uint32_t ClassCode() const override { return kClassRequest; }
    const char* ClassName() const override { return "cRequest"; }

    int32_t Tag() const { return mTag; }
    void SetTag(int32_t tag) { mTag = tag; }
    int32_t SubTag() const { return mSubTag; }
    void SetSubTag(int32_t subTag) { mSubTag = subTag; }
    void SetTags(int32_t tag, int32_t subTag);
    // Sets the tags and clears the result.
    void InitWithTags(int32_t tag, int32_t subTag);
    uint32_t Result() const { return mResult; }
    void SetResult(uint32_t result) { mResult = result; }
    // A word for the request's parameters, as a rule the caller's argument record (not owned).
    void* Data() const { return mData; }
    void SetData(void* data) { mData = data; }
    // The attached object (borrowed), or null.
    pObject* Object() const { return mObject; }
    // Retains the new object before releasing the old one.
    void SetObject(pObject* object);
    // Copies tags, data and result and attaches the other's object (also onto itself).
    void CopyFrom(const cRequest* other);
    // Tags, result and data to 0, object released.
    void Reset();

private:
    int32_t mTag = 0;
    int32_t mSubTag = 0;
    uint32_t mResult = 0;
    void* mData = nullptr;
    pObject* mObject = nullptr;
};

} // namespace llk
