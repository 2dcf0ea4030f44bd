/*
 * Runs a thread's wait loop over a set of signalers that may change meanwhile. Connect and
 * Disconnect edit the set under the mutex and raise changed_; the loop copies the set into its own
 * table at the start of a pass, waits with epoll or else poll, and calls Dispatch with the mutex
 * released. The timeout, the stop flag and set changes are read between waits, so setting them
 * does not end a wait in progress. A stop or a non-zero Dispatch ends the loop, and the last
 * result goes through OnStop.
 */
#include "Multiplexer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <llk/AutoreleasePool.h>
#include <llk/Console.h>
#include <iterator>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace llk::gige {

int32_t pMultiplexer::Connect(pSignaler* signaler)
{
    if (!signaler)
        return 2;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Searched before the limit is checked, so connecting a member of a full set again still
    // answers 0 and causes no rebuild.
    for (auto& s : set_)
        if (s.get() == signaler)
            return 0;
    if (set_.size() >= kMaxSignalers) {
        llk::LogTrace("pMultiplexer - Too many signalers connected!");
        return 2;
    }
    set_.push_back(Ref<pSignaler>::Share(signaler));
    changed_ = true;
    return 0;
}

int32_t pMultiplexer::Disconnect(pSignaler* signaler)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it =
        std::find_if(set_.begin(), set_.end(), [&](const Ref<pSignaler>& s) { return s.get() == signaler; });
    if (it != set_.end()) {
        // Drops the set's reference only. The loop holds its own until it rebuilds the table, so a
        // signaler disconnected during a pass may still be dispatched in it.
        set_.erase(it);
        changed_ = true;
    }
    return 0;
}

void pMultiplexer::SetTimeout(uint32_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // 0 means a wait without limit. The loop copies the value at the start of a pass, so a wait
    // already running keeps its old limit.
    timeout_ = ms;
}

uint32_t pMultiplexer::Timeout()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return timeout_;
}

uint32_t pMultiplexer::Start()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Cleared before the thread exists: a flag left from an earlier stop would end the new
        // loop after its first pass.
        stopFlag_ = false;
    }
    return llk::pThread::Start();
}

namespace {

// The wait set as an epoll instance: one registration per change of the set
// instead of per wait. Entries are known by their table index.
class cWaitSet
{
public:
    ~cWaitSet() { Close(); }
    // False when some descriptor cannot be watched this way.
    bool Build(const int* descriptors, size_t count)
    {
        Close();
        fd_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd_ < 0)
            return false;
        for (size_t i = 0; i < count; ++i) {
            if (descriptors[i] < 0)
                continue; // as poll does: never ready
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            // Refused, for example, for a regular file or a descriptor added twice. Closing the
            // instance makes Ready answer false.
            if (::epoll_ctl(fd_, EPOLL_CTL_ADD, descriptors[i], &e) != 0) {
                Close();
                return false;
            }
        }
        return true;
    }
    bool Ready() const { return fd_ >= 0; }
    // poll's answer: ready count, 0 on time-out, -1 on failure; revents per entry.
    int Wait(pollfd* fds, size_t count, int timeoutMs)
    {
        // Room for a full set, so one call can report every ready signaler.
        epoll_event events[pMultiplexer::kMaxSignalers];
        const int n = ::epoll_wait(fd_, events, int(std::size(events)), timeoutMs);
        if (n <= 0)
            return n;
        int ready = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t index = events[i].data.u64;
            if (index >= count)
                continue;
            // Written at the entry's own index: if epoll reports entries 5 and 2 in that order,
            // the caller still meets 2 first. Entries not reported are left untouched, so the
            // caller must clear revents before each wait.
            fds[index].revents = short(events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP));
            ++ready;
        }
        return ready;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace

uint32_t pMultiplexer::Run()
{
    llk::cAutoreleasePool pool;
    int32_t result = OnStart();
    // The loop is skipped, but OnStop still runs and receives OnStart's code.
    if (result != 0)
        return uint32_t(OnStop(result));

    std::vector<Entry> table;
    std::vector<Ref<pSignaler>> held; // keeps the table's signalers alive during a pass
    std::vector<pollfd> fds;
    std::vector<int> descriptors;
    cWaitSet waitSet;
    for (;;) {
        uint32_t timeout;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (changed_) {
                table.clear();
                held = set_;
                // Descriptor, tag and kind are read here only, so a later change to them goes
                // unnoticed until the set changes.
                for (auto& s : set_)
                    table.push_back({s.get(), s->Descriptor(), s->Tag(), s->Kind()});
                changed_ = false;
                descriptors.clear();
                for (const Entry& e : table)
                    descriptors.push_back(e.descriptor);
                // A descriptor epoll refuses leaves the whole set to poll.
                waitSet.Build(descriptors.data(), descriptors.size());
            }
            timeout = timeout_;
        }
        fds.resize(table.size());
        for (size_t i = 0; i < table.size(); ++i)
            fds[i] = {table[i].descriptor, POLLIN, 0};
        // Entries are dispatched in table order whichever way the wait went.

        // An interrupted wait goes on with the time left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        int ready;
        for (;;) {
            int wait = -1;
            if (timeout != 0) {
                // With a timeout of 500, an interruption after 200 ms leads to a new wait of about
                // 300. Past the deadline the wait is 0, a last look without blocking.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = left.count() > 0 ? int(left.count()) : 0;
            }
            ready = waitSet.Ready() ? waitSet.Wait(fds.data(), fds.size(), wait)
                                    : ::poll(fds.data(), fds.size(), wait);
            if (ready >= 0 || errno != EINTR)
                break;
        }

        result = 0;
        if (ready > 0) {
            // A non-zero result stops the pass and leaves later ready entries unacknowledged.
            for (size_t i = 0; i < table.size() && result == 0; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                    continue;
                // Comes before the dispatch, because acknowledging afterwards could wipe out a
                // signal raised while the handler runs.
                table[i].signaler->Acknowledge();
                result = Dispatch(0, table[i].tag, table[i].kind);
            }
        } else if (ready == 0) {
            result = Dispatch(6, 0, 1);
        } else {
            result = Dispatch(1, 0, 1);
        }

        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // Looked at only after a wait has ended, so whoever sets the flag must also see that
            // the wait ends, through a signaler or the timeout.
            if (stopFlag_)
                break;
        }
        // Emptied on each pass that goes on; otherwise objects autoreleased during Dispatch would
        // pile up until the thread ends.
        pool.Drain();
        if (result != 0)
            break;
    }
    return uint32_t(OnStop(result));
}

} // namespace llk::gige
