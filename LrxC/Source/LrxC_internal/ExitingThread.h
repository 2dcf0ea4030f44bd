// The process's exit as the library sees it: the thread that runs the exit-time stop, and the
// thread on which the process exits inside a callback of the library. From the start of the
// exit-time stop on a callback thread, its callback counts as returned: every wait for that
// callback ends, and its thread is never joined (it ends with the process). The exit-time stop
// itself, on any thread, waits for no callback: one may wait for what the exiting thread holds.
//
// Threads: any. One thread of a process runs exit.
#pragma once

#include <thread>

namespace lrx {

// Marks the calling thread as the exiting one.
void MarkExitingThread();
// Whether the thread is the one that runs the exit inside a callback.
bool IsExitingThread(std::thread::id thread);
// The calling thread runs the exit-time stop from now on, and the process's exit has begun: no
// invalidation callback or chunk access callback starts any more.
void BeginExitStop();
// Whether the calling thread runs the exit-time stop.
bool RunsExitStop();
// Whether the exit-time stop has begun.
bool ExitBegun();
// False on a callback thread and on the thread that runs the exit-time stop: neither waits for a
// callback.
bool MayWaitForCallbacks();

} // namespace lrx
