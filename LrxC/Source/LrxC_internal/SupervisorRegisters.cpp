// The supervisor's pseudo port: its description and the registers behind its features, served
// on the supervisor's actor.
#include "Aggregate.h"
#include "Helper.h"
#include "SupervisorModule.h"
#include "SystemModule.h"

#include "llk/Runtime.h"

#include "kLrxSupervisorDescription.inc"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lrx {

namespace {

// These are the range starts the register map hands to ReadRange and WriteRange, so they have to
// agree with the ranges set up there. The concurrency block runs from 0x118 to 0x120 and the
// statistics block from 0x124 to 0x134 in steps of 4, and the code computes array indices from
// those gaps.
constexpr uint64_t kElapsed = 0x0;
constexpr uint64_t kReserved = 0x8;
constexpr uint64_t kConcurrencyMin = 0x118;
constexpr uint64_t kStride = 0x120;
constexpr uint64_t kStatBusy = 0x124;
constexpr uint64_t kStatObjects = 0x134;
constexpr uint64_t kSelector = 0x138;
constexpr uint64_t kCount = 0x13C;
constexpr uint64_t kPathBound = 0x140;
constexpr uint64_t kPath = 0x144;
constexpr uint64_t kEventSelector = 0xF000;
constexpr uint64_t kEventNotification = 0xF004;

// Statistics younger than this are served without asking the scheduler again.
constexpr double kStatisticsAge = 0.25;

// The negative API codes travel through the unsigned range callbacks as their bit patterns; Read
// and Write cast them back, so -6 reaches the caller as -6.
constexpr uint32_t kReadOnly = static_cast<uint32_t>(LrxErrorInvalidAccess);        // -6
constexpr uint32_t kBadOffset = static_cast<uint32_t>(LrxErrorInvalidParameter);    // -7
constexpr uint32_t kOutOfRange = static_cast<uint32_t>(LrxErrorInvalidValue);       // -11
constexpr uint32_t kWrongAccess = 12;
constexpr uint32_t kNoSuchEntry = 15;
constexpr uint32_t kSwitchFailed = 7;
constexpr int32_t kNoSelection = 4;
constexpr int32_t kBufferTooSmall = 18;

constexpr const char* kSelectorNode = "RegTLSchedulerSelector";
constexpr const char* kEventSelectorNode = "EventSelector";
constexpr const char* kConcurrencyNodes[] = {"RegTLSchedulerConcurrencyMin", "RegTLSchedulerConcurrencyMax",
                                             "RegTLSchedulerStride"};

// The bytes of a little-endian value from the offset on, as far as the range part reaches; an
// offset past the value gives no bytes.
void CopyOut(const uint8_t* value, uint64_t size, uint64_t offset, void* buffer, uint64_t length)
{
    // This test also keeps size - offset below from wrapping.
    if (offset >= size)
        return;
    // Buffer bytes past the value stay untouched: 8 bytes asked at offset 2 of a 4-byte value copy
    // 2.
    std::memcpy(buffer, value + offset, static_cast<size_t>(std::min(size - offset, length)));
}

void CopyOut32(uint32_t value, uint64_t offset, void* buffer, uint64_t length)
{
    // Built by shifts, so the register is little-endian whatever the host's byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    CopyOut(bytes, sizeof bytes, offset, buffer, length);
}

// The value with the written bytes in place from the offset on (the offset is at most 3).
uint32_t Patched(uint32_t value, uint64_t offset, const void* data, uint64_t length)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // An offset above 4 would wrap 4 - offset and overrun the array, so callers check it first.
    // Writing AA BB at offset 1 over 0x11223344 turns the bytes 44 33 22 11 into 44 AA BB 11,
    // which is 0x11BBAA44.
    std::memcpy(bytes + offset, data, static_cast<size_t>(std::min<uint64_t>(4 - offset, length)));
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

cHelper* HelperOf(const tSchedulerEntry& entry)
{
    // The host of a system proxy is the aggregate cSystemProxy::Create set it up with, so the
    // settings and statistics are those of that transport layer's scheduler, not the supervisor's.
    return static_cast<cAggregate*>(entry.system->Host())->Helper();
}

} // namespace

int32_t cSupervisorActor::GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped)
{
    const size_t needed = sizeof kLrxSupervisorDescription;
    *zipped = false;
    // A null buffer asks for the size alone; callers ask once for the size and again with the
    // memory. A buffer that is too small gets 18 and leaves *size as it was.
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return kBufferTooSmall;
    std::memcpy(buffer, kLrxSupervisorDescription, needed);
    *size = needed;
    return 0;
}

int32_t cSupervisorActor::Read(uint32_t, uint64_t address, size_t length, void* buffer, size_t* done)
{
    // The path is a text of varying length, so it is taken out here before the register map sees
    // the address.
    if (address == kPath)
        return ReadPath(length, buffer, done);
    uint64_t count = length;
    const uint32_t code = mRegisters->Read(address, buffer, &count);
    // Set on failure too, with whatever count the register map left.
    if (done)
        *done = static_cast<size_t>(count);
    return static_cast<int32_t>(code);
}

