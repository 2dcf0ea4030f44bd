#include "Notifier.h"

namespace KPX {
namespace LrxAPI {

namespace {

// The notifier whose thread this is, for as long as the thread runs: a thread that Stop is
// joining is still the notification thread, and must still be refused what would wait for Stop.
thread_local const Notifier* t_Running = nullptr;

} // namespace

Notifier::~Notifier()
{
    Stop();
}

void Notifier::Start()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bRunning || m_bExited)
        return;
    m_bRunning = true;
    m_bEnded = false;
    m_bLeft = false;
    m_Thread = std::thread(&Notifier::Run, this);
}

void Notifier::Stop()
{
    std::deque<Job> dropped;
    std::thread thread;
    bool left = OnThread();
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_bRunning)
            return;
        m_bRunning = false;
        dropped.swap(m_Jobs);
        thread.swap(m_Thread);
        m_Changed.notify_all();
        // A job that runs the process's exit never returns, nor does its thread: it is left.
        if (!left)
            m_Changed.wait(lock, [&] { return m_bEnded || m_bLeft; });
        left = left || m_bLeft;
    }
    if (thread.joinable()) {
        if (left)
            thread.detach();
        else
            thread.join();
    }
    // The jobs hold observer references; release them outside the lock.
    dropped.clear();
}

void Notifier::Post(const void* observer, const void* subject, std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bRunning)
            return;
        m_Jobs.push_back(Job{observer, subject, std::move(job)});
    }
    m_Changed.notify_all();
}

bool Notifier::Matches(const void* a, const void* b, const void* observer, const void* subject)
{
    return (!observer || a == observer) && (!subject || b == subject);
}

bool Notifier::Cancel(const void* observer, const void* subject)
{
    std::deque<Job> dropped;
    bool ended = true;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (auto it = m_Jobs.begin(); it != m_Jobs.end();) {
            if (Matches(it->observer, it->subject, observer, subject)) {
                dropped.push_back(std::move(*it));
                it = m_Jobs.erase(it);
            } else {
                ++it;
            }
        }
        if (!OnThread()) {
            const auto matchingRuns = [&] {
                return m_bBusy && Matches(m_RunningObserver, m_RunningSubject, observer, subject);
            };
            m_Changed.wait(lock, [&] { return m_bExited || !matchingRuns(); });
            ended = !matchingRuns();
        }
    }
    dropped.clear();
    return ended;
}

bool Notifier::OnThread() const
{
    return t_Running == this;
}

void Notifier::LeaveJobOnThisThread()
{
    if (!OnThread())
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bLeft = true;
    m_bBusy = false;
    m_RunningObserver = nullptr;
    m_RunningSubject = nullptr;
    m_Changed.notify_all();
}

void Notifier::EndAtExit()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bExited = true;
        m_bRunning = false;
        thread.swap(m_Thread);
    }
    m_Changed.notify_all();
    if (thread.joinable())
        thread.detach();
}

void Notifier::Run()
{
    t_Running = this;
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [&] { return !m_bRunning || !m_Jobs.empty(); });
        if (!m_bRunning) {
            t_Running = nullptr;
            m_bEnded = true;
            m_Changed.notify_all();
            return;
        }
        Job job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        m_bBusy = true;
        m_RunningObserver = job.observer;
        m_RunningSubject = job.subject;
        lock.unlock();
        try {
            job.run();
        } catch (...) {
            // An observer's exception must not end the notification thread.
        }
        // The job's references go before the observer is reported idle, so that a
        // waiting unregistration may release the observer itself.
        job.run = nullptr;
        lock.lock();
        m_bBusy = false;
        m_RunningObserver = nullptr;
        m_RunningSubject = nullptr;
        m_Changed.notify_all();
    }
}

} // namespace LrxAPI
} // namespace KPX
