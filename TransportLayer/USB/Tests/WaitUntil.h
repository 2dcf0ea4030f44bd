// Polling for a condition in the tests over the simulated bus.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Polls for about five seconds, or the given number of seconds.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds = 5)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace
