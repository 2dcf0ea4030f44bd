/*
 * Keeps the control channel's command time-out, retry count, heartbeat time-out and heartbeat
 * interval consistent with each other. Each setter checks its range first and leaves the fields
 * alone on a refusal, then adjusts the dependent heartbeat values. The aim is that a heartbeat and
 * all the retries of a command fit within the heartbeat time-out, as far as the least interval
 * allows.
 */
#include "gige/GvcpTiming.h"

#include "GenTL.h"

#include <algorithm>

namespace gige {

namespace {

// All arithmetic in 64 bits: the products of the checked ranges stay far from
// overflow, and the interval is compared before anything is subtracted.
int64_t Margin(const tGvcpTimings& t)
{
    return 300 + int64_t(t.commandTimeout) * t.commandRetries;
}

uint32_t IntervalLeft(const tGvcpTimings& t)
{
    // The difference can be negative, so it is raised to the least interval while still signed.
    // With 8000, 250 and 5 it is 8000 - 1550 = 6450.
    const int64_t left = int64_t(t.heartbeatTimeout) - Margin(t);
    return uint32_t(std::max<int64_t>(left, kMinHeartbeatInterval));
}

} // namespace

void tGvcpTimings::FitAfterCommandChange()
{
    const int64_t least =
        std::min<int64_t>(int64_t(commandTimeout) * commandRetries + 500, kMaxHeartbeatTimeout);
    // The time-out is only raised here, and the interval below only lowered, so a later, smaller
    // command time-out does not restore earlier values.
    if (least > heartbeatTimeout)
        heartbeatTimeout = uint32_t(least);
    heartbeatInterval = std::min(heartbeatInterval, IntervalLeft(*this));
}

int32_t tGvcpTimings::SetCommandTimeout(uint32_t ms)
{
    if (ms < kMinCommandTimeout || ms > kMaxCommandTimeout)
        return GC_ERR_INVALID_PARAMETER;
    commandTimeout = ms;
    FitAfterCommandChange();
    return 0;
}

int32_t tGvcpTimings::SetCommandRetries(uint32_t count)
{
    if (count < kMinCommandRetries || count > kMaxCommandRetries)
        return GC_ERR_INVALID_PARAMETER;
    commandRetries = count;
    FitAfterCommandChange();
    return 0;
}

int32_t tGvcpTimings::SetHeartbeatTimeout(uint32_t ms)
{
    if (ms < kMinHeartbeatTimeout || ms > kMaxHeartbeatTimeout)
        return GC_ERR_INVALID_PARAMETER;
    heartbeatTimeout = ms;
    if (int64_t(heartbeatInterval) + Margin(*this) > heartbeatTimeout)
        heartbeatInterval = IntervalLeft(*this);
    return 0;
}

int32_t tGvcpTimings::SetHeartbeatInterval(uint32_t ms)
{
    if (ms < kMinHeartbeatInterval || ms > kMaxHeartbeatInterval)
        return GC_ERR_INVALID_PARAMETER;
    // A value in range but too long is shortened and still reported as success.
    heartbeatInterval = std::min(ms, IntervalLeft(*this));
    return 0;
}

} // namespace gige
