// A module made of a test actor (serving the shared test description) and its proxy, on the
// supervisor's aggregate. Request tag 99 parks the worker until released, so that tests can
// hold an actor busy.
#pragma once

#include "Actor.h"
#include "Aggregate.h"
#include "FeatureTestSupport.h"
#include "Helper.h"
#include "Proxy.h"
#include "llk/Request.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lrx::test {

constexpr int32_t kParkTag = 99;
constexpr int32_t kCountTag = 98;

// An actor whose worker the test can stop at a known point. The parked and released flags are
// never reset, so parking works once per actor: after Unpark, a further kParkTag request returns
// at once.
class TestActor : public pActor
{
    friend struct llk::tFactory;

public:
    static TestActor* New(pProxy* owner, cAggregate* aggregate, MemoryDelegate* memory)
    {
        return llk::tFactory::Make<TestActor>([&](TestActor* actor) {
            uint32_t code = actor->InitQueues(owner, aggregate);
            if (code != 0)
                return code;
            // Starts as a failure, so the features only count as loaded if MakeFeatures reports 0.
            int32_t loaded = -1;
            actor->features_ = llk::Retained(MakeFeatures(memory, &loaded));
            if (!actor->features_ || loaded != 0)
                return uint32_t(llk::kNoMemory);
            actor->features_->SetDelegate(actor);
            // The casts give every return the same type, which the lambda needs because its return
            // type is deduced.
            return uint32_t(0);
        });
    }
    ~TestActor() override { llk::ReleaseField(features_); }
    cFeatures* GetFeatures() override { return features_; }
    bool OnRequest(llk::cRequest* request) override
    {
        if (request->Tag() == kParkTag) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Set by the worker inside the handler, so when WaitParked returns the worker is held
            // and later requests must queue.
            parked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            request->SetResult(0);
            return true;
        }
        if (request->Tag() == kCountTag) {
            ++served_;
            request->SetResult(0);
            return true;
        }
        return pActor::OnRequest(request);
    }
    // The predicate makes this return at once if the worker parked before the test got here, so no
    // notification can be missed.
    void WaitParked()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return parked_; });
    }
    void Unpark()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Counts the kCountTag requests that were really served, which lets a test prove that a
    // cancelled or refused one never ran. It is atomic because the worker raises it while the test
    // thread reads it.
    std::atomic<int> served_{0};

private:
    TestActor() = default;
    cFeatures* features_ = nullptr;
    std::mutex mutex_; // protects: parked_, released_
    std::condition_variable changed_;
    bool parked_ = false;
    bool released_ = false;
};

class TestProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static TestProxy* New(cAggregate* aggregate)
    {
        return llk::tFactory::Make<TestProxy>(
            [&](TestProxy* proxy) { return proxy->pProxy::Init(nullptr, nullptr, aggregate); });
    }
    uint32_t ClassCode() const override { return kClassSupervisorProxy; }
    pActor* GetActor(int32_t, int32_t, void*) override { return actor_; }
    pActor* actor_ = nullptr; // not retained: the module holds both

private:
    TestProxy() = default;
};

// Builds, schedules and takes down one test module.
struct TestModule
{
    // The actor needs the proxy as its owner, so the proxy is made first and gets its actor
    // pointer afterwards. Scheduling comes last, when both sides are linked. After a false return,
    // Close still cleans up what was made.
    bool Make(cGlobal* global)
    {
        aggregate = llk::Retained(cAggregate::NewSupervisor(global));
        if (!aggregate)
            return false;
        proxy = llk::Retained(TestProxy::New(aggregate));
        actor = llk::Retained(TestActor::New(proxy, aggregate, &memory));
        if (!proxy || !actor)
            return false;
        proxy->actor_ = actor;
        return aggregate->Helper()->ScheduleActor(actor, 0) == 0;
    }
    void Close()
    {
        if (actor) {
            // Must come first: a worker still held in the park handler would not return, and
            // taking the module down could wait for it.
            actor->Unpark();
            actor->CloseRequests(true);
            actor->ResetQueues();
            actor->Shutdown();
            aggregate->Helper()->RemoveActor(actor);
        }
        if (proxy)
            proxy->actor_ = nullptr;
        llk::ReleaseField(actor);
        llk::ReleaseField(proxy);
        llk::ReleaseField(aggregate);
    }
    // Lives in the module because the actor's features are made with it, and so it outlasts the
    // actor that Close releases.
    MemoryDelegate memory;
    cAggregate* aggregate = nullptr;
    TestProxy* proxy = nullptr;
    TestActor* actor = nullptr;
};

} // namespace lrx::test
