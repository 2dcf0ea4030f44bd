// The log lines of a bounded queue that drops its oldest records when full.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Counts the dropped records and logs them, so a consumer that falls behind
// can see what it lost: the first drop at once, later ones at most once per
// interval, and what is still unreported once the consumer catches up (the
// queue emptied, or a record taken after the interval), each line with the
// drops since the line before and in all.
// Not locked by itself: the queue's mutex is held around every call.
class DroppedRecordLog
{
public:
    typedef std::chrono::steady_clock Clock;

    // queueName starts each line.
    explicit DroppedRecordLog(const std::string& queueName, Clock::duration interval = std::chrono::seconds(1));

    // Names the module and event the queue serves in every line from now on.
    void SetOwner(const std::string& owner);
    // Counts one dropped record; logs when the interval since the last line
    // has passed. Never throws.
    void Dropped();
    // The consumer took records (empty: none are left): logs the drops not
    // reported yet when the queue is empty or the interval has passed, so the
    // end of a burst is not left to a later drop. Never throws.
    void Taken(bool empty);
    std::uint64_t GetNumDropped() const;

private:
    void Report(Clock::time_point now);

    const std::string m_queueName;
    const Clock::duration m_interval;
    std::string m_owner;
    std::uint64_t m_dropped;
    std::uint64_t m_unreported;
    Clock::time_point m_lastLine;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
