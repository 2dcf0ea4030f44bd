// Fixtures of the actor and event tests: a host on a real scheduler, a fake producer event source,
// a module actor and proxy that record what they are given, and bounded waits.
#pragma once

#include "Actor.h"
#include "EventListener.h"
#include "GenTL.h"
#include "Proxy.h"
#include "llk/ActiveScheduler.h"
#include "llk/Data.h"
#include "llk/Dictionary.h"
#include "llk/Request.h"
#include "llk/TaggedPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lrx::test {

constexpr auto kPatience = std::chrono::seconds(10);

// A condition that test threads wait for with a bound, instead of sleeping.
class cSignal
{
public:
    template <class Predicate> bool WaitUntil(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, kPatience, predicate);
    }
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
        return functions;
    }

    void Fire(EVENT_HANDLE event, std::vector<uint8_t> data)
    {
        signal.Update([&] { events[event].queue.push_back(std::move(data)); });
    }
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
        lock.unlock();
        fake.signal.Update([] {});
        lock.lock();
        const bool ready = fake.mDataOrKill.wait_for(lock, std::chrono::milliseconds(timeout),
                                                     [&] { return state.killed || !state.queue.empty(); });
        --state.waiting;
        if (state.killed) {
            state.killed = false;
            return GC_ERR_ABORT;
        }
        if (!ready)
            return GC_ERR_TIMEOUT;
        std::vector<uint8_t> data = std::move(state.queue.front());
        state.queue.pop_front();
        const size_t copied = std::min(*size, data.size());
        std::memcpy(buffer, data.data(), copied);
        *size = copied;
        return GC_ERR_SUCCESS;
    }
    static GC_ERROR Kill(EVENT_HANDLE event)
    {
        cFakeEvents& fake = Instance();
        {
            std::lock_guard<std::mutex> guard(fake.signal.Lock());
            fake.events[event].killed = true;
        }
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

inline void Fire(EVENT_HANDLE event, std::vector<uint8_t> data)
{
    cFakeEvents::Instance().Fire(event, std::move(data));
    cFakeEvents::Instance().Notify();
}

// The producer side an actor reaches: a real scheduler, the library's pools and, when given, a
// real event listener on the fake events.
class cTestHost : public pActorHost
{
public:
    static cTestHost* New(bool withListener)
    {
        return llk::tFactory::Make<cTestHost>([&](cTestHost* host) {
            llk::tSchedulerSettings settings;
            settings.minimum = 2;
            settings.maximum = 4;
            host->scheduler = llk::Retained(llk::cActiveScheduler::New(settings, nullptr, nullptr));
            host->pools = llk::Retained(llk::cTaggedPool::New());
            host->functions = cFakeEvents::Functions();
            if (withListener)
                host->listener = llk::Retained(cEventListener::Create(host->scheduler, host->functions));
            return host->scheduler && host->pools && (!withListener || host->listener) ? llk::kOK : llk::kNoMemory;
        });
    }
    ~cTestHost() override
    {
        llk::ReleaseField(listener);
        if (scheduler)
            scheduler->Stop();
        llk::ReleaseField(scheduler);
        llk::ReleaseField(pools);
    }

    uint32_t PostActivity(llk::pActiveObject* actor, const llk::tActivity& activity, llk::pObject* argument,
                          uint8_t priority) override
    {
        return scheduler->Post(actor, activity, argument, priority);
    }
    llk::pObject* TakeFromPool(const char* tag) override
    {
        std::lock_guard<std::mutex> guard(poolLock);
        return pools->Take(tag);
    }
    void GiveToPool(const char* tag, llk::pObject* object) override
    {
        std::lock_guard<std::mutex> guard(poolLock);
        pools->Give(tag, object);
    }
    uint32_t PoolCount(const char* tag)
    {
        std::lock_guard<std::mutex> guard(poolLock);
        return pools->Count(tag);
    }
    const tEventFunctions& EventFunctions() override { return functions; }
    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event) override
    {
        ++added;
        const uint32_t answer = addEventAnswer.load();
        if (answer != llk::kOK)
            return answer;
        return listener ? listener->AddEvent(actor, tag, event) : llk::kOK;
    }
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) override
    {
        ++removed;
        return listener ? listener->RemoveEvent(actor, &tag) : llk::kOK;
    }
    void ReleaseEventData(llk::cData* block) override
    {
        ++releasedBlocks;
        if (listener)
            listener->ReleaseEventData(block);
    }

    llk::cActiveScheduler* scheduler = nullptr;
    cEventListener* listener = nullptr;
    tEventFunctions functions;
    std::atomic<uint32_t> addEventAnswer{llk::kOK};
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    std::atomic<int> releasedBlocks{0};

