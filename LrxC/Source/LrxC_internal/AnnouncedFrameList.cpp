/*
 * Keeps pairs of record and buffer address in a vector and refuses a second entry for either. A
 * record enters through Announce, gains its address through RecordBuffer if it came without one,
 * and leaves through Revoke, which matches the record pointer alone.
 */
#include "AnnouncedFrameList.h"

#include <algorithm>
#include <new>

namespace lrx {

AnnouncedFrameList& AnnouncedFrameList::Instance()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static AnnouncedFrameList* list = new AnnouncedFrameList;
    return *list;
}

AnnouncedFrameList::AnnouncedFrameList()
{
    // Only spares the first reallocations; the list grows past three.
    mFrames.reserve(3);
}

AnnouncedFrameList::tEntries::iterator AnnouncedFrameList::FindFrame(const LrxFrame* frame)
{
    return std::find_if(mFrames.begin(), mFrames.end(), [&](const tEntry& e) { return e.frame == frame; });
}

bool AnnouncedFrameList::BufferListed(const void* buffer) const
{
    return std::any_of(mFrames.begin(), mFrames.end(), [&](const tEntry& e) { return e.buffer == buffer; });
}

int32_t AnnouncedFrameList::Announce(const LrxFrame* frame)
{
    if (!frame)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    // A null buffer skips the address test, so several records without a buffer can be listed
    // together.
    if (FindFrame(frame) != mFrames.end() || (frame->buffer && BufferListed(frame->buffer)))
        return 17;
    // A failed growth leaves the vector unchanged and becomes a code instead of an exception.
    try {
        mFrames.push_back({frame, frame->buffer});
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

int32_t AnnouncedFrameList::RecordBuffer(const LrxFrame* frame)
{
    if (!frame || !frame->buffer)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    const auto entry = FindFrame(frame);
    // An address is set once: a second call for the same record gives 5.
    if (entry == mFrames.end() || entry->buffer || BufferListed(frame->buffer))
        return 5;
    entry->buffer = frame->buffer;
    return 0;
}

int32_t AnnouncedFrameList::Revoke(const LrxFrame* frame)
{
    if (!frame)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    const auto entry = FindFrame(frame);
    if (entry == mFrames.end())
        return 5;
    mFrames.erase(entry);
    return 0;
}

} // namespace lrx
