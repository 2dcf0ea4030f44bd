// Fixtures of the actor and event tests: a host on a real scheduler, and a module actor and proxy
// that record what they are given.
#pragma once

#include "Actor.h"
#include "EventListener.h"
#include "FakeEventSource.h"
#include "Proxy.h"
#include "llk/ActiveOffloader.h"
#include "llk/ActiveScheduler.h"
#include "llk/ActiveTicker.h"
#include "llk/Data.h"
#include "llk/Dictionary.h"
#include "llk/Request.h"
#include "llk/TaggedPool.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lrx::test {

// The producer side an actor reaches: a real scheduler, the library's pools and, when given, a
// real event listener on the fake events.
class cTestHost : public pActorHost
{
public:
    // The scheduler comes first because the listener is created on it. A missing scheduler or pool
    // set gives kNoMemory; a missing listener does so only when one was asked for.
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
    // The order matters: ticker, offloader and listener were made on the scheduler and go before
    // it stops. The pools go last, as activities on the scheduler's threads give objects back to
    // them.
    ~cTestHost() override
    {
        llk::ReleaseField(ticker);
        llk::ReleaseField(offloader);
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
        {
            std::lock_guard<std::mutex> guard(poolLock);
            pools->Give(tag, object);
        }
        // Notified after the lock is released, so that a woken waiter does not run straight into
        // it.
        poolGiven.notify_all();
    }
    uint32_t PoolCount(const char* tag)
    {
        std::lock_guard<std::mutex> guard(poolLock);
        return pools->Count(tag);
    }
    // The actor gives a spare back after the work that a test can see has finished.
    bool WaitForPoolCount(const char* tag, uint32_t count)
    {
        std::unique_lock<std::mutex> guard(poolLock);
        // Waits for exactly this count: a pool that already holds 2 does not satisfy a wait for 1
        // and ends in false after kPatience.
        return poolGiven.wait_for(guard, kPatience, [&] { return pools->Count(tag) == count; });
    }
    const tEventFunctions& EventFunctions() override { return functions; }
    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event) override
    {
        // Counts attempts, refused ones included. A test that sets addEventAnswer to another code
        // makes the call fail before the listener hears of the event.
        ++added;
        const uint32_t answer = addEventAnswer.load();
        if (answer != llk::kOK)
            return answer;
        return listener ? listener->AddEvent(actor, tag, event) : llk::kOK;
    }
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) override
    {
        ++removed;
        // The listener takes the tag by address, here that of the parameter. Without a listener
        // the removal just succeeds.
        return listener ? listener->RemoveEvent(actor, &tag) : llk::kOK;
    }
    void ReleaseEventData(llk::cData* block) override
    {
        ++releasedBlocks;
        if (listener)
            listener->ReleaseEventData(block);
    }

    // Ticker and offloader, made by the first test that asks for them.
    uint32_t StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t data, uint32_t period, bool mode) override
    {
        // Covers the check and the creation together, so two actors starting their first timers at
        // once share one ticker.
        std::lock_guard<std::mutex> guard(poolLock);
        if (!ticker)
            ticker = llk::Retained(llk::cActiveTicker::New(scheduler));
        llk::tActivity activity;
        // The key becomes the activity's value and the data its extra, so a tick carries both;
        // CancelTimer finds the timer by the key alone.
        activity.value = key;
        activity.type = 10;
        activity.extra = data;
        return ticker ? ticker->Add(actor, activity, nullptr, period, mode) : llk::kNoMemory;
    }
    uint32_t CancelTimer(llk::pActiveObject* actor, uint64_t key) override
    {
        std::lock_guard<std::mutex> guard(poolLock);
        // With no ticker made yet there is nothing to cancel, and the answer is 4.
        return ticker ? ticker->Remove(actor, &key) : 4;
    }
    // Takes poolLock itself, and a std::mutex must not be locked twice by one thread, so never
    // call it with that lock held.
    llk::cActiveOffloader* Offloader()
    {
        std::lock_guard<std::mutex> guard(poolLock);
        if (!offloader)
            offloader = llk::Retained(llk::cActiveOffloader::New(scheduler, nullptr));
        return offloader;
    }
    uint32_t Offload(llk::pActiveObject* actor, llk::cFunction* job, uint8_t priority) override
    {
        // The call makes the offloader when needed. The field is then read without the lock, which
        // works because it is not changed again before the destructor.
        return Offloader() ? offloader->Post(actor, job, priority) : llk::kNoMemory;
    }
    uint32_t OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* job, uint8_t priority) override
    {
        llk::tActivity activity;
        activity.value = data;
        activity.type = 14;
        return Offloader() ? offloader->PostData(actor, job, activity, priority) : llk::kNoMemory;
    }
    void RunOnOffloader(llk::pActiveObject* actor, bool (*filter)(llk::cFunction*, void*), void* context) override
    {
        if (Offloader())
            offloader->FlushFor(actor, filter, context, false);
    }

    llk::cActiveScheduler* scheduler = nullptr;
    llk::cActiveTicker* ticker = nullptr;
    llk::cActiveOffloader* offloader = nullptr;
    cEventListener* listener = nullptr;
    // Filled before the listener is created, which receives it too. EventFunctions hands out a
    // reference to it, valid as long as the host.
    tEventFunctions functions;
    // Atomic, like the counters below, because tests set and read it while other threads go
    // through the host.
    std::atomic<uint32_t> addEventAnswer{llk::kOK};
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    std::atomic<int> releasedBlocks{0};

