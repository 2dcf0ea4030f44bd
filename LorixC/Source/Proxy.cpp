/*
 * Turns calls on a proxy into requests and messages for the actor that GetActor names, and brings
 * the answers back as return codes. A feature call packs its arguments into a record on its own
 * stack, SendFeatureRequest sends the record's address under a sub-tag, and the call then copies
 * the results out of the record. Requests come from a pool shared through cGlobal and go back to
 * it after use. Without an actor the send operations return kCannotOpen and post nothing.
 */
#include "Proxy.h"

#include "Actor.h"
#include "Global.h"
#include "Helper.h"
#include "llk/Request.h"

namespace lrx {

namespace {

const char* const kRequestPool = "cRequest";
constexpr uint32_t kRequestTimeout = 5000;

// Falls back to a new request when there is no cGlobal or the pool hands out none, so null here
// means that the allocation failed as well.
llk::cRequest* TakeRequest()
{
    cGlobal* global = cGlobal::Get();
    auto* request = global ? static_cast<llk::cRequest*>(global->TakeFromPool(kRequestPool)) : nullptr;
    return request ? request : llk::cRequest::New();
}

void GiveBack(llk::cRequest* request)
{
    // Reset comes before the return to the pool, so that the next user does not find this call's
    // tags, data or result.
    request->Reset();
    if (cGlobal* global = cGlobal::Get())
        global->ReturnToPool(kRequestPool, request);
}

} // namespace

pProxy::~pProxy()
{
    llk::ReleaseField(mParent);
}

// Only the parent is retained, and the destructor releases it; owner and aggregate are kept as
// plain pointers and must stay valid for as long as the proxy uses them. A further call replaces
// all three.
uint32_t pProxy::Init(void* owner, llk::pObject* parent, cAggregate* aggregate)
{
    mOwner = owner;
    llk::ReleaseField(mParent);
    mParent = llk::Retained(parent);
    mAggregate = aggregate;
    return llk::kOK;
}

int32_t pProxy::SendRequest(int32_t tag, int32_t subTag, void* data, uint8_t priority, uint32_t timeout)
{
    pActor* actor = GetActor(tag, subTag, data);
    if (!actor)
        return llk::kCannotOpen;
    llk::cRequest* request = TakeRequest();
    if (!request)
        return llk::kNoMemory;
    request->InitWithTags(tag, subTag);
    request->SetData(data);
    const uint32_t code = actor->PostRequest(request, timeout, priority);
    // A failed post hides the request's own result; only after kOK does the actor's answer count.
    // It is read before GiveBack, which resets the request. The cast restores the sign of codes
    // carried as unsigned: 4294967295 comes back as -1.
    const int32_t result = static_cast<int32_t>(code != llk::kOK ? code : request->Result());
    GiveBack(request);
    return result;
}

int32_t pProxy::SendFeatureRequest(int32_t subTag, void* record)
{
    return SendRequest(kFeatureRequest, subTag, record, 0, 0);
}

// The request belongs to the caller and is neither reset nor put into the pool here, so its result
// can still be read afterwards. It must not be null, since its tags and data are read to choose
// the actor.
int32_t pProxy::SendRequestWithTimeout(llk::cRequest* request, uint8_t priority)
{
    pActor* actor = GetActor(request->Tag(), request->SubTag(), request->Data());
    if (!actor)
        return llk::kCannotOpen;
    const uint32_t code = actor->PostRequest(request, kRequestTimeout, priority);
    return static_cast<int32_t>(code != llk::kOK ? code : request->Result());
}

int32_t pProxy::SendMessage(llk::cMessage* message, uint8_t priority)
{
    pActor* actor = GetActor(0, 0, message);
    if (!actor)
        return llk::kCannotOpen;
    // The returned code tells only how the posting went; unlike a request, a message has no result
    // that is read back here.
    return static_cast<int32_t>(actor->PostMessage(message, priority));
}

int32_t pProxy::SendObjectRequest(uint64_t value, llk::pObject* object, uint8_t priority)
{
    pActor* actor = GetActor(0, 0, object);
    if (!actor)
        return llk::kCannotOpen;
    // The object does not go to the actor directly but through its helper, and a missing helper
    // gives the same kCannotOpen as a missing actor.
    cHelper* helper = actor->Helper();
    if (!helper)
        return llk::kCannotOpen;
    return static_cast<int32_t>(helper->PostObjectRequest(actor, value, object, priority));
}

// Serves three lists with one record: a null name asks for the features themselves, a name with
// selected false for those it affects, and a name with selected true for those it selects. The
// records go straight into the caller's buffer, and count is written only on success.
int32_t pProxy::ListOf(const char* name, bool selected, void* buffer, uint32_t recordSize, uint32_t capacity,
                       uint32_t* count)
{
    tListRecord record{name, selected, buffer, recordSize, capacity};
    const int32_t code = SendFeatureRequest(kSubList, &record);
    if (code == 0 && count)
        *count = record.count;
    return code;
}

int32_t pProxy::ListFeatures(void* buffer, uint32_t recordSize, uint32_t capacity, uint32_t* count)
{
    return ListOf(nullptr, false, buffer, recordSize, capacity, count);
}

int32_t pProxy::ListAffected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                             uint32_t* count)
{
    return ListOf(name, false, buffer, recordSize, capacity, count);
}

