/*
 * Keeps camera records in one vector, with the extended identifier as the key for storing and
 * closing. Update and UpdateOpened both go through Store, which overwrites the entry or appends
 * one; RemoveStale later drops the entries with the listed mark. The public operations take the
 * mutex themselves and it is not recursive, so none may call another while it holds the lock.
 */
#include "CameraInfoList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lrx {

namespace {

// A null text matches nothing, not even another null.
bool SameText(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

CameraInfoList& Cameras()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static CameraInfoList* list = new CameraInfoList;
    return *list;
}

// Takes no lock: the caller holds mMutex, and the pointer is good only until mEntries changes.
CameraInfoList::tEntry* CameraInfoList::FindExtended(const char* id)
{
    for (tEntry& entry : mEntries)
        if (SameText(entry.record.idExtended, id))
            return &entry;
    return nullptr;
}

bool CameraInfoList::FindById(const char* id, LrxCameraInfo* copy)
{
    std::lock_guard<std::mutex> guard(mMutex);
    const tEntry* found = FindExtended(id);
    // Runs only when no entry at all matched by extended identifier, so such a match at the end of
    // the list beats a camera identifier match at the front.
    for (size_t i = 0; !found && i < mEntries.size(); ++i)
        if (SameText(mEntries[i].record.idString, id))
            found = &mEntries[i];
    if (found && copy)
        *copy = found->record;
    return found != nullptr;
}

bool CameraInfoList::FindByIdLocked(const char* id, LrxCameraInfo* copy)
{
    std::lock_guard<std::mutex> guard(mMutex);
    const tEntry* found = FindExtended(id);
    if (found && copy)
        *copy = found->record;
    return found != nullptr;
}

int32_t CameraInfoList::Store(const LrxCameraInfo& record, bool opened)
{
    if (!record.idString || !record.idExtended)
        return 7;
    std::lock_guard<std::mutex> guard(mMutex);
    if (tEntry* entry = FindExtended(record.idExtended)) {
        entry->record = record;
        // The mark is cleared but not set here: a refresh that reports an open camera must not
        // make its entry removable.
        if (opened)
            entry->listed = false;
        return 0;
    }
    try {
        mEntries.push_back({record, !opened});
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

int32_t CameraInfoList::Update(const LrxCameraInfo& record)
{
    return Store(record, false);
}

int32_t CameraInfoList::UpdateOpened(const LrxCameraInfo& record)
{
    return Store(record, true);
}

int32_t CameraInfoList::MarkClosed(const char* extendedId)
{
    std::lock_guard<std::mutex> guard(mMutex);
    tEntry* entry = FindExtended(extendedId);
    if (!entry)
        return 5;
    // The entry can still be found, without these handles, until the next RemoveStale.
    entry->record.localDeviceHandle = 0;
    entry->record.streamHandles = nullptr;
    entry->record.streamCount = 0;
    entry->listed = true;
    return 0;
}

void CameraInfoList::RemoveStale()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(), [](const tEntry& e) { return e.listed; }),
                   mEntries.end());
}

uint32_t CameraInfoList::CopyOut(LrxCameraInfo* records, uint32_t length)
{
    std::lock_guard<std::mutex> guard(mMutex);
    const uint32_t count = static_cast<uint32_t>(mEntries.size());
    for (uint32_t i = 0; records && i < count && i < length; ++i)
        records[i] = mEntries[i].record;
    // The full count, also when fewer fit: with 5 entries and length 2, two records are copied and
    // 5 is answered.
    return count;
}

void CameraInfoList::Clear()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mEntries.clear();
}

uint32_t CameraInfoList::Count()
{
    std::lock_guard<std::mutex> guard(mMutex);
    return static_cast<uint32_t>(mEntries.size());
}

} // namespace lrx
