#include "ExitingThread.h"

#include "CallbackMarker.h"

#include <atomic>

namespace lrx {

namespace {

// Never destroyed: read by threads still running while the process ends.
std::atomic<std::thread::id> gExiting{};
std::atomic<bool> gExitBegun{false};
thread_local bool tRunsExitStop = false;

} // namespace

void MarkExitingThread()
{
    gExiting.store(std::this_thread::get_id());
}

bool IsExitingThread(std::thread::id thread)
{
    return thread != std::thread::id() && gExiting.load() == thread;
}

void BeginExitStop()
{
    tRunsExitStop = true;
    gExitBegun.store(true);
}

bool RunsExitStop()
{
    return tRunsExitStop;
}

bool ExitBegun()
{
    return gExitBegun.load();
}

bool MayWaitForCallbacks()
{
    return !tRunsExitStop && !OnCallbackThread();
}

} // namespace lrx
