#include "FinaliseCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace testproducer {

namespace {

constexpr int kWaitAtFinalise = 86;

std::atomic<int> gWaiting{0};
std::once_flag gArmed;

void CheckNoWaitLeft()
{
    const int waiting = gWaiting.load();
    if (waiting == 0)
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "test producer: finalised while %d consumer thread(s) wait inside it\n", waiting);
    if (length > 0 && write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0)
        _exit(kWaitAtFinalise);
    _exit(kWaitAtFinalise);
}

}  // namespace

WaitingCall::WaitingCall()
{
    ++gWaiting;
}

WaitingCall::~WaitingCall()
{
    --gWaiting;
}

void ArmFinaliseCheck()
{
    // Registered from inside this library: it runs when the library is finalised, at the exit or
    // at its unload, before the statics made earlier.
    std::call_once(gArmed, [] {
        if (std::getenv("TEST_PRODUCER_CHECK_FINALISE") != nullptr)
            std::atexit(CheckNoWaitLeft);
    });
}

}  // namespace testproducer
