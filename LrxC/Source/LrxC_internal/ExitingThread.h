// The thread on which the process exits inside a callback of the library. From the start of the
// exit-time stop on it, its callback counts as returned: every wait for that callback ends, and
// its thread is never joined (it ends with the process).
//
// Threads: any. One thread of a process runs exit.
#pragma once

#include <thread>

namespace lrx {

// Marks the calling thread as the exiting one.
void MarkExitingThread();
// Whether the thread is the one that runs the exit inside a callback.
bool IsExitingThread(std::thread::id thread);
// Whether the process is ending inside a callback of the library.
bool ProcessExitsInCallback();

} // namespace lrx
