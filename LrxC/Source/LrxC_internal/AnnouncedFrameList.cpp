#include "AnnouncedFrameList.h"

#include <algorithm>
#include <new>

namespace lrx {

namespace {

template <typename T> bool Listed(const std::vector<T>& list, T item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T> bool Unlist(std::vector<T>& list, T item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

AnnouncedFrameList& AnnouncedFrameList::Instance()
{
    static AnnouncedFrameList list;
    return list;
}

AnnouncedFrameList::AnnouncedFrameList()
{
    mFrames.reserve(3);
    mBuffers.reserve(3);
}

int32_t AnnouncedFrameList::Announce(const LrxFrame* frame)
{
    if (!frame)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    if (Listed(mFrames, frame) || (frame->buffer && Listed<const void*>(mBuffers, frame->buffer)))
        return 17;
    try {
        mFrames.push_back(frame);
        if (frame->buffer)
            mBuffers.push_back(frame->buffer);
    } catch (const std::bad_alloc&) {
        Unlist(mFrames, frame);
        return 2;
    }
    return 0;
}

int32_t AnnouncedFrameList::RecordBuffer(const LrxFrame* frame)
{
    if (!frame || !frame->buffer)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    if (!Listed(mFrames, frame) || Listed<const void*>(mBuffers, frame->buffer))
        return 5;
    try {
        mBuffers.push_back(frame->buffer);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

int32_t AnnouncedFrameList::Revoke(const LrxFrame* frame)
{
    if (!frame)
        return 12;
    std::lock_guard<std::mutex> guard(mMutex);
    if (!Unlist(mFrames, frame))
        return 5;
    if (frame->buffer && !Unlist<const void*>(mBuffers, frame->buffer))
        return 5;
    return 0;
}

} // namespace lrx
