/*
 * Carries events from registration or creation through posting, waiting and queries to deletion.
 * An event is a record in the producer's table with a mailbox of its own: SetEventData posts
 * descriptors to it, and GetEventData and GetEventDataStacked take them out through TakeOne. A
 * registered event names its module's handle as owner and shares its mailbox with that module;
 * owner 0 marks a user event. The global lock guards the records, but it is dropped around module
 * calls and waits. What keeps a record alive meanwhile is its in-use count, which makes
 * DeleteEventRecord refuse and mark the event instead.
 */
#include "EventFunctions.h"

#include "EventMailbox.h"
#include "ExportFrame.h"
#include "InfoCopy.h"
#include "Module.h"

#include <cstring>
#include <limits>
#include <llk/Runtime.h>

namespace gige {

using llk::gige::cDescriptor;
using llk::gige::cDescriptorMailbox;
using llk::gige::Ref;

namespace {

constexpr uint32_t kSpares = 8;
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
constexpr size_t kNewBufferRecord = 16;

// The owner is tested too because a user event may be created with the same type number. Its data
// are still delivered as a descriptor, not as the short record.
bool IsNewBuffer(const EventRecord& e)
{
    return e.owner != 0 && e.type == EVENT_NEW_BUFFER;
}

// Room a taker has for one record: a new-buffer event hands out the fixed
// 16-byte record, every other event the whole descriptor.
size_t Room(const EventRecord& e, const void* buffer, const size_t* size)
{
    if (!buffer)
        return std::numeric_limits<size_t>::max();
    // The mailbox compares room with the descriptor's length, which says nothing about the 16
    // bytes handed out here. So the answer is all or nothing: 16 bytes or more let the record
    // through whatever its descriptor's length, and fewer turn it away.
    if (IsNewBuffer(e))
        return *size >= kNewBufferRecord ? std::numeric_limits<size_t>::max() : 0;
    return *size;
}

// Copies a taken record out and recycles it; *size becomes what was written.
void CopyOut(const EventRecord& e, cDescriptor* d, void* buffer, size_t* size)
{
    if (buffer) {
        if (IsNewBuffer(e)) {
            // The id goes to bytes 0 to 7 and the value to bytes 8 to 15, the layout
            // GetEventDataInfo reads back. The array starts as zeros, so bytes that GetData leaves
            // alone go out as 0.
            uint8_t record[kNewBufferRecord] = {};
            size_t n = 8;
            d->GetData(EVENT_DATA_ID, record, &n);
            n = 8;
            d->GetData(EVENT_DATA_VALUE, record + 8, &n);
            std::memcpy(buffer, record, sizeof record);
            *size = sizeof record;
        } else {
            d->CopyTo(buffer);
            *size = d->Length();
        }
    }
    // Recycling resets the descriptor, so it has to come after the copy. It also happens when
    // there is no buffer, which is how a record is discarded.
    e.mailbox->Recycle(d);
}

// Takes one record for the caller's buffer; one that does not fit stays
// queued and the caller learns the size it needs. With takesKill a kill that
// found no waiter ends the call first.
int32_t TakeOne(const EventRecord& e, void* buffer, size_t* size, uint32_t* wait, bool takesKill = false)
{
    cDescriptor* d = nullptr;
    uint32_t length = 0;
    const int32_t r = e.mailbox->TakeFitting(&d, wait, Room(e, buffer, size), &length, takesKill);
    // Code 18 means that the front record is larger than the room and is still queued. It is
    // handled before the general failure test because WaitFailure would pass it on unchanged.
    if (r == 18) {
        *size = IsNewBuffer(e) ? kNewBufferRecord : length;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    if (r != 0)
        return WaitFailure(r);
    CopyOut(e, d, buffer, size);
    return 0;
}

// A value answered by the producer itself: type and size always written.
int32_t CopyEventValue(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type,
                       void* buffer, size_t* size)
{
    const int32_t r = CopyInfoValue(value, length, valueType, type, buffer, size);
    *size = length;
    return r;
}

} // namespace

// The low 32 bits of the timeout decide. With all of them set, ms_ becomes 0, which the mailbox
// takes as no limit, while a timeout of 0 sets poll_ and makes Wait answer null.
EventTimeout::EventTimeout(uint64_t timeout)
    : ms_(uint32_t(timeout)), poll_(uint32_t(timeout) == 0), unlimited_(uint32_t(timeout) == kUnlimited)
{
    if (unlimited_)
        ms_ = 0;
}

void EventTimeout::Next()
{
    // A limited wait whose milliseconds have run down to 0 must turn into polling, since a 0
    // behind the pointer would mean a wait without limit.
    if (unlimited_ || ms_ == 0)
        poll_ = true;
}

int32_t WaitFailure(int32_t code)
{
    switch (code) {
    case 14:
        return GC_ERR_ABORT;
    case 6:
    case 10:
        return GC_ERR_TIMEOUT;
    default:
        return code;
    }
}

// ---- Registration ---------------------------------------------------------

int32_t RegisterEvent(const void* module, EVENT_TYPE type, EVENT_HANDLE* event)
{
    Producer& p = Producer::Get();
    std::unique_lock<std::recursive_mutex> lock(p.lock);
    ModuleRecord* m = FindModule(module, kAnyRole);
    if (!m)
        return GC_ERR_INVALID_HANDLE;
    // One module can have one event of a type. The new record is bound before the lock is dropped
    // below, so a second registration that comes in during the module call finds it here and is
    // refused.
    for (uint32_t i = 0; auto* e = static_cast<EventRecord*>(p.events->RecordAt(i)); ++i)
        if (e->owner == m->handle && e->type == type)
            return GC_ERR_RESOURCE_IN_USE;
    auto mailbox = Ref<cDescriptorMailbox>::Share(cDescriptorMailbox::New(kSpares));
    uint64_t key = 0;
    if (!mailbox || p.events->Bind(&key, KindBase(kKindEvent)) != 0)
        return GC_ERR_ERROR;
    auto* e = static_cast<EventRecord*>(p.events->Find(key));
    e->type = type;
    e->owner = m->handle;
    // The pointer is borrowed for now: the local reference still owns the mailbox and frees it if
    // the module refuses the event.
    e->mailbox = mailbox.get();
    e->maxDataSize = 0;
    e->deletePending = 0;
    // In use while unlocked, so that no deletion meets a half-made event.
    ++e->inUse;
    // Raised before the unlock and lowered after the lock is taken again, because m is used on
    // both sides of the module call.
    RaiseWalk(m);
    lock.unlock();
    const int32_t r = ExportFrame::Guarded([&] { return m->module->RegisterEvent(type, mailbox.get(), e); });
    lock.lock();
    LowerWalk(m);
    --e->inUse;
    // On failure the record goes away, the caller's event handle is not written, and the module's
    // own code is returned.
    if (r != 0) {
        p.events->Unbind(key);
        return r;
    }
    // From here the record owns the mailbox reference, which DeleteEventRecord releases.
    e->mailbox = mailbox.Detach();
    e->mailbox->SetOwner(key);
    *event = AsHandle(key);
    return 0;
}

int32_t UnregisterEvent(const void* module, EVENT_TYPE type)
{
    Producer& p = Producer::Get();
    // The module tells whether it knows the type at all.
    int32_t r = WithModule(module, kAnyRole, [&](ModuleRecord& m) {
        INFO_DATATYPE t;
        size_t size = 0;
        return m.module->GetEventInfo(type, EVENT_EVENT_TYPE, &t, nullptr, &size);
    });
    if (r != 0)
        return r;
    // Taken after WithModule has returned, so that the lock is held exactly once when
    // DeleteEventRecord unlocks it around its module call.
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    for (uint32_t i = 0;; ++i) {
        uint64_t key = 0;
        auto* e = static_cast<EventRecord*>(p.events->RecordAt(i, &key));
        if (!e)
            return GC_ERR_INVALID_ID;
        if (e->owner == HandleKey(module) && e->type == type)
            return DeleteEventRecord(key);
    }
}

int32_t CreateUserEvent(EVENT_TYPE id, EVENT_HANDLE* event, size_t maxDataSize)
{
    Producer& p = Producer::Get();
    auto mailbox = Ref<cDescriptorMailbox>::Share(cDescriptorMailbox::New(kSpares));
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    uint64_t key = 0;
    if (!mailbox || p.events->Bind(&key, KindBase(kKindEvent)) != 0)
        return GC_ERR_ERROR;
    auto* e = static_cast<EventRecord*>(p.events->Find(key));
    e->type = id;
    // Owner 0 makes this a user event: DeleteUserEvent accepts it, no module is asked about it,
    // and the size limit below applies to its data.
    e->owner = 0;
    e->maxDataSize = uint32_t(maxDataSize);
    e->deletePending = 0;
    e->mailbox = mailbox.Detach();
    e->mailbox->SetOwner(key);
    *event = AsHandle(key);
    return 0;
}

int32_t DeleteUserEvent(const void* event)
{
    Producer& p = Producer::Get();
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    EventRecord* e = FindEvent(event);
    // A registered event has to go through UnregisterEvent, which checks the type with the module
    // first.
    if (!e || e->owner != 0)
        return GC_ERR_INVALID_HANDLE;
    return DeleteEventRecord(HandleKey(event));
}

int32_t DeleteEventRecord(uint64_t key)
{
    Producer& p = Producer::Get();
    auto* e = static_cast<EventRecord*>(p.events->Find(key));
    if (!e)
        return GC_ERR_INVALID_HANDLE;
    // The mark makes GetEventData turn new callers away, so the count can fall to 0 and a repeated
    // deletion can succeed.
    if (e->inUse != 0) {
        e->deletePending = 1;
        return GC_ERR_RESOURCE_IN_USE;
    }
    if (e->owner != 0) {
        // If the owner can no longer be found there is nobody to tell, and the record is simply
        // removed.
        if (ModuleRecord* m = FindModule(AsHandle(e->owner), kAnyRole)) {
            // In use while unlocked: a second deletion meanwhile only marks it.
            ++e->inUse;
            RaiseWalk(m);
            const EVENT_TYPE type = e->type;
            p.lock.unlock();
            const int32_t r = ExportFrame::Guarded([&] { return m->module->UnregisterEvent(type); });
            p.lock.lock();
            LowerWalk(m);
            --e->inUse;
            // Another thread may have begun to use the event while the lock was free. This is
            // tested before the module's result, because the record must not be removed under that
            // thread even if the module agreed.
            if (e->inUse != 0) {
                e->deletePending = 1;
                return GC_ERR_RESOURCE_IN_USE;
            }
            if (r != 0)
                return GC_ERR_ERROR;
        }
    }
    // The mailbox is released while the record still exists, because e must not be used after
    // Unbind.
    llk::ReleaseField(e->mailbox);
    p.events->Unbind(key);
    return 0;
}

int32_t DeleteEventsOf(uint64_t owner)
{
    Producer& p = Producer::Get();
    // With owners A, B, A and a deletion for A, index 0 is deleted and B moves there. B is passed
    // over, the second A is deleted at index 1, and the next lookup at 1 finds nothing and ends
    // the loop.
    for (uint32_t i = 0;;) {
        uint64_t key = 0;
        auto* e = static_cast<EventRecord*>(p.events->RecordAt(i, &key));
        if (!e)
            return 0;
        if (e->owner != owner) {
            ++i;
            continue;
        }
        // The records behind a deleted one move up: stay at the same index.
        if (int32_t r = DeleteEventRecord(key))
            return r;
    }
}

void ShutAllEvents()
{
    Producer& p = Producer::Get();
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    // The records and their mailboxes stay in the table; threads that leave their waits still need
    // them to lower the in-use count.
    for (uint32_t i = 0; auto* e = static_cast<EventRecord*>(p.events->RecordAt(i)); ++i)
        e->mailbox->Shut();
}

// ---- Data -------------------------------------------------------------------

int32_t SetEventData(const void* event, int32_t id, const void* data, size_t size)
{
    return WithEvent(event, [&](EventRecord& e) -> int32_t {
        if (e.owner == 0 && e.maxDataSize != 0 && size > e.maxDataSize)
            return GC_ERR_INVALID_PARAMETER;
        // The descriptor holds two items, a 4-byte id and the data, so 100 bytes of data need 104.
        // The sum could wrap for a huge size, but the first test below rejects such a size anyway.
        const uint64_t dataBytes = uint64_t(size) + 4;
        if (size > std::numeric_limits<uint32_t>::max() || cDescriptor::SizeFor(2, dataBytes) == 0)
            return GC_ERR_INVALID_PARAMETER;
        // A spare is reused when there is one, which saves an allocation for each post. Its old
        // reservation may not suit the new data, so it is reserved again.
        cDescriptor* d = e.mailbox->TakeSpare();
        if (d) {
            d->Reset();
            if (d->Reserve(2, dataBytes) != 0)
                return GC_ERR_ERROR;
        } else if (!(d = cDescriptor::New(2, dataBytes))) {
            return GC_ERR_ERROR;
        }
        if (!d->AddUInt32(EVENT_DATA_ID, INFO_DATATYPE_INT32, uint32_t(id)) ||
            !d->AddData(EVENT_DATA_VALUE, INFO_DATATYPE_BUFFER, data, uint32_t(size)))
            return GC_ERR_ERROR;
        return e.mailbox->Post(d) == 0 ? 0 : GC_ERR_ERROR;
    });
}

int32_t GetEventData(const void* event, void* buffer, size_t* size, uint64_t timeout)
{
    Producer& p = Producer::Get();
    EventTimeout t(timeout);
    const WaitHold hold(t.Wait() != nullptr);
    EventRecord* e;
    bool deletePending;
    {
        // The lookup and the raised count share one lock scope, so no deletion can slip in between
        // them. After it, e stays valid without the lock until the count is lowered.
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        e = FindEvent(event);
        if (!e)
            return GC_ERR_INVALID_HANDLE;
        deletePending = e->deletePending != 0;
        if (!deletePending)
            ++e->inUse;
    }
    if (deletePending) {
        // Lets a repeated deletion through while this thread loops on the event.
        llk::Sleep(5);
        return GC_ERR_INVALID_HANDLE;
    }
    // A kill that found no waiter ends this call, waiting or not.
    const int32_t r = ExportFrame::Guarded([&] { return TakeOne(*e, buffer, size, t.Wait(), true); });
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    --e->inUse;
    return r;
}

int32_t GetEventDataStacked(const void* event, LORIX_EVENT_DATA_ITEM* stack, size_t count, size_t* filled,
                            uint64_t timeout)
{
    return WithEvent(event, [&](EventRecord& e) {
        *filled = 0;
        for (size_t i = 0; i < count; ++i)
            stack[i].iFilled = 0;
        // One timeout object serves the whole stack. With an unlimited timeout, two queued records
        // and three items, the first two items are filled, the third finds an empty queue without
        // waiting, and the call succeeds with a count of 2.
        EventTimeout t(timeout);
        const WaitHold hold(t.Wait() != nullptr);
        int32_t first = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t size = size_t(stack[i].iSize);
            first = TakeOne(e, stack[i].pBuffer, &size, t.Wait());
            if (first == GC_ERR_BUFFER_TOO_SMALL) {
                // The record stays queued. iSize is the caller's and stays as
                // given: the size the record needs goes out in iFilled. Items
                // already filled took their records off the queue, so they
                // are answered as a success.
                stack[i].iFilled = size;
                break;
            }
            if (first != 0)
                break;
            // A null buffer discards its record. The item still counts as filled, but its own size
            // is reported as 0.
            stack[i].iFilled = stack[i].pBuffer ? size : 0;
            ++*filled;
            t.Next();
        }
        // A failure after the first item is dropped here, since the records already handed out
        // would otherwise be lost to the caller. With a count of 0 the answer is 0.
        return *filled > 0 ? 0 : first;
    });
}

int32_t WaitForEvent(const void* event, uint64_t timeout)
{
    return WithEvent(event, [&](EventRecord& e) -> int32_t {
        EventTimeout t(timeout);
        // Without a wait an empty queue answers GC_ERR_NO_DATA, not the timeout code. In either
        // case the record stays queued for a later GetEventData.
        if (!t.Wait())
            return e.mailbox->Count() != 0 ? 0 : GC_ERR_NO_DATA;
        const WaitHold hold(true);
        const int32_t r = e.mailbox->Wait(t.Wait());
        return r == 0 ? 0 : WaitFailure(r);
    });
}

int32_t FlushEvent(const void* event)
{
    return WithEvent(event, [](EventRecord& e) {
        e.mailbox->Flush();
        return 0;
    });
}

int32_t KillEvent(const void* event)
{
    Producer& p = Producer::Get();
    // Kill does not wait for data, so the lock can be held throughout and the in-use count is not
    // needed.
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    EventRecord* e = FindEvent(event);
    if (!e)
        return GC_ERR_INVALID_HANDLE;
    e->mailbox->Kill(false);
    return 0;
}

// ---- Information ------------------------------------------------------------

int32_t ReadDescriptorItem(const void* data, size_t size, int32_t key, INFO_DATATYPE* type, void* out,
                           size_t* outSize, int32_t missing)
{
    cDescriptor d;
    if (d.Wrap(data, size) != 0)
        return GC_ERR_INVALID_BUFFER;
    int32_t itemType = 0;
    uint32_t length = 0;
    if (!d.ItemInfo(key, &itemType, &length))
        return missing;
    if (type)
        *type = itemType;
    // A null output asks for the length alone. The type has already been written at this point.
    if (!out) {
        *outSize = length;
        return 0;
    }
    if (*outSize < length)
        return GC_ERR_BUFFER_TOO_SMALL;
    d.GetData(key, out, outSize);
    return 0;
}

int32_t GetEventDataInfo(const void* event, const void* in, size_t inSize, EVENT_DATA_INFO_CMD command,
                         INFO_DATATYPE* type, void* out, size_t* outSize)
{
    return WithEvent(event, [&](EventRecord& e) -> int32_t {
        // Data of a new-buffer event are the plain 16-byte record that CopyOut wrote, so they
        // cannot be parsed as a descriptor.
        if (!IsNewBuffer(e))
            return ReadDescriptorItem(in, inSize, command, type, out, outSize, GC_ERR_NOT_IMPLEMENTED);
        if (inSize < kNewBufferRecord)
            return GC_ERR_INVALID_PARAMETER;
        size_t offset;
        switch (command) {
        case EVENT_DATA_ID:
        case EVENT_DATA_NUMID:
            offset = 0;
            break;
        case EVENT_DATA_VALUE:
            offset = 8;
            break;
        default:
            return GC_ERR_NOT_IMPLEMENTED;
        }
        if (!out) {
            *outSize = 8;
            return 0;
        }
        if (*outSize < 8)
            return GC_ERR_BUFFER_TOO_SMALL;
        std::memcpy(out, static_cast<const uint8_t*>(in) + offset, 8);
        *outSize = 8;
        return 0;
    });
}

int32_t GetEventInfo(const void* event, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                     size_t* size)
{
    if (command > EVENT_INFO_DATA_SIZE_MAX)
        return GC_ERR_NOT_IMPLEMENTED;
    Producer& p = Producer::Get();
    EventRecord* e;
    ModuleRecord* m = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        e = FindEvent(event);
        if (!e)
            return GC_ERR_INVALID_HANDLE;
        // The count of fired events is known to the module alone, so a user event fails for it
        // with GC_ERR_INVALID_HANDLE. The two size limits come from the module as well, except for
        // new-buffer events, whose sizes are fixed, and user events, whose limit is in the record.
        const bool byModule = command == EVENT_NUM_FIRED ||
                              (!IsNewBuffer(*e) && e->owner != 0 &&
                               (command == EVENT_SIZE_MAX || command == EVENT_INFO_DATA_SIZE_MAX));
        if (byModule) {
            if (e->owner == 0)
                return GC_ERR_INVALID_HANDLE;
            m = FindModule(AsHandle(e->owner), kAnyRole);
            if (!m)
                return GC_ERR_INVALID_HANDLE;
            RaiseWalk(m);
        }
        // Raised under the same lock as the lookup, so that both e and m can be used in the
        // unlocked part below.
        ++e->inUse;
    }
    const int32_t r = ExportFrame::Guarded([&]() -> int32_t {
        if (m)
            return m->module->GetEventInfo(e->type, command, type, buffer, size);
        const size_t sizes[] = {kNewBufferRecord, 8};
        size_t value = 0;
        switch (command) {
        case EVENT_EVENT_TYPE: {
            const int32_t t = e->type;
            return CopyEventValue(&t, 4, INFO_DATATYPE_INT32, type, buffer, size);
        }
        case EVENT_NUM_IN_QUEUE:
            value = e->mailbox->Count();
            break;
        case EVENT_SIZE_MAX:
            // The id item and the data item, each padded as delivered.
            value = IsNewBuffer(*e) ? sizes[0] : cDescriptor::RecordSize({4, e->maxDataSize});
            break;
        default: // EVENT_INFO_DATA_SIZE_MAX
            value = IsNewBuffer(*e) ? sizes[1] : e->maxDataSize;
            break;
        }
        return CopyEventValue(&value, 8, INFO_DATATYPE_SIZET, type, buffer, size);
    });
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    if (m)
        LowerWalk(m);
    --e->inUse;
    return r;
}

} // namespace gige
