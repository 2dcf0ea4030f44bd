#include "UnionFunctions.h"

#include "EventFunctions.h"
#include "EventUnion.h"
#include "ExportFrame.h"

namespace gige {

using llk::gige::cDescriptor;
using llk::gige::cDescriptorMailbox;
using llk::gige::cDescriptorPostOffice;
using llk::gige::Ref;

namespace {

constexpr uint32_t kCapacity = 8;

// Finds a linked mailbox with data, held: *ms 0 polls once; otherwise waits
// with the time left written back. A mailbox emptied by another thread before
// we got to it makes the search go on while time is left. A UnionKill after
// killsSeen ends it.
int32_t FindData(cDescriptorPostOffice* office, uint32_t* ms, uint64_t killsSeen, Ref<cDescriptorMailbox>& found)
{
    if (*ms == 0)
        return office->Poll(found) != 0 ? GC_ERR_NO_DATA : 0;
    const WaitHold hold(true);
    for (;;) {
        const int32_t r = office->Wait(found, ms, killsSeen);
        if (r == 14)
            return GC_ERR_ERROR; // UnionKill, or no time and no member
        if (r != 0)
            return WaitFailure(r);
        if (found->Count() != 0)
            return 0;
        if (*ms == 0)
            return GC_ERR_TIMEOUT;
    }
}

// Takes one record that fits; the event handle is stored only with data.
int32_t TakeFromUnion(cDescriptorPostOffice* office, uint32_t* ms, uint64_t killsSeen, EVENT_HANDLE* event,
                      void* buffer, size_t* size)
{
    Ref<cDescriptorMailbox> mailbox;
    if (int32_t r = FindData(office, ms, killsSeen, mailbox))
        return r;
    cDescriptor* d = nullptr;
    uint32_t length = 0;
    const int32_t r = mailbox->TakeFitting(&d, nullptr, *size, &length);
    if (r == 18) {
        *size = length;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    if (r != 0)
        return GC_ERR_ERROR; // another thread took it first
    d->CopyTo(buffer);
    *size = d->Length();
    mailbox->Recycle(d);
    *event = AsHandle(mailbox->Owner());
    return 0;
}

template <class Op> int32_t WithOffice(const void* handle, Op&& op)
{
    return WithUnion(handle, [&](UnionRecord& u) { return op(u.office); });
}

// For a call that may wait: op(office, kills) with the union's count of kills
// when the call began, so that a UnionKill from then on ends its wait, also
// one that comes before the wait has begun.
template <class Op> int32_t WithOfficeToWait(const void* handle, Op&& op)
{
    uint64_t kills = 0;
    return WithRecord(
        [&] {
            UnionRecord* u = FindUnion(handle);
            if (u)
                kills = u->office->Kills();
            return u;
        },
        [&](UnionRecord& u) { return op(u.office, kills); });
}

// Link and unlink run under the global lock, which keeps the event's mailbox.
template <class Op> int32_t WithEventAndOffice(const void* handle, const void* event, Op&& op)
{
    Producer& p = Producer::Get();
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    UnionRecord* u = FindUnion(handle);
    EventRecord* e = FindEvent(event);
    if (!u || !e)
        return GC_ERR_INVALID_HANDLE;
    return op(u->office, e->mailbox);
}

int32_t DeleteUnionRecord(uint64_t key)
{
    Producer& p = Producer::Get();
    auto* u = static_cast<UnionRecord*>(p.unions->Find(key));
    if (!u)
        return GC_ERR_INVALID_HANDLE;
    if (u->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    llk::ReleaseField(u->office);
    p.unions->Unbind(key);
    return 0;
}

} // namespace

int32_t CreateUnion(UNION_HANDLE* handle)
{
    Producer& p = Producer::Get();
    auto office = Ref<cDescriptorPostOffice>::Share(cDescriptorPostOffice::New(kCapacity));
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    uint64_t key = 0;
    if (!office || p.unions->Bind(&key, KindBase(kKindUnion)) != 0)
        return GC_ERR_ERROR;
    auto* u = static_cast<UnionRecord*>(p.unions->Find(key));
    u->office = office.Detach();
    *handle = AsHandle(key);
    return 0;
}

int32_t DeleteUnion(const void* handle)
{
    std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
    return DeleteUnionRecord(HandleKey(handle));
}

int32_t DeleteAllUnions()
{
    Producer& p = Producer::Get();
    for (;;) {
        uint64_t key = 0;
        if (!p.unions->RecordAt(0, &key))
            return 0;
        if (int32_t r = DeleteUnionRecord(key))
            return r;
    }
}

void ShutAllUnions()
{
    Producer& p = Producer::Get();
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    for (uint32_t i = 0; auto* u = static_cast<UnionRecord*>(p.unions->RecordAt(i)); ++i)
        u->office->Shut();
}

int32_t LinkEvent(const void* handle, const void* event)
{
    return WithEventAndOffice(handle, event, [](cDescriptorPostOffice* office, cDescriptorMailbox* mailbox) {
        return office->Linkup(mailbox);
    });
}

int32_t UnlinkEvent(const void* handle, const void* event)
{
    return WithEventAndOffice(handle, event, [](cDescriptorPostOffice* office, cDescriptorMailbox* mailbox) {
        return office->Unlink(mailbox);
    });
}

int32_t WaitOnUnion(const void* handle, EVENT_HANDLE* event, uint32_t timeout)
{
    return WithOfficeToWait(handle, [&](cDescriptorPostOffice* office, uint64_t kills) {
        Ref<cDescriptorMailbox> mailbox;
        const int32_t r = FindData(office, &timeout, kills, mailbox);
        if (r == 0)
            *event = AsHandle(mailbox->Owner());
        return r;
    });
}

int32_t GetUnionData(const void* handle, EVENT_HANDLE* event, void* buffer, size_t* size, uint32_t timeout)
{
    return WithOfficeToWait(handle, [&](cDescriptorPostOffice* office, uint64_t kills) {
        return TakeFromUnion(office, &timeout, kills, event, buffer, size);
    });
}

int32_t GetUnionDataStacked(const void* handle, LORIX_UNION_DATA_ITEM* items, size_t count, size_t* filled,
                            uint32_t timeout)
{
    return WithOfficeToWait(handle, [&](cDescriptorPostOffice* office, uint64_t kills) {
        *filled = 0;
        for (size_t i = 0; i < count; ++i)
            items[i].iFilled = 0;
        int32_t first = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t size = size_t(items[i].iSize);
            first = items[i].pBuffer
                        ? TakeFromUnion(office, &timeout, kills, &items[i].hEvent, items[i].pBuffer, &size)
                        : GC_ERR_INVALID_PARAMETER;
            if (first == GC_ERR_BUFFER_TOO_SMALL) {
                // As an event's stacked call: iSize stays the caller's.
                items[i].iFilled = size;
                break;
            }
            if (first != 0)
                break;
            items[i].iFilled = size;
            ++*filled;
        }
        return *filled > 0 ? 0 : first;
    });
}

int32_t GetUnionDataInfo(const void* handle, const void* data, size_t size, EVENT_DATA_INFO_CMD command,
                         INFO_DATATYPE* type, void* out, size_t* outSize)
{
    return WithUnion(handle, [&](UnionRecord&) {
        return ReadDescriptorItem(data, size, command, type, out, outSize, GC_ERR_INVALID_ID);
    });
}

int32_t FlushUnion(const void* handle)
{
    return WithOffice(handle, [](cDescriptorPostOffice* office) {
        office->Flush();
        return 0;
    });
}

int32_t KillUnion(const void* handle)
{
    return WithOffice(handle, [](cDescriptorPostOffice* office) {
        office->Kill(true);
        return 0;
    });
}

} // namespace gige
