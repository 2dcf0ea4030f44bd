// One step of a longer operation: its progress 0..1 lands in the window
// [minimum, maximum] of the parent's progress; messages and abort requests pass
// through unchanged. Sub-observers nest.
#pragma once

#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

class SubTaskObserver : public TaskObserver
{
public:
    SubTaskObserver(boost::shared_ptr<TaskObserver> parent, double minimum, double maximum);

    void ProgressChanged(double progress) override;
    void MessageNotified(const std::string& message) override;
    bool IsAborting() const override;

private:
    boost::shared_ptr<TaskObserver> m_parent;
    double m_minimum;
    double m_maximum;
};

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
