#include "FinaliseCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace testproducer {

namespace {

constexpr int kWaitAtFinalise = 86;
constexpr int kCallAfterFinalise = 87;

std::atomic<int> gWaiting{0};
std::once_flag gArmed;
// Set by the check when it runs: the producer's statics go right after it.
std::atomic<bool> gFinalised{false};

// Says so on stderr without the stdio locks (the exit holds them) and ends the process.
void FailWith(int status, const char* line, int length)
{
    if (length > 0 && write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0)
        _exit(status);
    _exit(status);
}

void CheckNoWaitLeft()
{
    gFinalised.store(true);
    const int waiting = gWaiting.load();
    if (waiting == 0)
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "test producer: finalised while %d consumer thread(s) wait inside it\n", waiting);
    FailWith(kWaitAtFinalise, line, length);
}

}  // namespace

void CheckNotFinalised(const char* function)
{
    if (!gFinalised.load())
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "test producer: %s called after its finalisation\n", function);
    FailWith(kCallAfterFinalise, line, length);
}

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
    // at its unload, before the statics made earlier. A forked child has none of its parent's
    // threads, so none of them waits inside.
    std::call_once(gArmed, [] {
        if (std::getenv("TEST_PRODUCER_CHECK_FINALISE") != nullptr)
            std::atexit(CheckNoWaitLeft);
        pthread_atfork(nullptr, nullptr, [] { gWaiting.store(0); });
    });
}

}  // namespace testproducer
