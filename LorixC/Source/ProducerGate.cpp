/*
 * Counts the threads inside producer calls and lets a closing thread wait until that count is
 * zero. Each successful EnterProducer needs one LeaveProducer, or CloseProducers waits forever; a
 * refused one needs none.
 */
#include "ProducerGate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lrx {

namespace {

struct tGate
{
    std::atomic<bool> closed{false};
    std::atomic<int> inside{0};
    std::mutex mutex;
    std::condition_variable left;
};

// Never destroyed: calls may still come while the process's statics go.
tGate& Gate()
{
    static tGate* gate = new tGate;
    return *gate;
}

} // namespace

bool EnterProducer()
{
    tGate& gate = Gate();
    // Counting comes before the look at closed, while CloseProducers sets closed before it reads
    // the count. So either the caller sees the gate closed or the closer sees the caller; the
    // reverse order would let a call slip past the wait.
    gate.inside.fetch_add(1);
    if (!gate.closed.load())
        return true;
    LeaveProducer();
    return false;
}

void LeaveProducer()
{
    tGate& gate = Gate();
    if (gate.inside.fetch_sub(1) == 1 && gate.closed.load()) {
        // Taking the mutex keeps the notification from falling between the closer's test of the
        // count and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.left.notify_all();
    }
}

void CloseProducers()
{
    tGate& gate = Gate();
    gate.closed.store(true);
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.left.wait(lock, [&] { return gate.inside.load() == 0; });
}

void OpenProducers()
{
    Gate().closed.store(false);
}

bool ProducersClosed()
{
    return Gate().closed.load();
}

} // namespace lrx
