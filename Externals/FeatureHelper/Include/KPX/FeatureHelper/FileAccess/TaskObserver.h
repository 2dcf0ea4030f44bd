// Progress, messages and abort requests of a long camera operation. An empty
// observer pointer means nobody watches and nobody stops the operation.
#pragma once

#include "KPX/System/Object.h"

#include <string>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

class TaskObserver : public virtual KPX::System::Object
{
public:
    // From 0.0 (started) to 1.0 (finished).
    virtual void ProgressChanged(double progress) = 0;
    virtual void MessageNotified(const std::string& message) = 0;
    // Polled before each step; true stops the operation.
    virtual bool IsAborting() const = 0;
};

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
