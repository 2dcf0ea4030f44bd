// The upload's progress as one redrawn console line: spinner, ten-cell bar
// and percentage. Ignores messages and never aborts.
#pragma once

#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"

#include <cstdint>
#include <string>

class FirmwareTaskObserver : public virtual KPX::FeatureHelper::FileAccess::TaskObserver
{
public:
    FirmwareTaskObserver();

    void ProgressChanged(double progress) override;
    void MessageNotified(const std::string& message) override;
    bool IsAborting() const override;

private:
    std::uint32_t m_SpinnerStep;
};
