// lrx::pProxy: the base of every object an application names by a handle (supervisor, system,
// interface, camera and ancillary-data proxies). It holds what the handle registry needs: the
// parent (the id string of interfaces, cameras and ancillary data; retained), the owner context,
// the aggregate (not retained) and the handle given by the registry, and it turns API calls into
// requests to its actor (lrx::pActor), waiting for them on the calling thread.
//
// Threads: the handle is written by the registry under the library context's mutex and may be
// read from any thread; the request operations run on the caller's thread and block until the
// actor has served the request.
// Codes: 0; 2 no request; 6 timed out; 7 no actor; 11 never served; -6 not served by this kind
// of module; the feature layer's codes otherwise (Features.h).
#pragma once

#include "FeatureRequests.h"
#include "llk/Object.h"

#include <atomic>
#include <cstdint>

namespace llk {
class cMessage;
class cRequest;
} // namespace llk

namespace lrx {

class cAggregate;
class pActor;

constexpr int32_t kNotServed = -6;

class pProxy : public llk::pObject
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
    ~pProxy() override;
    // Stores the three, retaining the parent: 0.
    virtual uint32_t Init(void* owner, llk::pObject* parent, cAggregate* aggregate);
    virtual uint64_t GetHandle() const { return mHandle.load(); }
    virtual int32_t ListFeatures(void* buffer, uint32_t recordSize, uint32_t capacity, uint32_t* count);
    virtual int32_t GetFeature(const char* name, uint32_t type, void* value, uint32_t size,
                               uint32_t* sizeOut);
    virtual int32_t ReadMemory(uint64_t address, void* buffer, uint32_t size, uint32_t* done)
    {
        return kNotServed;
    }
    virtual int32_t WriteMemory(uint64_t address, const void* buffer, uint32_t size, uint32_t* done)
    {
        return kNotServed;
    }
    virtual int32_t ReadRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count, uint32_t* done)
    {
        return kNotServed;
    }
    virtual int32_t WriteRegisters(const uint64_t* addresses, const uint64_t* values, uint32_t count,
                                   uint32_t* done)
    {
        return kNotServed;
    }
    // The actor that serves a request (null: none).
    virtual pActor* GetActor(int32_t tag, int32_t subTag, void* data) { return nullptr; }

    int32_t SendFeatureRequest(int32_t subTag, void* record);
    int32_t SendRequest(int32_t tag, int32_t subTag, void* data, uint8_t priority, uint32_t timeout);
    int32_t SendRequestWithTimeout(llk::cRequest* request, uint8_t priority);
    int32_t SendMessage(llk::cMessage* message, uint8_t priority);
    int32_t SendObjectRequest(uint64_t value, llk::pObject* object, uint8_t priority);

    int32_t ListAffected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                         uint32_t* count);
    int32_t ListSelected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                         uint32_t* count);
    int32_t QueryInfo(const char* name, void* buffer, uint32_t size);
    int32_t QueryAccess(const char* name, bool* readable, bool* writable);
    int32_t QueryValueSize(const char* name, uint32_t type, uint32_t* size);
    int32_t SetFeature(const char* name, uint32_t type, void* value, uint32_t size, uint32_t* sizeOut);
    int32_t QueryRange(const char* name, uint32_t type, void* minimum, void* maximum);
    int32_t QueryEnumRange(const char* name, const char** entries, uint32_t* count);
    int32_t QueryIncrement(const char* name, uint32_t type, void* increment, bool* hasIncrement);
    int32_t IsEnumEntryAvailable(const char* name, const char* entry, bool* available);
    int32_t EnumAsInt(const char* name, const char* entry, int64_t* value);
    int32_t EnumAsString(const char* name, int64_t value, const char** entry);
    int32_t GetEnumEntry(const char* name, const char* entry, void* record);
    int32_t RegisterInvalidation(const char* name, tInvalidationCallback callback, void* context);
    int32_t UnregisterInvalidation(const char* name, tInvalidationCallback callback);

    llk::pObject* Parent() const { return mParent; }
    void* Owner() const { return mOwner; }
    cAggregate* Aggregate() const { return mAggregate; }
    // Used by the registry only.
    void SetHandle(uint64_t handle) { mHandle.store(handle); }

protected:
    pProxy() = default;

private:
    int32_t ListOf(const char* name, bool selected, void* buffer, uint32_t recordSize, uint32_t capacity,
                   uint32_t* count);

    llk::pObject* mParent = nullptr;
    void* mOwner = nullptr;
    cAggregate* mAggregate = nullptr;
    std::atomic<uint64_t> mHandle{0};
};

} // namespace lrx
