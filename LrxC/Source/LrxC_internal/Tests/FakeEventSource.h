// In-process fakes of a producer's event functions, and the bounded waits of the threaded tests.
#pragma once

#include "EventFunctions.h"
#include "GenTL.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace lrx::test {

// Upper limit of one WaitUntil. A condition that comes true ends the wait at once, so the full ten
// seconds pass only when it stays false.
constexpr auto kPatience = std::chrono::seconds(10);

// A condition that test threads wait for with a bound, instead of sleeping.
class cSignal
{
public:
    // The predicate runs with mLock held, so it may read the guarded state but must not lock
    // again. The result is its last value: false means it still did not hold after kPatience.
    template <class Predicate> bool WaitUntil(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, kPatience, predicate);
    }
    // The change is made under the lock and the waiters are told after its release, so a woken
    // thread does not run straight into a held mutex. The change must not call Update itself: the
    // mutex is not recursive.
    template <class Change> void Update(Change change)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            change();
        }
        mChanged.notify_all();
    }
    std::mutex& Lock() { return mLock; }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
};

// The producer's event functions, faked in-process. Handles are addresses inside `slots`.
class cFakeEvents
{
public:
    static cFakeEvents& Instance()
    {
        static cFakeEvents fake;
        return fake;
    }

    // Clearing the map destroys the entries that a running GetData refers to, so no thread may be
    // inside it here. Slots are handed out from the first again, so later handles equal earlier
    // ones.
    void Reset(uint64_t sizeMax = 64)
    {
        signal.Update([&] {
            events.clear();
            next = 0;
            refusedModule = nullptr;
            unregistered = 0;
            this->sizeMax = sizeMax;
        });
    }

    static tEventFunctions Functions()
    {
        tEventFunctions functions;
        functions.registerEvent = &RegisterEvent;
        functions.unregisterEvent = &UnregisterEvent;
        functions.getData = &GetData;
        functions.getInfo = &GetInfo;
        functions.kill = &Kill;
        functions.flush = &Flush;
        return functions;
    }

    // Queues the data without waking GetData, which waits on the other condition variable; Notify
    // must follow.
    void Fire(EVENT_HANDLE event, std::vector<uint8_t> data)
    {
        signal.Update([&] { events[event].queue.push_back(std::move(data)); });
    }
    // The count goes up before GetData starts to wait. Data fired in between is not lost, since
    // GetData looks at the queue before it sleeps.
    bool WaitForWaiter(EVENT_HANDLE event)
    {
        return signal.WaitUntil([&] { return events[event].waiting > 0; });
    }
    size_t LastOfferedSize(EVENT_HANDLE event)
    {
        std::lock_guard<std::mutex> guard(signal.Lock());
        return events[event].offered;
    }
    int Unregistered()
    {
        std::lock_guard<std::mutex> guard(signal.Lock());
        return unregistered;
    }
    // The initial value is null, so a null module is refused until another one is set here.
    void Refuse(void* module)
    {
        std::lock_guard<std::mutex> guard(signal.Lock());
        refusedModule = module;
    }

    cSignal signal;

private:
    struct tEvent
    {
        std::deque<std::vector<uint8_t>> queue;
        bool killed = false;
        int waiting = 0;
        size_t offered = 0;
    };

    static GC_ERROR RegisterEvent(EVENTSRC_HANDLE module, EVENT_TYPE, EVENT_HANDLE* event)
    {
        cFakeEvents& fake = Instance();
        std::lock_guard<std::mutex> guard(fake.signal.Lock());
        // Each registration uses up one of the 64 slots and none is given back, so the 65th since
        // a Reset is refused.
        if (module == fake.refusedModule || fake.next >= sizeof(fake.slots))
            return GC_ERR_NOT_IMPLEMENTED;
        *event = &fake.slots[fake.next++];
        fake.events[*event];
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR UnregisterEvent(EVENTSRC_HANDLE, EVENT_TYPE)
    {
        cFakeEvents& fake = Instance();
        std::lock_guard<std::mutex> guard(fake.signal.Lock());
        ++fake.unregistered;
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR GetInfo(EVENT_HANDLE, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
    {
        cFakeEvents& fake = Instance();
        std::lock_guard<std::mutex> guard(fake.signal.Lock());
        if (command != EVENT_SIZE_MAX || !size || *size < sizeof(size_t))
            return GC_ERR_INVALID_PARAMETER;
        const size_t value = fake.sizeMax;
        std::memcpy(buffer, &value, sizeof(value));
        *size = sizeof(value);
        *type = INFO_DATATYPE_SIZET;
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR GetData(EVENT_HANDLE event, void* buffer, size_t* size, uint64_t timeout)
    {
        cFakeEvents& fake = Instance();
        std::unique_lock<std::mutex> lock(fake.signal.Lock());
        tEvent& state = fake.events[event];
        state.offered = *size;
        ++state.waiting;
        // Update takes the same mutex, so it has to be released first. `state` stays valid
        // meanwhile, as map entries do not move when others are added.
        lock.unlock();
        fake.signal.Update([] {});
        lock.lock();
        const bool ready = fake.mDataOrKill.wait_for(lock, std::chrono::milliseconds(timeout),
                                                     [&] { return state.killed || !state.queue.empty(); });
        --state.waiting;
        // A kill goes before queued data and is used up by one call: after Kill with data queued,
        // the first GetData aborts and the next returns the data. A Kill with nobody waiting
        // aborts the next call.
        if (state.killed) {
            state.killed = false;
            return GC_ERR_ABORT;
        }
        if (!ready)
            return GC_ERR_TIMEOUT;
        // As GenTL has it: data that does not fit stays queued, and the size it needs goes out.
        if (state.queue.front().size() > *size) {
            *size = state.queue.front().size();
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        std::vector<uint8_t> data = std::move(state.queue.front());
        state.queue.pop_front();
        std::memcpy(buffer, data.data(), data.size());
        *size = data.size();
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR Flush(EVENT_HANDLE event)
    {
        cFakeEvents& fake = Instance();
        std::lock_guard<std::mutex> guard(fake.signal.Lock());
        fake.events[event].queue.clear();
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR Kill(EVENT_HANDLE event)
    {
        cFakeEvents& fake = Instance();
        {
            std::lock_guard<std::mutex> guard(fake.signal.Lock());
            fake.events[event].killed = true;
        }
        // Waiters of all events share this condition variable, so all are woken and each checks
        // its own entry.
        fake.mDataOrKill.notify_all();
        return GC_ERR_SUCCESS;
    }

public:
    // Wakes waiters in GetData after Fire.
    void Notify() { mDataOrKill.notify_all(); }

private:
    std::condition_variable mDataOrKill;
    std::map<EVENT_HANDLE, tEvent> events;
    char slots[64] = {};
    size_t next = 0;
    void* refusedModule = nullptr;
    int unregistered = 0;
    uint64_t sizeMax = 64;
};

// Queues and wakes in one step, as tests need it for a thread already blocked in GetData.
inline void Fire(EVENT_HANDLE event, std::vector<uint8_t> data)
{
    cFakeEvents::Instance().Fire(event, std::move(data));
    cFakeEvents::Instance().Notify();
}

} // namespace lrx::test
