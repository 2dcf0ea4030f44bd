// The worker thread's hand-over: what a run delivers reaches the GUI thread
// in order and before finished(), the GUI thread's own deliveries are at
// once, and neither a receiver destroying the worker nor a destruction during
// a run leaves anything running.
#include "WorkerThread.h"
#include "UpdaterTestBed.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace WorkerThreadTesting {
namespace {

using UpdaterTesting::EnsureApplication;
using UpdaterTesting::WaitFor;

// Delivers 0 .. count-1 to onValue, then holds its run until released (or
// destroyed).
class CountingWorker : public WorkerThread
{
public:
    explicit CountingWorker(int count) : m_nCount(count) {}
    ~CountingWorker() override
    {
        *release = true;
        wait();
    }
    void DeliverNow(int value)
    {
        Deliver([this, value] {
            if (onValue)
                onValue(value);
        });
    }

    std::function<void(int)> onValue;
    const std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(true);
    const std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

protected:
    void run() override
    {
        for (int i = 0; i < m_nCount; ++i)
            DeliverNow(i);
        while (!*release)
            std::this_thread::yield();
        *ended = true;
    }

private:
    const int m_nCount;
};

struct Received
{
    std::vector<int> values;
    bool offGuiThread = false;
    int valuesAtFinish = -1;
    int finished = 0;
};

void Record(CountingWorker& worker, Received& received)
{
    const std::thread::id gui = std::this_thread::get_id();
    worker.onValue = [&received, gui](int value) {
        received.offGuiThread |= std::this_thread::get_id() != gui;
        received.values.push_back(value);
    };
    // No context object: the functor runs on whichever thread emits.
    QObject::connect(&worker, &WorkerThread::finished, [&received, gui] {
        received.offGuiThread |= std::this_thread::get_id() != gui;
        received.valuesAtFinish = static_cast<int>(received.values.size());
        ++received.finished;
    });
}

std::vector<int> Sequence(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i);
    return values;
}

class WorkerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureApplication(); }
};

TEST_F(WorkerThreadTest, RunsDeliverOnTheGuiThreadInOrderAndFinishedComesLast)
{
    CountingWorker worker(200);
    Received received;
    Record(worker, received);
    for (int run = 1; run <= 2; ++run) {
        received.values.clear();
        worker.start();
        ASSERT_TRUE(WaitFor([&] { return received.finished == run; }));
        EXPECT_EQ(received.values, Sequence(200));
        EXPECT_EQ(received.valuesAtFinish, 200);
    }
    EXPECT_FALSE(received.offGuiThread);
}

TEST_F(WorkerThreadTest, DeliveryOnTheGuiThreadIsAtOnce)
{
    CountingWorker worker(0);
    Received received;
    Record(worker, received);
    worker.DeliverNow(7);
    EXPECT_EQ(received.values, std::vector<int>{7});
    // Without a run nothing is pending, and wait returns at once.
    worker.wait();
    EXPECT_EQ(received.finished, 0);
}

TEST_F(WorkerThreadTest, ReceiverMayDestroyTheWorkerFromADelivery)
{
    std::unique_ptr<CountingWorker> worker(new CountingWorker(5));
    std::vector<int> values;
    worker->onValue = [&](int value) {
        values.push_back(value);
        if (value == 2)
            worker.reset();
    };
    worker->start();
    ASSERT_TRUE(WaitFor([&] { return !worker; }));
    // The later deliveries died with the worker.
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
}

TEST_F(WorkerThreadTest, DestructionDuringARunWaitsForIt)
{
    std::unique_ptr<CountingWorker> worker(new CountingWorker(3));
    *worker->release = false;
    Received received;
    Record(*worker, received);
    worker->start();
    ASSERT_TRUE(WaitFor([&] { return received.values.size() == 3u; }));
    const std::shared_ptr<std::atomic<bool>> ended = worker->ended;
    EXPECT_FALSE(*ended);
    worker.reset();
    EXPECT_TRUE(*ended);
    EXPECT_EQ(received.finished, 0);
}

} // namespace
} // namespace WorkerThreadTesting
