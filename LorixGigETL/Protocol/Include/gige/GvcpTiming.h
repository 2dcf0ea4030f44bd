// The control channel's timing values and the rules that keep them
// consistent: the heartbeat interval always leaves room for a command's
// time-out times its retries before the device's heartbeat time-out.
// Values in ms; setters answer 0, or GC_ERR_INVALID_PARAMETER (-1009) with
// every value left as it was.
#pragma once

#include <cstdint>

namespace gige {

constexpr uint32_t kMinCommandTimeout = 100;
constexpr uint32_t kMaxCommandTimeout = 10000;
constexpr uint32_t kMinCommandRetries = 1;
constexpr uint32_t kMaxCommandRetries = 9;
constexpr uint32_t kMinHeartbeatTimeout = 500;
constexpr uint32_t kMaxHeartbeatTimeout = 100000;
constexpr uint32_t kMinHeartbeatInterval = 200;
constexpr uint32_t kMaxHeartbeatInterval = 100000;

struct tGvcpTimings
{
    uint32_t commandTimeout = 250;
    uint32_t commandRetries = 5;
    uint32_t heartbeatTimeout = 8000;
    uint32_t heartbeatInterval = 5000;

    // 100..10000; the heartbeat time-out grows and the interval shrinks to fit.
    int32_t SetCommandTimeout(uint32_t ms);
    // 1..9, likewise.
    int32_t SetCommandRetries(uint32_t count);
    // 500..100000; the interval shrinks to fit, never below 200.
    int32_t SetHeartbeatTimeout(uint32_t ms);
    // 200..100000, cut to what the heartbeat time-out leaves, never below 200.
    int32_t SetHeartbeatInterval(uint32_t ms);

private:
    void FitAfterCommandChange();
};

} // namespace gige
