#include "ExitingThread.h"

#include <atomic>

namespace lrx {

namespace {

// Never destroyed: read by threads still running while the process ends.
std::atomic<std::thread::id> gExiting{};

} // namespace

void MarkExitingThread()
{
    gExiting.store(std::this_thread::get_id());
}

bool IsExitingThread(std::thread::id thread)
{
    return thread != std::thread::id() && gExiting.load() == thread;
}

bool ProcessExitsInCallback()
{
    return gExiting.load() != std::thread::id();
}

} // namespace lrx
