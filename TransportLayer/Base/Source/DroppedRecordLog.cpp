#include "KPX/TransportLayer/Base/DroppedRecordLog.h"

#include "KPX/Tools/Logger.h"

#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

DroppedRecordLog::DroppedRecordLog(const std::string& queueName, Clock::duration interval)
    : m_queueName(queueName), m_interval(interval), m_dropped(0), m_unreported(0)
{
}

void DroppedRecordLog::SetOwner(const std::string& owner)
{
    m_owner = owner;
}

void DroppedRecordLog::Dropped()
{
    ++m_dropped;
    ++m_unreported;
    const Clock::time_point now = Clock::now();
    if (m_dropped > 1 && now - m_lastLine < m_interval)
        return;
    Report(now);
}

void DroppedRecordLog::Taken(bool empty)
{
    if (m_unreported == 0)
        return;
    const Clock::time_point now = Clock::now();
    // A consumer that keeps up with a queue that keeps dropping takes records
    // all the time: the interval still spaces the lines out.
    if (!empty && now - m_lastLine < m_interval)
        return;
    Report(now);
}

void DroppedRecordLog::Report(Clock::time_point now)
{
    try {
        const std::string queue = m_owner.empty() ? m_queueName : m_queueName + " of " + m_owner;
        KPX::Tools::Logger::Log(
            (boost::format("%1% full: %2% oldest record(s) dropped since the last report, %3% in all.") % queue %
             m_unreported % m_dropped)
                .str());
    } catch (...) {
        // The queue goes on whatever the log does.
    }
    m_unreported = 0;
    m_lastLine = now;
}

std::uint64_t DroppedRecordLog::GetNumDropped() const
{
    return m_dropped;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