protected:
    cTestHost() = default;
    friend struct llk::tFactory;

private:
    std::mutex poolLock; // protects: pools, ticker and offloader creation
    std::condition_variable poolGiven;
    llk::cTaggedPool* pools = nullptr;
};

// An operation served through generic requests that may have to wait for the blocking run.
class cTestActorInterface
{
public:
    virtual ~cTestActorInterface() = default;
    // The second value is true when the request has to wait for the blocking run; it is then
    // served again later and the first value is dropped.
    virtual std::pair<int32_t, bool> AfterBlockingRun(int32_t answer) = 0;
    virtual int32_t Gate(int32_t answer) = 0;
};

// Deriving from cTestActorInterface is what lets generic requests made from its member pointers
// reach this actor. The callbacks run on a worker and record under signal's lock, which also wakes
// the test waiting there.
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
        // The bytes are copied because the block goes back to its owner once the activity has
        // ended, while the test looks at them later.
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
        // A message of another type is taken at once; kRefusedMessage is taken only with acceptAll
        // set. False keeps the message with the actor for another try, so only consumed ones are
        // recorded and messages shows the order in which they were served.
        const bool consumed = message->Type() != kRefusedMessage || acceptAll.load();
        if (consumed)
            signal.Update([&] { messages.push_back(message->Type()); });
        return consumed;
    }

    std::pair<int32_t, bool> AfterBlockingRun(int32_t answer) override
    {
        // Counts attempts, not answers: a request deferred once and then served counts twice.
        signal.Update([&] { ++blockedCalls; });
        return {answer, !NoBlockingRun()};
    }
    // Holds the worker until the test opens the gate.
    int32_t Gate(int32_t answer) override
    {
        // inGate is announced before the wait, so a test that has seen it knows the worker is
        // held.
        signal.Update([&] { inGate = true; });
        signal.WaitUntil([&] { return gateOpen; });
        return answer;
    }
    // Changes the actor's state from the test's thread, so call it before sending anything that
    // depends on the run.
    void BlockUntilFunctionDone(llk::cFunction* function) { SetPendingBlockingRun(function); }

    static constexpr int32_t kRefusedMessage = 99;
    // Set by the test and read on the worker without signal's lock, hence atomic, as is acceptAll.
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
            // Retained before Setup and released in the destructor. The actor may be null, which
            // gives the proxy whose operations answer 7.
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
