// A failed call of the class-based camera API: the message and the API's code.
#pragma once

#include "KPX/System/Exception.h"
#include "LorixCPP/Types.h"

#include <string>

namespace KPX {
namespace FeatureHelper {

class Exception : public virtual KPX::System::Exception
{
public:
    Exception(const std::string& message, LrxErrorType error);
    LrxErrorType GetError() const;
    // "<message> (Error code: <code>)".
    std::string ToString() const override;

private:
    LrxErrorType m_error;
};

} // namespace FeatureHelper
} // namespace KPX
