#include "Agent.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace llk::gige;
using namespace std::chrono_literals;

// Tag 100 blocks the agent until released; tag 200 is postponed; tag 300 completes the first
// postponed request with 42, on the agent thread as the agents do.
class TestAgent : public pAgent
{
public:
    static TestAgent* New() { return llk::tFactory::Make<TestAgent>(); }

    std::mutex mutex; // protects: seen
    std::vector<int32_t> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> timeouts{0};
    std::atomic<int> pulses{0};
    std::atomic<int> signals{0};

    // Waits (at most 10 s) until the agent has taken count requests.
    bool WaitSeen(size_t count)
    {
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard<std::mutex> l(mutex);
                if (seen.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

protected:
    friend struct llk::tFactory;
    bool OnRequest(cRequest* r) override
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            seen.push_back(r->Tag());
        }
        if (r->Tag() == 100)
            released.wait();
        if (r->Tag() == 200)
            return false;
        if (r->Tag() == 300)
            CompletePostponed(42, nullptr);
        r->SetResult(r->Tag());
        return true;
    }
    void OnTimeout() override { ++timeouts; }
    void OnPulse() override { ++pulses; }
    void OnSignal(int32_t) override { ++signals; }
    // Serves every pending activity: "error" becomes the activity's code.
    void OnActivity() override
    {
        cActivity* a = nullptr;
        while (TakeActivity(++keys, &a)) {
            a->SetInt32("error", a->code);
            lastServed = a->code;
            FinishActivity(a);
        }
    }
    uint32_t keys = 0;

public:
    std::atomic<int32_t> lastServed{0};
};

struct Started
{
    Started() : agent(llk::Retained(TestAgent::New()))
    {
        EXPECT_EQ(agent->Start(), 0u);
        EXPECT_EQ(agent->WaitStarted(0), 0);
    }
    ~Started()
    {
        if (agent->RequestStop() == 0)
            agent->Join(0);
        agent->Release();
    }
    TestAgent* agent;
};

