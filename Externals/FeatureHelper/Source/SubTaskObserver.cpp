/*
 * Lets one part of a longer task report progress from 0 to 1 while the parent observer sees only a
 * window of its own range. Progress is mapped linearly into that window. Messages and the question
 * of aborting go straight to the parent.
 */
#include "KPX/FeatureHelper/FileAccess/SubTaskObserver.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

SubTaskObserver::SubTaskObserver(boost::shared_ptr<TaskObserver> parent, double minimum, double maximum)
    : m_parent(parent), m_minimum(minimum), m_maximum(maximum)
{
    if (!parent)
        throw KPX::System::Exception("No task observer passed.");
    if (minimum < 0.0)
        throw KPX::System::Exception("Invalid minimum value passed.");
    if (maximum > 1.0)
        throw KPX::System::Exception("Invalid maximum value passed.");
    // Equal ends are allowed: progress then stands still at that value.
    if (minimum > maximum)
        throw KPX::System::Exception("Invalid range values passed.");
}

void SubTaskObserver::ProgressChanged(double progress)
{
    // With a window of 0.2 to 0.6, a progress of 0.5 reaches the parent as 0.1 + 0.3 = 0.4.
    if (progress < 0.0 || progress > 1.0)
        throw KPX::System::Exception("Invalid progress passed.");
    // This form gives the window's ends exactly at 0 and 1.
    m_parent->ProgressChanged((1.0 - progress) * m_minimum + progress * m_maximum);
}

void SubTaskObserver::MessageNotified(const std::string& message)
{
    m_parent->MessageNotified(message);
}

bool SubTaskObserver::IsAborting() const
{
    return m_parent->IsAborting();
}

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
