// Base of every thread the kit runs.
#pragma once

#include "llk/Event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace llk {

// A subclass supplies the body (Run) and, when it can be asked to finish, RequestStop.
// The body runs inside an autorelease pool of the thread's own.
// Start, Stop and Join are called by the owning thread; the body runs on the new thread.
// A started thread keeps its object alive until the body has returned. An object destroyed on
// its own thread detaches the thread instead of joining itself; otherwise destruction joins, so
// the body must have been asked to end first. The owner's context word (pObject::Context) is free
// for the owner. Priority levels 0..6 map onto SCHED_FIFO only when the process runs as root.
// A thread that calls exit never returns to its body: once it says so (ExitsOnThisThread), a join
// of it answers at once instead of waiting for it, and its object stays alive, held by the body.
class pThread : public pObject
{
public:
    // Creates the private record and the end event: 0, or 2.
    uint32_t Init() override;
    ~pThread() override;

    // Starts the thread: 0 (also when a thread exists already), 2 when it cannot be created.
    virtual uint32_t Start();
    // Asks the body to end; the base answers 8 (not supported).
    virtual uint32_t RequestStop(uint32_t timeout);
    // Waits for the body to end (ms, 0 = no limit), then joins: 0; 6 when the time runs out
    // (the thread stays joinable); 4 when called on the thread itself or on one that runs the
    // process's exit (also when it begins to while the join waits).
    virtual uint32_t Join(uint32_t timeout);
    // The body; the base returns 0.
    virtual uint32_t Run();
    // On the thread itself once it runs the process's exit: what waits for its work in hand
    // stops waiting. The base does nothing.
    virtual void Exiting() {}

    // RequestStop, then Join with the same timeout; a refused request is returned unjoined.
    uint32_t Stop(uint32_t timeout);
    // True while a thread exists and can be signalled.
    bool IsAlive();
    // True once the body of the last start has returned: a join then waits only for the thread's
    // exit. Does not wait.
    bool HasEnded();
    // The calling thread, when the kit started it, runs the process's exit from now on: every join
    // of it ends (see Join) and the subclass's Exiting runs here. Nothing for other threads.
    static void ExitsOnThisThread();
    bool IsExiting() const { return mExiting.load(); }
    // Level 0..6 onto SCHED_FIFO; 0 without change when no thread exists or not root;
    // 1 when the system refuses; 12 for a level above 6.
    uint32_t SetPriority(uint32_t level);
    // The level of the thread's current priority: 0, or 1 when no thread exists or the query fails.
    uint32_t GetPriority(uint32_t* level);
    // The thread identifier, 0 when none.
    pthread_t Handle();
    // The value the body returned.
    uint32_t RunResult();
    // The thread object of the calling thread when it was started here, else null.
    static pThread* Current();

    // The level-to-priority mapping and back for a SCHED_FIFO range [lowest, highest].
    static int PriorityForLevel(uint32_t level, int lowest, int highest);
    static uint32_t LevelForPriority(int priority, int lowest, int highest);

protected:
    // Cleared by every start; free for subclasses.
    uint8_t mFlagA = 0;
    uint8_t mFlagB = 0;

private:
    static void* ThreadMain(void* argument);

    std::mutex mStateLock; // protects: mThread
    pthread_t mThread = 0;
    std::atomic<uint32_t> mRunResult{0};
    std::atomic<bool> mExiting{false};
    cEvent* mEnded = nullptr;
};

} // namespace llk
