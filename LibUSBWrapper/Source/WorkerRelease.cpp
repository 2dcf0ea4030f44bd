#include "WorkerRelease.h"

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {
// Static TLS: modules holding it are loaded with dlopen and closed again, and a closed module's
// dynamic TLS entry is what the leak checker misreads at exit.
[[gnu::tls_model("initial-exec")]] thread_local const void* t_workerOwner = nullptr;

class ReleaseThreads
{
public:
    // The module's own fork handlers (they go with its unload): a child has none of the parent's
    // release threads, and neither joins them nor waits for the lock one of them held.
    ReleaseThreads() { pthread_atfork(LockForFork, UnlockInParent, LeaveInChild); }

    ~ReleaseThreads()
    {
        std::vector<Entry> running;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            running.swap(m_threads);
        }
        for (Entry& entry : running)
            entry.thread.join();
    }

    void Start(const boost::function<void()>& release)
    {
        const boost::shared_ptr<std::atomic<bool>> ended = boost::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> guard(m_mutex);
        // Those at their end are joined now: the list holds only the releases still running.
        const auto first = std::partition(m_threads.begin(), m_threads.end(),
                                          [](const Entry& entry) { return !*entry.ended; });
        for (auto entry = first; entry != m_threads.end(); ++entry)
            entry->thread.join();
        m_threads.erase(first, m_threads.end());
        m_threads.push_back(Entry{boost::thread([release, ended] {
                                      release();
                                      *ended = true;
                                  }),
                                  ended});
    }

private:
    struct Entry
    {
        boost::thread thread;
        boost::shared_ptr<std::atomic<bool>> ended;
    };

    static void LockForFork();
    static void UnlockInParent();
    static void LeaveInChild();

    std::mutex m_mutex;
    std::vector<Entry> m_threads;
    // The parent's, left by a forked child: never joined (their threads are not there), nor
    // destroyed (a joinable thread's destructor ends the process).
    static std::vector<Entry>* s_parents;
};

std::vector<ReleaseThreads::Entry>* ReleaseThreads::s_parents = nullptr;

// Destroyed when the module is unloaded, while its code is still mapped.
ReleaseThreads g_releaseThreads;

void ReleaseThreads::LockForFork()
{
    g_releaseThreads.m_mutex.lock();
}

void ReleaseThreads::UnlockInParent()
{
    g_releaseThreads.m_mutex.unlock();
}

void ReleaseThreads::LeaveInChild()
{
    g_releaseThreads.m_mutex.unlock();
    std::vector<Entry>& threads = g_releaseThreads.m_threads;
    if (threads.empty())
        return;
    if (s_parents == nullptr)
        s_parents = new std::vector<Entry>;
    s_parents->insert(s_parents->end(), std::make_move_iterator(threads.begin()), std::make_move_iterator(threads.end()));
    threads.clear();
}
} // namespace

void MarkWorkerThread(const void* owner)
{
    t_workerOwner = owner;
}

bool IsWorkerThread(const void* owner)
{
    return owner != nullptr && t_workerOwner == owner;
}

void ReleaseOnOwnThread(const boost::function<void()>& release)
{
    g_releaseThreads.Start(release);
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
