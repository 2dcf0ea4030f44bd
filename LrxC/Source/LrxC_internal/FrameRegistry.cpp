#include "FrameRegistry.h"

#include <new>

namespace lrx {

FrameRegistry& FrameRegistry::Instance()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static FrameRegistry* registry = new FrameRegistry;
    return *registry;
}

int32_t FrameRegistry::Insert(const LrxFrame* frame, LrxHandle stream)
{
    std::lock_guard<std::mutex> guard(mMutex);
    try {
        mStreams.emplace(frame, stream);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

void FrameRegistry::Remove(const LrxFrame* frame)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mStreams.erase(frame);
}

LrxHandle FrameRegistry::Find(const LrxFrame* frame)
{
    std::lock_guard<std::mutex> guard(mMutex);
    const auto found = mStreams.find(frame);
    return found == mStreams.end() ? 0 : found->second;
}

void FrameRegistry::Clear()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mStreams.clear();
}

} // namespace lrx
