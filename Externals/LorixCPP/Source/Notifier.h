// The API's notification thread: runs observer calls one at a time, in the
// order they were posted. Each job carries a tag (observer, subject) so that an
// unregistration can drop the queued calls of its observer and wait for a
// running one. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace KPX {
namespace LrxAPI {

class Notifier
{
public:
    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void Start();
    // Drops the queued jobs and joins the thread; not from the thread itself. A thread whose
    // job called exit is not waited for: it is left to the process's end.
    void Stop();
    // Jobs posted while stopped are dropped.
    void Post(const void* observer, const void* subject, std::function<void()> job);
    // Drops queued jobs whose tag matches (a null part matches anything) and, unless
    // called on the notification thread, waits until no matching job runs. False when the
    // process's exit ended the notifier while a matching job ran: that job may still run.
    bool Cancel(const void* observer, const void* subject);
    // Whether the caller is the notification thread, also while Stop joins it.
    bool OnThread() const;
    // On the notification thread once its job runs the process's exit (the job never returns):
    // the job counts as finished for every wait, and no other job runs. Nothing elsewhere.
    void LeaveJobOnThisThread();
    // At the process's exit: no job runs after the one that runs, which is not waited for (it may
    // wait for what the exiting thread holds); the thread is left to end after it, and no Cancel
    // waits any more. The jobs queued stay unrun, their observers unreleased.
    void EndAtExit();

private:
    struct Job
    {
        const void* observer;
        const void* subject;
        std::function<void()> run;
    };
    static bool Matches(const void* a, const void* b, const void* observer, const void* subject);
    void Run();

    mutable std::mutex m_Mutex;  // protects: everything below
    std::condition_variable m_Changed;
    std::deque<Job> m_Jobs;
    std::thread m_Thread;
    bool m_bRunning = false;
    bool m_bBusy = false;
    bool m_bEnded = false; // the thread's loop has returned
    bool m_bLeft = false;  // the job in hand runs the process's exit
    bool m_bExited = false; // the process's exit has ended the notifier
    const void* m_RunningObserver = nullptr;
    const void* m_RunningSubject = nullptr;
};

} // namespace LrxAPI
} // namespace KPX
