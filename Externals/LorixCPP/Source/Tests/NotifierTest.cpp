#include "ClassApiSimulator/Eventually.h"
#include "Notifier.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using KPX::LrxAPI::Notifier;
using KPX::LrxAPI::Simulator::Eventually;
using namespace std::chrono_literals;

TEST(NotifierTest, JobsRunInOrderOnTheNotificationThread)
{
    Notifier notifier;
    notifier.Start();
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id runner;
    for (int i = 0; i < 5; ++i) {
        notifier.Post(nullptr, nullptr, [&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            runner = std::this_thread::get_id();
        });
    }
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 5;
    }));
    notifier.Stop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(runner, std::this_thread::get_id());
}

TEST(NotifierTest, CancelDropsQueuedJobsOfItsTagAndWaitsForTheRunningOne)
{
    Notifier notifier;
    notifier.Start();
    int observer = 0, other = 0, subject = 0;
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> dropped{0}, kept{0};
    notifier.Post(&observer, &subject, [&] {
        started = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    notifier.Post(&observer, &subject, [&] { ++dropped; });
    notifier.Post(&other, &subject, [&] { ++kept; });
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    notifier.Cancel(&observer, nullptr);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(Eventually([&] { return kept == 1; }));
    notifier.Stop();
    EXPECT_EQ(dropped, 0);
}

TEST(NotifierTest, CancelFromInsideAJobDoesNotWaitForItself)
{
    Notifier notifier;
    notifier.Start();
    int observer = 0;
    std::atomic<bool> done{false};
    notifier.Post(&observer, nullptr, [&] {
        notifier.Cancel(&observer, nullptr);
        done = true;
    });
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
    notifier.Stop();
}

// A job that runs the process's exit never returns: once it says so, a cancellation and a stop
// on other threads stop waiting for it, and its thread is left to the process's end.
TEST(NotifierTest, AJobThatRunsTheExitCountsAsFinished)
{
    // Never destroyed, as at the process's exit: the left thread stays in its job.
    static Notifier* notifier = new Notifier();
    static std::promise<void> never;
    notifier->LeaveJobOnThisThread(); // not the notification thread: nothing happens
    notifier->Start();
    static int observer = 0;
    std::atomic<bool> left{false};
    notifier->Post(&observer, nullptr, [&left] {
        notifier->LeaveJobOnThisThread();
        left = true;
        never.get_future().wait();
    });
    ASSERT_TRUE(Eventually([&] { return left.load(); }, 30000));
    // Detached: a wait that never ends must not hold the test up.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::thread([cancelled] {
        notifier->Cancel(&observer, nullptr);
        *cancelled = true;
    }).detach();
    EXPECT_TRUE(Eventually([&] { return cancelled->load(); }, 30000));
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread([stopped] {
        notifier->Stop();
        *stopped = true;
    }).detach();
    EXPECT_TRUE(Eventually([&] { return stopped->load(); }, 30000));
}

// At the process's exit the notifier waits for no job: a cancellation of the job that runs
// returns at once and says that it may still run, so that an unregistration or a close does not
// report the end of observers it did not see end.
TEST(NotifierTest, ACancellationAfterTheExitSaysTheRunningJobMayStillRun)
{
    // Never destroyed, as at the process's exit: the left thread may still be in its job.
    static Notifier* notifier = new Notifier();
    notifier->Start();
    static int observer = 0, other = 0;
    static std::atomic<bool> running{false}, release{false};
    notifier->Post(&observer, nullptr, [] {
        running = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(Eventually([] { return running.load(); }, 30000));
    notifier->EndAtExit();
    auto answer = std::make_shared<std::atomic<int>>(-1);
    std::thread([answer] { *answer = notifier->Cancel(&observer, nullptr) ? 1 : 0; }).detach();
    EXPECT_TRUE(Eventually([&] { return answer->load() != -1; }, 30000));
    EXPECT_EQ(answer->load(), 0);
    EXPECT_TRUE(notifier->Cancel(&other, nullptr)); // not the one that runs
    release = true;
}

} // namespace
