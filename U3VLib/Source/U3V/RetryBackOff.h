// The waits between attempts to enable a channel again after errors: none
// for the first attempt after a success, then 100 ms, doubling up to 10 s.
#ifndef KPX_U3VLIB_RETRYBACKOFF_H
#define KPX_U3VLIB_RETRYBACKOFF_H

#include <algorithm>
#include <cstdint>

namespace KPX {
namespace U3VLib {

// Not thread-safe; its owner's lock guards it.
class RetryBackOff
{
public:
    static constexpr uint32_t kFirstDelay = 100;  // ms
    static constexpr uint32_t kMaxDelay = 10000;  // ms

    // The wait in ms before the next attempt: 0, 100, 200, 400, ... 6400,
    // 10000, 10000, ...
    uint32_t Next()
    {
        if (m_Delay == 0) {
            m_Delay = kFirstDelay;
            return 0;
        }
        const uint32_t wait = m_Delay;
        m_Delay = std::min(m_Delay * 2, kMaxDelay);
        return wait;
    }

    // What Next would answer now, without moving on.
    uint32_t Peek() const { return m_Delay; }

    // After a success: the next attempt follows at once.
    void Reset() { m_Delay = 0; }

private:
    uint32_t m_Delay = 0;
};

} // namespace U3VLib
} // namespace KPX

#endif
