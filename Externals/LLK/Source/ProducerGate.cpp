#include "llk/ProducerGate.h"

#include "llk/Runtime.h"

#include <atomic>

namespace llk {

namespace {

constexpr uint32_t kLeavePollMs = 1;

// Constant-initialised and never destroyed: calls may still come while the process's statics go.
std::atomic<bool> gClosed{false};
std::atomic<int> gInside{0};

} // namespace

bool EnterProducer()
{
    gInside.fetch_add(1);
    if (!gClosed.load())
        return true;
    LeaveProducer();
    return false;
}

void LeaveProducer()
{
    gInside.fetch_sub(1);
}

void CloseProducers()
{
    gClosed.store(true);
    // The calls inside are short: the listener threads' long waits ended before.
    while (gInside.load() != 0)
        Sleep(kLeavePollMs);
}

void OpenProducers()
{
    // Open at every load but one after an exit-time stop of the same mapping: no store then.
    if (gClosed.load(std::memory_order_relaxed))
        gClosed.store(false);
}

bool ProducersClosed()
{
    return gClosed.load();
}

} // namespace llk
