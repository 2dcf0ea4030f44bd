// lrx::KeptFrameThreads: the frame-callback threads of streams that ended on a callback thread
// (the stream's own or another camera's) while a callback ran on them. Such a thread cannot be
// joined there: it ends by itself once its callback has returned. The library's stop and its
// unload join it, so that no code of the library runs on it after them; a thread whose callback runs the process's exit is left to it. One instance for the
// process, made when the library loads.
//
// Threads: any; Keep and the taking of each thread hold the instance's mutex, a join does not.
#pragma once

#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lrx {

class KeptFrameThreads
{
public:
    static KeptFrameThreads& Instance();

    ~KeptFrameThreads();

    // Takes the thread over with the signal it gives when its callback is over (its end, or the
    // exit inside that callback); without memory it is detached, and ends unjoined.
    void Keep(std::thread thread, std::shared_future<void> ended);
    // Joins every kept thread, also those kept meanwhile, each without a limit: its stream is gone,
    // so no callback starts there any more, and the one that runs returns. Never on a callback
    // thread, which the waited-for callback may itself be waiting for. The calling thread, should
    // it be kept, and one whose callback runs the process's exit are left to end by themselves.
    void JoinAll();
    // At the process's end after the exit-time stop, which joins none: every kept thread is left
    // to end with the process, detached.
    void DetachAll();

private:
    std::mutex mMutex; // protects: mThreads
    std::vector<std::pair<std::thread, std::shared_future<void>>> mThreads;
};

} // namespace lrx
