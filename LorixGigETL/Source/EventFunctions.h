// The bodies of the event exports: events registered on a module and user
// events made by EventCreate, each with its own mailbox in the event table.
//
// Every function runs inside the export frame (producer initialised, call
// gate entered) and answers a GenTL or internal code that the export maps.
// Unless a comment says otherwise it takes the global lock itself for lookups
// and record changes, and drops it, with the event's in-use count raised,
// while it waits for data or calls a module; so any number of threads may
// call them at once.
#pragma once

#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <cstdint>

namespace llk::gige {
class cDescriptor;
class cDescriptorMailbox;
} // namespace llk::gige

namespace gige {

// The 32-bit mailbox wait for a 64-bit GenTL timeout: 0 only takes what is
// queued (no wait), the low half of GENTL_INFINITE waits without limit.
struct EventTimeout
{
    explicit EventTimeout(uint64_t timeout);
    // The wait for the mailbox: null for none, else milliseconds (0 = no limit).
    uint32_t* Wait() { return poll_ ? nullptr : &ms_; }
    // After a wait: from now on only what is queued (a used-up budget, or the
    // items after the first of an unlimited wait).
    void Next();

private:
    uint32_t ms_;
    bool poll_;
    bool unlimited_;
};

int32_t RegisterEvent(const void* module, EVENT_TYPE type, EVENT_HANDLE* event);
// GC_ERR_INVALID_ID when no event of that type is registered on the module.
int32_t UnregisterEvent(const void* module, EVENT_TYPE type);

int32_t CreateUserEvent(EVENT_TYPE id, EVENT_HANDLE* event, size_t maxDataSize);
// EventDelete_: a registered event is GC_ERR_INVALID_HANDLE here.
int32_t DeleteUserEvent(const void* event);
// A user event refuses data longer than the maximum size it was made with
// (GC_ERR_INVALID_PARAMETER); a maximum of 0 sets no limit.
int32_t SetEventData(const void* event, int32_t id, const void* data, size_t size);

// Data that do not fit the caller's buffer stay queued (GC_ERR_BUFFER_TOO_SMALL,
// *size set to the size they need); a null buffer discards one record.
int32_t GetEventData(const void* event, void* buffer, size_t* size, uint64_t timeout);
// The items' contract is the public header's (LORIX_EVENT_DATA_ITEM): their
// iSize is never written.
int32_t GetEventDataStacked(const void* event, LORIX_EVENT_DATA_ITEM* stack, size_t count, size_t* filled,
                            uint64_t timeout);
int32_t WaitForEvent(const void* event, uint64_t timeout);
int32_t FlushEvent(const void* event);
// Ends the longest of the event's waits in progress that no kill ended yet
// (GC_ERR_ABORT); without one, the next GetEventData, or the next wait of the
// other calls that no post came before.
int32_t KillEvent(const void* event);

int32_t GetEventDataInfo(const void* event, const void* in, size_t inSize, EVENT_DATA_INFO_CMD command,
                         INFO_DATATYPE* type, void* out, size_t* outSize);
int32_t GetEventInfo(const void* event, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                     size_t* size);

// Deletes one event. Called with the global lock held exactly once (it drops
// it around the module's unregistration). An event in use is marked
// delete-pending and answers GC_ERR_RESOURCE_IN_USE.
int32_t DeleteEventRecord(uint64_t key);
// Deletes every event registered on the module handle, or every user event
// for owner 0; the first failure ends it. Lock held once, as above.
int32_t DeleteEventsOf(uint64_t owner);
// The producer's end: every wait for event data ends (GC_ERR_ABORT) and every
// later one fails at once. Takes the global lock.
void ShutAllEvents();

// Reads one item of an event data descriptor that a caller holds:
// GC_ERR_INVALID_BUFFER when the bytes are no descriptor of that size; a
// missing item answers `missing`; the type is written when a pointer is given.
int32_t ReadDescriptorItem(const void* data, size_t size, int32_t key, INFO_DATATYPE* type, void* out,
                           size_t* outSize, int32_t missing);

// The code a failed mailbox or union wait answers: 6 GC_ERR_TIMEOUT,
// 14 (aborted) GC_ERR_ABORT, 10 (nothing queued) GC_ERR_TIMEOUT.
int32_t WaitFailure(int32_t code);

} // namespace gige