protected:
    cTestHost() = default;
    friend struct llk::tFactory;

private:
    std::mutex poolLock; // protects: pools
    llk::cTaggedPool* pools = nullptr;
};

// An operation served through generic requests that may have to wait for the blocking run.
class cTestActorInterface
{
public:
    virtual ~cTestActorInterface() = default;
    virtual std::pair<int32_t, bool> AfterBlockingRun(int32_t answer) = 0;
    virtual int32_t Gate(int32_t answer) = 0;
};

class cTestActor : public EnableableActor, public cTestActorInterface
{
public:
    static cTestActor* New(pActorHost* host)
    {
        return llk::tFactory::Make<cTestActor>([&](cTestActor* actor) { return actor->InitQueues(nullptr, host); });
    }
    uint32_t ClassCode() const override { return 0x2000000B; }
    const char* ClassName() const override { return "DeviceActor"; }

    bool CanEnable(llk::cRequest*) override { return canEnable.load(); }
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override
    {
        signal.Update([&] { events.emplace_back(tag, std::vector<uint8_t>(data, data + size)); });
    }
    void NotifyInvalidated(const char*, bool) override {}
    int32_t RegisterInvalidationCallback(const char* name, LrxInvalidationCallback, void*) override
    {
        signal.Update([&] { servedOn = std::this_thread::get_id(); });
        return std::strcmp(name, "Refused") == 0 ? -7 : 0;
    }
    int32_t UnregisterInvalidationCallback(const char*, LrxInvalidationCallback) override { return 0; }
    bool OnMessage(llk::cMessage* message) override
    {
        const bool consumed = message->Type() != kRefusedMessage || acceptAll.load();
        if (consumed)
            signal.Update([&] { messages.push_back(message->Type()); });
        return consumed;
    }

    std::pair<int32_t, bool> AfterBlockingRun(int32_t answer) override
    {
        signal.Update([&] { ++blockedCalls; });
        return {answer, !NoBlockingRun()};
    }
    // Holds the worker until the test opens the gate.
    int32_t Gate(int32_t answer) override
    {
        signal.Update([&] { inGate = true; });
        signal.WaitUntil([&] { return gateOpen; });
        return answer;
    }
    void BlockUntilFunctionDone(llk::cFunction* function) { SetPendingBlockingRun(function); }

    static constexpr int32_t kRefusedMessage = 99;
    std::atomic<bool> canEnable{true};
    std::atomic<bool> acceptAll{false};
    cSignal signal;
    // Guarded by signal's lock.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> events;
    std::vector<int32_t> messages;
    std::thread::id servedOn;
    int blockedCalls = 0;
    bool inGate = false;
    bool gateOpen = false;

protected:
    cTestActor() = default;
    friend struct llk::tFactory;
};

class cTestProxy : public EnableableProxy
{
public:
    static cTestProxy* New(pActorHost* host, pActor* actor)
    {
        return llk::tFactory::Make<cTestProxy>([&](cTestProxy* proxy) {
            proxy->mActor = llk::Retained(actor);
            return proxy->Setup(nullptr, nullptr, host);
        });
    }
    ~cTestProxy() override { llk::ReleaseField(mActor); }
    pActor* Actor() const override { return mActor; }

protected:
    cTestProxy() = default;
    friend struct llk::tFactory;

private:
    pActor* mActor = nullptr;
};

} // namespace lrx::test
