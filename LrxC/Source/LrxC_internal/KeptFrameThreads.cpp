#include "KeptFrameThreads.h"

#include "ExitingThread.h"
#include "llk/Runtime.h"

#include <new>
#include <utility>

namespace lrx {

KeptFrameThreads& KeptFrameThreads::Instance()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static KeptFrameThreads* kept = new KeptFrameThreads;
    return *kept;
}

KeptFrameThreads::~KeptFrameThreads()
{
    DetachAll();
}

void KeptFrameThreads::DetachAll()
{
    // A forked child has only its own thread, and the lock may be held by one it does not have.
    std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
    if (!llk::InheritedByForkedChild())
        guard.lock();
    for (auto& kept : mThreads)
        if (kept.first.joinable())
            kept.first.detach();
    mThreads.clear();
}

void KeptFrameThreads::Keep(std::thread thread, std::shared_future<void> ended)
{
    // After the exit-time stop no stop joins it: it ends with the process.
    if (ExitBegun()) {
        thread.detach();
        return;
    }
    std::lock_guard<std::mutex> guard(mMutex);
    try {
        mThreads.emplace_back(std::move(thread), std::move(ended));
    } catch (const std::bad_alloc&) {
        thread.detach();
    }
}

void KeptFrameThreads::JoinAll()
{
    for (;;) {
        std::pair<std::thread, std::shared_future<void>> kept;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            if (mThreads.empty())
                return;
            kept = std::move(mThreads.back());
            mThreads.pop_back();
        }
        std::thread& thread = kept.first;
        // The callback may call exit meanwhile: its signal then comes, its thread's end never.
        if (thread.get_id() != std::this_thread::get_id() && kept.second.valid())
            kept.second.wait();
        if (thread.get_id() == std::this_thread::get_id() || IsExitingThread(thread.get_id()))
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

} // namespace lrx
