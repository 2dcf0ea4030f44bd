// Clock and polling helpers for the kit's threading tests. Polls sleep between looks, so that a
// real-time thread under test is never starved by a spinning test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace llk::test {

inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void SleepMs(int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Looks at the condition every 5 ms until it holds or the time is up; returns its last answer.
template <class Condition> bool Eventually(Condition condition, int64_t milliseconds = 5000)
{
    const int64_t end = NowMs() + milliseconds;
    while (!condition()) {
        if (NowMs() >= end)
            return condition();
        SleepMs(5);
    }
    return true;
}

} // namespace llk::test
