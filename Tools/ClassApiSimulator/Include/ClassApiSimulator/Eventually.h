// Waits, in bounded steps, until a condition holds: for tests of what the API
// does on its own threads.
#pragma once

#include <chrono>
#include <thread>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// Polls every 5 ms for at most two seconds, or the limit given; answers the condition's last
// value.
template <class Condition>
bool Eventually(Condition condition, int limitMs = 2000)
{
    for (int i = 0; i < limitMs / 5; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
