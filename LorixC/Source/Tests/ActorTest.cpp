// Actors and proxies: requests, deferral while a callback job runs, time-outs and shut-down.
#include "ActorTestSupport.h"
#include "CoreFixture.h"
#include "llk/Runtime.h"

#include <future>

namespace lrx::test {
namespace {

using namespace std::chrono_literals;

// Gives each test a fresh module with its own actor and proxy on top of the core fixture.
class ActorTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in. Without this wrapper, SetUp
        // would go on to build the module on a fixture that failed.
        ASSERT_NO_FATAL_FAILURE(CoreTest::SetUp());
        ASSERT_TRUE(module_.Make(global_));
    }
    void TearDown() override
    {
        // The module goes first, since its aggregate was made from the fixture's global object.
        module_.Close();
        CoreTest::TearDown();
    }
    // Runs f on a thread of its own with a pool, as an application thread would.
    template <typename F> static auto Async(F f)
    {
        return std::async(std::launch::async, [f] {
            llk::cAutoreleasePool pool;
            return f();
        });
    }
    TestModule module_;
};

TEST_F(ActorTest, FeatureRequestsRoundTrip)
{
    TestProxy* proxy = module_.proxy;
    int64_t value = 42;
    ASSERT_EQ(proxy->SetFeature("Width", LrxFeatureDataInt, &value, 0, nullptr), 0);
    int64_t back = 0;
    ASSERT_EQ(proxy->GetFeature("Width", LrxFeatureDataInt, &back, 0, nullptr), 0);
    EXPECT_EQ(back, 42);
    // Neither 0 nor 8 is accepted as a data type for this feature; both give -10 and not a
    // converted value.
    EXPECT_EQ(proxy->GetFeature("Width", 0, &back, 0, nullptr), -10);
    EXPECT_EQ(proxy->GetFeature("Width", 8, &back, 0, nullptr), -10);
    EXPECT_EQ(proxy->QueryRange("Width", LrxFeatureDataInt, nullptr, nullptr), 0);
    uint32_t size = 0;
    EXPECT_EQ(proxy->QueryValueSize("Label", LrxFeatureDataString, &size), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(proxy->QueryValueSize("Gain", LrxFeatureDataFloat, &size), -10);
    // A known tag with a sub-tag that is not served is refused with 11.
    EXPECT_EQ(proxy->SendRequest(kFeatureRequest, 21, nullptr, 0, 0), 11);
}

namespace {
// Shared by the test and the callback thread. The callback reports its arrival through calls and
// then holds its thread until release is set.
struct tBlockingCallback
{
    std::mutex mutex; // protects: the fields below
    std::condition_variable changed;
    int calls = 0;
    bool release = false;
    uintptr_t marker = 0;
    std::vector<std::string> names;
};

void Blocking(void*, const char* name, void* context)
{
    auto* c = static_cast<tBlockingCallback*>(context);
    std::unique_lock<std::mutex> lock(c->mutex);
    c->marker = reinterpret_cast<uintptr_t>(llk::GetThreadValue());
    c->names.push_back(name);
    ++c->calls;
    c->changed.notify_all();
    // The wait gives up the mutex, so the test can look at the fields and set release meanwhile.
    // As release stays true, later calls pass straight through.
    c->changed.wait(lock, [&] { return c->release; });
}
} // namespace

// Holds a callback for "Gain" open and shows that a set of another feature, "Width", is put off
// until it returns, while a get is answered at once.
TEST_F(ActorTest, SetWaitsWhileItsCallbackRunsAndGetsDoNot)
{
    TestProxy* proxy = module_.proxy;
    tBlockingCallback callback;
    ASSERT_EQ(proxy->RegisterInvalidation("Gain", Blocking, &callback), 0);
    EXPECT_EQ(proxy->RegisterInvalidation("Gain", Blocking, &callback), 17);
    int64_t first = 3;
    ASSERT_EQ(proxy->SetFeature("Gain", LrxFeatureDataInt, &first, 0, nullptr), 0);
    {
        std::unique_lock<std::mutex> lock(callback.mutex);
        ASSERT_TRUE(callback.changed.wait_for(lock, 10s, [&] { return callback.calls == 1; }));
    }
    // Can be read without the lock: the callback wrote it before it raised calls, and the wait
    // above saw that under the mutex.
    EXPECT_EQ(callback.marker, kInvalidationThreadMarker);
    auto second = Async([proxy] {
        int64_t v = 4;
        return proxy->SetFeature("Width", LrxFeatureDataInt, &v, 0, nullptr);
    });
    // A get is served while the set waits.
    int64_t seen = 0;
    EXPECT_EQ(proxy->GetFeature("Gain", LrxFeatureDataInt, &seen, 0, nullptr), 0);
    EXPECT_EQ(seen, 3);
    // Still running after 300 ms means the set is held back. Releasing the callback below must
    // then let it finish with 0.
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(callback.mutex);
        callback.release = true;
        callback.changed.notify_all();
    }
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second.get(), 0);
    int64_t width = 0;
    EXPECT_EQ(proxy->GetFeature("Width", LrxFeatureDataInt, &width, 0, nullptr), 0);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(proxy->UnregisterInvalidation("Gain", Blocking), 0);
    EXPECT_EQ(proxy->UnregisterInvalidation("Gain", Blocking), 0); // no registry left
}

// Parks the worker so that a second request stays in the queue until its sender gives up with 6.
// The lower bound of 4900 ms leaves 100 ms of slack for the clock.
TEST_F(ActorTest, TimeOutAfterFiveSecondsCancelsTheRequest)
{
    TestActor* actor = module_.actor;
    auto parked = Async([this] { return module_.proxy->SendRequest(kParkTag, 0, nullptr, 0, 0); });
    actor->WaitParked();
    llk::cRequest* request = llk::cRequest::NewWithTags(kCountTag, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(module_.proxy->SendRequestWithTimeout(request, 0), 6);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    actor->Unpark();
    EXPECT_EQ(parked.get(), 0);
    // The worker is free again: a later request is served, the cancelled one never was.
    EXPECT_EQ(module_.proxy->SendRequest(kCountTag, 0, nullptr, 0, 0), 0);
    // Would be 2 if the cancelled request had been served as well once the worker was free.
    EXPECT_EQ(actor->served_.load(), 1);
}

// Closing has to reach three kinds of sender: one queued behind the parked worker and one that
// comes afterwards both get 11, while the request already being served finishes normally with 0.
TEST_F(ActorTest, ShutdownWakesWaitersWithClosing)
{
    TestActor* actor = module_.actor;
    auto parked = Async([this] { return module_.proxy->SendRequest(kParkTag, 0, nullptr, 0, 0); });
    actor->WaitParked();
    auto waiting = Async([this] { return module_.proxy->SendRequest(kCountTag, 0, nullptr, 0, 0); });
    // Makes sure that the request really is waiting before the queues are closed; otherwise the 11
    // below could come from a refusal on entry.
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    actor->CloseRequests(true);
    actor->ResetQueues();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 11);
    EXPECT_EQ(module_.proxy->SendRequest(kCountTag, 0, nullptr, 0, 0), 11);
    actor->Unpark();
    EXPECT_EQ(parked.get(), 0);
    EXPECT_EQ(actor->served_.load(), 0);
}

} // namespace
} // namespace lrx::test
