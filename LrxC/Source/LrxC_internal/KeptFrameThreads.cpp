#include "KeptFrameThreads.h"

#include "ExitingThread.h"

#include <new>
#include <utility>

namespace lrx {

KeptFrameThreads& KeptFrameThreads::Instance()
{
    static KeptFrameThreads kept;
    return kept;
}

KeptFrameThreads::~KeptFrameThreads()
{
    std::lock_guard<std::mutex> guard(mMutex);
    for (std::thread& thread : mThreads)
        if (thread.joinable())
            thread.detach();
}

void KeptFrameThreads::Keep(std::thread thread)
{
    std::lock_guard<std::mutex> guard(mMutex);
    try {
        mThreads.push_back(std::move(thread));
    } catch (const std::bad_alloc&) {
        thread.detach();
    }
}

void KeptFrameThreads::JoinAll()
{
    for (;;) {
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            if (mThreads.empty())
                return;
            thread = std::move(mThreads.back());
            mThreads.pop_back();
        }
        // A thread whose callback runs the process's exit never ends: it is left to the exit.
        if (thread.get_id() == std::this_thread::get_id() || IsExitingThread(thread.get_id()))
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

} // namespace lrx