int32_t cSupervisorActor::Write(uint32_t, uint64_t address, size_t length, const void* data, size_t* done)
{
    if (address == kPath)
        return WritePath(length, data, done);
    uint64_t count = length;
    const uint32_t code = mRegisters->Write(address, data, &count);
    if (done)
        *done = static_cast<size_t>(count);
    return static_cast<int32_t>(code);
}

tSchedulerEntry* cSupervisorActor::SelectedEntry()
{
    // With no transport layer even the initial selection 0 is past the end and gives null. The
    // pointer goes into the vector and holds until mEntries changes.
    return mSelected < mEntries.size() ? &mEntries[mSelected] : nullptr;
}

void cSupervisorActor::FetchConcurrency(tSchedulerEntry* entry)
{
    // Fetched once per entry; WriteRange clears the mark to force a fresh read after a change.
    if (entry->concurrencyFetched)
        return;
    llk::tSchedulerSettings settings;
    HelperOf(*entry)->GetSchedulerConcurrency(&settings);
    entry->concurrency[0] = settings.minimum;
    entry->concurrency[1] = settings.maximum;
    entry->concurrency[2] = settings.stride;
    entry->concurrencyFetched = true;
}

void cSupervisorActor::RefreshStatistics(tSchedulerEntry* entry)
{
    const double now = llk::Seconds();
    // Reading the five registers one after another thus gives one consistent snapshot: fetched at
    // 10.0 s, a read at 10.2 s is served from the entry and one at 10.3 s asks again. The absolute
    // difference also refreshes when the clock has moved back by more than the limit.
    if (entry->statisticsFetched && std::abs(now - entry->statisticsTime) <= kStatisticsAge)
        return;
    llk::tSchedulerStatistics statistics;
    HelperOf(*entry)->GetSchedulerStatistics(&statistics);
    entry->statistics[0] = statistics.busy;
    entry->statistics[1] = statistics.idle;
    entry->statistics[2] = statistics.peakBusy;
    entry->statistics[3] = statistics.peakIdle;
    entry->statistics[4] = statistics.registered;
    entry->statisticsFetched = true;
    entry->statisticsTime = now;
}

uint32_t cSupervisorActor::ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length)
{
    switch (rangeStart) {
    case kElapsed: {
        // Taken anew on each call, so a client should read all 8 bytes in one access; two halves
        // would come from two different times.
        const double elapsed = llk::Seconds() - mClockBase;
        uint8_t bytes[sizeof elapsed];
        std::memcpy(bytes, &elapsed, sizeof bytes);
        CopyOut(bytes, sizeof bytes, offset, buffer, length);
        return 0;
    }
    case kReserved:
        CopyOut32(0, offset, buffer, length);
        return 0;
    case kSelector:
        CopyOut32(mSelected, offset, buffer, length);
        return 0;
    case kCount:
        CopyOut32(static_cast<uint32_t>(mEntries.size()), offset, buffer, length);
        return 0;
    case kPathBound:
        CopyOut32(mPathBound, offset, buffer, length);
        return 0;
    case kEventSelector:
    case kEventNotification:
        // The event registers take whole 4-byte accesses, unlike the other registers, which can be
        // read in parts.
        if (offset != 0 || length != 4)
            return kWrongAccess;
        CopyOut32(rangeStart == kEventSelector ? (mSelectedNotification == &mCameraDiscovery ? 1 : 0)
                                               : mSelectedNotification->Requested(),
                  0, buffer, length);
        return 0;
    default:
        break;
    }
    // The registers above answer without any transport layer; those below belong to the selected
    // one and fail with -6 when there is none.
    tSchedulerEntry* entry = SelectedEntry();
    if (rangeStart >= kConcurrencyMin && rangeStart <= kStride) {
        if (!entry)
            return kReadOnly;
        FetchConcurrency(entry);
        CopyOut32(entry->concurrency[(rangeStart - kConcurrencyMin) / 4], offset, buffer, length);
        return 0;
    }
    if (rangeStart >= kStatBusy && rangeStart <= kStatObjects) {
        if (!entry)
            return kReadOnly;
        RefreshStatistics(entry);
        // The register address gives the index: 0x12C is (0x12C - 0x124) / 4 = 2, the busy
        // maximum.
        CopyOut32(entry->statistics[(rangeStart - kStatBusy) / 4], offset, buffer, length);
        return 0;
    }
    return kReadOnly;
}

