/*
 * Turns a repeated question into a wait with a deadline.
 */
#include "BoundedPoll.h"

#include "llk/Runtime.h"

#include <algorithm>
#include <chrono>

namespace lrx {

int32_t PollUntilDone(const std::function<int32_t(bool* done)>& isDone, uint32_t pollMs, uint32_t limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        bool done = false;
        const int32_t code = isDone(&done);
        if (code != 0)
            return code;
        if (done)
            return 0;
        // Tested after the question, so even a limit of 0 asks once; a question in progress is not
        // cut short.
        if (std::chrono::steady_clock::now() >= end)
            return kPollTimedOut;
        llk::Sleep(std::max<uint32_t>(pollMs, 1));
    }
}

} // namespace lrx