int32_t pProxy::ListSelected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                             uint32_t* count)
{
    return ListOf(name, true, buffer, recordSize, capacity, count);
}

int32_t pProxy::QueryInfo(const char* name, void* buffer, uint32_t size)
{
    tInfoRecord record{name, buffer, size};
    return SendFeatureRequest(kSubInfo, &record);
}

int32_t pProxy::QueryAccess(const char* name, bool* readable, bool* writable)
{
    tAccessRecord record{name, false, false};
    const int32_t code = SendFeatureRequest(kSubAccess, &record);
    // Both flags start as false in the record but reach the caller only on success, so after an
    // error the caller's variables keep their old values. Either pointer may be null.
    if (code == 0) {
        if (readable)
            *readable = record.readable;
        if (writable)
            *writable = record.writable;
    }
    return code;
}

int32_t pProxy::QueryValueSize(const char* name, uint32_t type, uint32_t* size)
{
    tSizeRecord record{name, type, 0};
    const int32_t code = SendFeatureRequest(kSubValueSize, &record);
    if (code == 0 && size)
        *size = record.size;
    return code;
}

int32_t pProxy::GetFeature(const char* name, uint32_t type, void* value, uint32_t size, uint32_t* sizeOut)
{
    // The size goes in as the size of the caller's buffer and is read back from the same field, so
    // sizeOut may differ from size. The value itself is reached through the caller's pointer and
    // needs no copy here.
    tValueRecord record{name, type, value, size};
    const int32_t code = SendFeatureRequest(kSubGet, &record);
    if (code == 0 && sizeOut)
        *sizeOut = record.size;
    return code;
}

int32_t pProxy::SetFeature(const char* name, uint32_t type, void* value, uint32_t size, uint32_t* sizeOut)
{
    // Uses the same record as GetFeature; only the sub-tag tells the actor to write instead of
    // read, and the size field is again read back.
    tValueRecord record{name, type, value, size};
    const int32_t code = SendFeatureRequest(kSubSet, &record);
    if (code == 0 && sizeOut)
        *sizeOut = record.size;
    return code;
}

int32_t pProxy::QueryRange(const char* name, uint32_t type, void* minimum, void* maximum)
{
    // The record is shared with QueryEnumRange: here the entry array is null and its count 0,
    // there the two limits are null.
    tRangeRecord record{name, type, minimum, maximum, nullptr, 0};
    return SendFeatureRequest(kSubRange, &record);
}

int32_t pProxy::QueryEnumRange(const char* name, const char** entries, uint32_t* count)
{
    // count works both ways: a caller with room for 16 entries sets it to 16 and finds the
    // record's count in it after success. A null count is sent as 0.
    tRangeRecord record{name, 3, nullptr, nullptr, entries, count ? *count : 0};
    const int32_t code = SendFeatureRequest(kSubRange, &record);
    if (code == 0 && count)
        *count = record.count;
    return code;
}

int32_t pProxy::QueryIncrement(const char* name, uint32_t type, void* increment, bool* hasIncrement)
{
    tIncrementRecord record{name, type, increment, false};
    const int32_t code = SendFeatureRequest(kSubIncrement, &record);
    if (code == 0 && hasIncrement)
        *hasIncrement = record.hasIncrement;
    return code;
}

int32_t pProxy::IsEnumEntryAvailable(const char* name, const char* entry, bool* available)
{
    // Three calls share kSubEnumEntry, and the pointers in the record show what is wanted: both
    // null here for the flag alone, the value pointer in EnumAsInt, the output block in
    // GetEnumEntry.
    tEntryRecord record{name, entry, false, nullptr, nullptr};
    const int32_t code = SendFeatureRequest(kSubEnumEntry, &record);
    if (code == 0 && available)
        *available = record.available;
    return code;
}

int32_t pProxy::EnumAsInt(const char* name, const char* entry, int64_t* value)
{
    tEntryRecord record{name, entry, false, value, nullptr};
    return SendFeatureRequest(kSubEnumEntry, &record);
}

int32_t pProxy::EnumAsString(const char* name, int64_t value, const char** entry)
{
    tEntryNameRecord record{name, value, nullptr};
    const int32_t code = SendFeatureRequest(kSubEntryName, &record);
    if (code == 0 && entry)
        *entry = record.entry;
    return code;
}

int32_t pProxy::GetEnumEntry(const char* name, const char* entry, void* out)
{
    tEntryRecord record{name, entry, false, nullptr, out};
    return SendFeatureRequest(kSubEnumEntry, &record);
}

int32_t pProxy::RegisterInvalidation(const char* name, tInvalidationCallback callback, void* context)
{
    // The flag true registers and false removes, both under kSubInvalidation. Removal sends a null
    // context, so a registration can be picked out only by its name and callback, not by its
    // context.
    tInvalidationRecord record{name, true, callback, context};
    return SendFeatureRequest(kSubInvalidation, &record);
}

int32_t pProxy::UnregisterInvalidation(const char* name, tInvalidationCallback callback)
{
    tInvalidationRecord record{name, false, callback, nullptr};
    return SendFeatureRequest(kSubInvalidation, &record);
}

} // namespace lrx