TEST(Agent, HigherPriorityRequestIsServedFirst)
{
    llk::cAutoreleasePool pool;
    Started s;
    auto call = [&](int32_t tag, uint8_t priority) {
        llk::cAutoreleasePool threadPool;
        cRequest* r = cRequest::NewWithTags(tag, 0);
        EXPECT_EQ(s.agent->Request(r, priority, 0), 0);
        EXPECT_EQ(r->Result(), tag);
    };
    std::thread blocker(call, 100, 255);
    ASSERT_TRUE(s.agent->WaitSeen(1));
    std::thread low(call, 1, 10);
    std::thread high(call, 2, 200);
    for (int i = 0; i < 5000 && s.agent->PendingRequests() != 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(s.agent->PendingRequests(), 2u);
    s.agent->release.set_value();
    blocker.join();
    low.join();
    high.join();
    std::lock_guard<std::mutex> l(s.agent->mutex);
    EXPECT_EQ(s.agent->seen, (std::vector<int32_t>{100, 2, 1}));
}

TEST(Agent, StopWakesWaitingCallersWithResult11)
{
    llk::cAutoreleasePool pool;
    TestAgent* agent = llk::Retained(TestAgent::New());
    ASSERT_EQ(agent->Start(), 0u);
    ASSERT_EQ(agent->WaitStarted(0), 0);
    cRequest* postponed = llk::Retained(cRequest::NewWithTags(200, 0));
    std::promise<int32_t> answered;
    std::thread caller([&] { answered.set_value(agent->Request(postponed, 255, 0)); });
    auto result = answered.get_future();
    // A request the agent has not taken yet would end unrun with 11 instead.
    EXPECT_TRUE(agent->WaitSeen(1)) << "the agent did not take the request";
    // The request stays postponed: its caller keeps waiting.
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(agent->RequestStop(), 0u);
    EXPECT_EQ(agent->Join(0), 0u);
    caller.join();
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(postponed->Result(), 11);
    // A stopped agent takes no work and cannot be stopped again.
    cRequest* late = cRequest::NewWithTags(1, 0);
    EXPECT_EQ(agent->Request(late, 255, 0), 11);
    EXPECT_EQ(agent->RequestStop(), 11u);
    postponed->Release();
    agent->Release();
}

TEST(Agent, TimedOutRequestIsWithdrawnBeforeTheAgentSeesIt)
{
    llk::cAutoreleasePool pool;
    Started s;
    std::thread blocker([&] {
        llk::cAutoreleasePool threadPool;
        s.agent->Request(cRequest::NewWithTags(100, 0), 255, 0);
    });
    ASSERT_TRUE(s.agent->WaitSeen(1));
    cRequest* r = cRequest::NewWithTags(5, 0);
    EXPECT_EQ(s.agent->Request(r, 255, 50), 6);
    s.agent->release.set_value();
    blocker.join();
    // Let the agent run another pass; it must never have seen tag 5.
    EXPECT_EQ(s.agent->Request(cRequest::NewWithTags(6, 0), 255, 0), 0);
    std::lock_guard<std::mutex> l(s.agent->mutex);
    EXPECT_EQ(s.agent->seen, (std::vector<int32_t>{100, 6}));
}

TEST(Agent, PostponedRequestFinishedByCompletePostponed)
{
    llk::cAutoreleasePool pool;
    Started s;
    cRequest* r = llk::Retained(cRequest::NewWithTags(200, 0));
    std::thread caller([&] { EXPECT_EQ(s.agent->Request(r, 255, 0), 0); });
    ASSERT_TRUE(s.agent->WaitSeen(1));
    // Taken after the postponed one: the agent thread has postponed it by then (seeing a request
    // is not postponing it, so a completion from this thread could come first and find none).
    EXPECT_EQ(s.agent->Request(cRequest::NewWithTags(300, 0), 255, 0), 0);
    caller.join();
    EXPECT_EQ(r->Result(), 42);
    r->Release();
}

TEST(Agent, PerformedActivitiesAreStampedAndServed)
{
    llk::cAutoreleasePool pool;
    Started s;
    for (int32_t code : {240, 252, 254}) {
        cActivity* a = cActivity::New(code);
        ASSERT_EQ(s.agent->Perform(a, 255, 0), 0);
        int32_t error = 0;
        uint32_t key = 0;
        EXPECT_TRUE(a->GetInt32("error", &error));
        EXPECT_EQ(error, code);
        EXPECT_TRUE(a->GetUInt32("_key", &key));
        EXPECT_NE(key, 0u);
    }
    // A posted activity is served without anybody waiting.
    ASSERT_EQ(s.agent->Post(cActivity::New(250), true, 255), 0);
    for (int i = 0; i < 5000 && s.agent->lastServed != 250; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.agent->lastServed, 250);
}

// Activities nobody waits for (a stream's resend requests while the control
// channel is busy, one per lost packet) are let go once served: the agent
// keeps nothing per activity it has served.
TEST(Agent, ServedActivitiesNobodyWaitsForAreLetGo)
{
    llk::cAutoreleasePool pool;
    Started s;
    constexpr int kPosted = 1000;
    std::vector<cActivity*> posted;
    {
        // Only the test holds them then.
        llk::cAutoreleasePool made;
        for (int i = 0; i < kPosted; ++i)
            posted.push_back(llk::Retained(cActivity::New(250)));
    }
    for (size_t i = 0; i < posted.size(); ++i)
        ASSERT_EQ(s.agent->Post(posted[i], i + 1 == posted.size(), 255), 0);
    // Served after every posted one, which go first.
    ASSERT_EQ(s.agent->Perform(cActivity::New(1), 0, 0), 0);
    int kept = 0;
    for (cActivity* a : posted) {
        kept += a->RetainCount() != 1;
        a->Release();
    }
    EXPECT_EQ(kept, 0) << "of " << kPosted << " served activities nobody waits for are still held";
}

// A signal on a descriptor the signaler owns; each wake-up reads a byte.
class FdSignal : public pSignaler
{
public:
    explicit FdSignal(int fd) : pSignaler(9, kSignalerSignal), fd_(fd) {}
    ~FdSignal() override { ::close(fd_); }
    int Descriptor() const override { return fd_; }
    void Acknowledge() override
    {
        char b;
        (void)!::read(fd_, &b, 1);
    }

private:
    int fd_;
};

TEST(Multiplexer, PulseTimeoutAndASignalerAboveDescriptor1024)
{
    llk::cAutoreleasePool pool;
    Started s;
    // A new timeout applies from the next pass: the pulse wakes the thread.
    s.agent->SetTimeout(50);
    s.agent->SetPulsePeriod(20);
    EXPECT_EQ(s.agent->PulsePeriod(), 20u);
    for (int i = 0; i < 5000 && s.agent->pulses == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(s.agent->pulses, 0);
    s.agent->SetPulsePeriod(0);
    EXPECT_EQ(s.agent->PulsePeriod(), 0u);
    for (int i = 0; i < 5000 && s.agent->timeouts == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(s.agent->timeouts, 0);

    // A signal whose pipe sits above descriptor 1024: beyond what a select()
    // set can hold.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int high = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1024);
    ::close(fds[0]);
    auto* signal = new FdSignal(high);
    EXPECT_EQ(s.agent->Connect(signal), 0);
    EXPECT_EQ(s.agent->Connect(signal), 0);
    // The set picks the new signaler up at its next pass (at most 50 ms).
    std::this_thread::sleep_for(120ms);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    for (int i = 0; i < 5000 && s.agent->signals == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.agent->signals, 1);
    s.agent->Disconnect(signal);
    signal->Release();
    ::close(fds[1]);
}

TEST(Multiplexer, DescriptorEpollRefusesIsStillWatchedAndTheSetRecoversAfterIt)
{
    llk::cAutoreleasePool pool;
    Started s;
    // The pulse wakes the thread, so that it picks up changes of the set.
    s.agent->SetPulsePeriod(10);
    // A regular file: epoll refuses it, poll reports it readable at once.
    char path[] = "/tmp/lorix-mux-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    auto* always = new FdSignal(file);
    ASSERT_EQ(s.agent->Connect(always), 0);
    for (int i = 0; i < 5000 && s.agent->signals == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(s.agent->signals, 0);
    s.agent->Disconnect(always);
    always->Release();

    // With it gone, a pipe fires once per byte written.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto* pipeSignal = new FdSignal(fds[0]);
    ASSERT_EQ(s.agent->Connect(pipeSignal), 0);
    // The pass under way may still serve the old set; the one after it, which dispatches the second
    // pulse from now, started with the new set.
    const int pulses = s.agent->pulses;
    for (int i = 0; i < 30000 && s.agent->pulses < pulses + 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(s.agent->pulses, pulses + 2) << "the agent made no pass with the new set";
    s.agent->signals = 0;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    for (int i = 0; i < 5000 && s.agent->signals == 0; ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(s.agent->signals, 1);
    s.agent->Disconnect(pipeSignal);
    pipeSignal->Release();
    ::close(fds[1]);
    s.agent->SetPulsePeriod(0);
}

TEST(Multiplexer, SixtyFifthSignalerIsRefused)
{
    llk::cAutoreleasePool pool;
    Started s;
    // The agent itself holds four.
    std::vector<cSignal*> extra;
    for (int i = 0; i < 60; ++i) {
        extra.push_back(cSignal::New(i, false));
        ASSERT_EQ(s.agent->Connect(extra.back()), 0) << i;
    }
    EXPECT_EQ(s.agent->Connect(cSignal::New(99, false)), 2);
    for (auto* e : extra)
        s.agent->Disconnect(e);
}

} // namespace