int32_t cSupervisorActor::WriteNotificationRegister(uint64_t rangeStart, uint64_t offset, const void* buffer,
                                                    uint64_t length)
{
    if (offset != 0 || length != 4)
        return kWrongAccess;
    // All four bytes are replaced, so the starting value 0 does not show.
    const uint32_t value = Patched(0, 0, buffer, 4);
    if (rangeStart == kEventSelector) {
        if (value > 1)
            return kNoSuchEntry;
        // From here on the notification register reads and writes the other event's level; neither
        // event's level changes by selecting it.
        mSelectedNotification = value == 1 ? &mCameraDiscovery : &mInterfaceDiscovery;
        Invalidate(kEventSelectorNode);
        return 0;
    }
    const uint32_t before = mSelectedNotification->Requested();
    const int32_t code = mSelectedNotification->SetRequested(value);
    // A level the notification does not know keeps its code 15; every other failure to switch is
    // reported as 7.
    if (code != 0)
        return code == kNoSuchEntry ? kNoSuchEntry : kSwitchFailed;
    // Compared with the earlier value, so writing the level already set does not invalidate the
    // node.
    if (mSelectedNotification->Requested() != before)
        Invalidate(kNotificationNode);
    return 0;
}

uint32_t cSupervisorActor::WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length)
{
    if (rangeStart == kEventSelector || rangeStart == kEventNotification)
        return static_cast<uint32_t>(WriteNotificationRegister(rangeStart, offset, buffer, length));
    if (rangeStart >= kConcurrencyMin && rangeStart <= kStride) {
        // Patched needs an offset of at most 3.
        if (offset > 3)
            return kBadOffset;
        tSchedulerEntry* entry = SelectedEntry();
        if (!entry)
            return kReadOnly;
        FetchConcurrency(entry);
        // The change is tried on a copy, so a refused write leaves the cached values alone.
        uint32_t wanted[3] = {entry->concurrency[0], entry->concurrency[1], entry->concurrency[2]};
        uint32_t& value = wanted[(rangeStart - kConcurrencyMin) / 4];
        value = Patched(value, offset, buffer, length);
        // The scheduler orders and clamps what it is given; a write it would not keep as written
        // (a minimum above the maximum, a maximum below the minimum) is refused, not reordered.
        const llk::tSchedulerSettings kept = ClampedConcurrency(wanted[0], wanted[1], wanted[2]);
        // To move from 2 and 8 to 10 and 16, write the maximum first; a minimum of 10 against the
        // maximum 8 is refused with -11. The stride is not compared: an adjusted stride is
        // accepted and shows in the values fetched below.
        if (kept.minimum != wanted[0] || kept.maximum != wanted[1])
            return kOutOfRange;
        HelperOf(*entry)->SetSchedulerConcurrency(wanted[0], wanted[1], wanted[2]);
        // The features read what the scheduler runs with.
        entry->concurrencyFetched = false;
        FetchConcurrency(entry);
        // All three are invalidated because the fetch has replaced all three values, not just the
        // written one.
        for (const char* node : kConcurrencyNodes)
            Invalidate(node);
        return 0;
    }
    if (rangeStart == kSelector) {
        if (offset > 3)
            return kBadOffset;
        // A partial write is judged by the whole resulting index. With no entries every index is
        // refused, 0 included.
        const uint32_t selected = Patched(mSelected, offset, buffer, length);
        if (selected >= mEntries.size())
            return kOutOfRange;
        mSelected = selected;
        Invalidate(kSelectorNode);
        return 0;
    }
    // Elapsed time, statistics, count and path bound all end here, as does any unlisted range.
    return kReadOnly;
}

int32_t cSupervisorActor::ReadPath(size_t length, void* buffer, size_t* done)
{
    const tSchedulerEntry* entry = SelectedEntry();
    if (!entry)
        return kNoSelection;
    const char* path = entry->system->RegistryId();
    const size_t size = (path ? std::strlen(path) : 0) + 1;
    // Set before the size check, so a call with a null buffer learns the size although it returns
    // 18. The size counts the NUL: a path of 3 characters needs 4, a missing path 1.
    if (done)
        *done = size;
    if (!buffer || length < size)
        return kBufferTooSmall;
    std::memcpy(buffer, path ? path : "", size);
    return 0;
}

int32_t cSupervisorActor::WritePath(size_t length, const void* data, size_t* done)
{
    if (!data)
        return kWrongAccess;
    const char* text = static_cast<const char*>(data);
    // The text must end inside the given length, which makes the strcmp below stay within the
    // data; bytes after the NUL are ignored.
    const void* end = std::memchr(text, '\0', length);
    if (!end)
        return LrxErrorInvalidValue;
    const size_t textLength = static_cast<size_t>(static_cast<const char*>(end) - text);
    // The bound counts the NUL, so a bound of 10 admits 9 characters.
    if (textLength >= mPathBound)
        return LrxErrorInvalidValue;
    // Selects by name instead of index. The first entry with an equal path wins, and without a
    // match the selection stays as it was.
    for (uint32_t i = 0; i < mEntries.size(); ++i) {
        const char* path = mEntries[i].system->RegistryId();
        if (!path || std::strcmp(path, text) != 0)
            continue;
        const bool changed = i != mSelected;
        mSelected = i;
        if (changed)
            Invalidate(kSelectorNode);
        if (done)
            *done = textLength + 1;
        return 0;
    }
    return LrxErrorInvalidValue;
}

} // namespace lrx
