/*
 * Keeps the API's error code beside the message; ToString casts it to long long so that
 * boost::format prints a number.
 */
#include "KPX/FeatureHelper/Exception.h"

#include <boost/format.hpp>

namespace KPX {
namespace FeatureHelper {

Exception::Exception(const std::string& message, LrxErrorType error)
    : KPX::System::Exception(message), m_error(error)
{
}

LrxErrorType Exception::GetError() const
{
    return m_error;
}

std::string Exception::ToString() const
{
    return (boost::format("%1% (Error code: %2%)") % GetMessage() % static_cast<long long>(m_error)).str();
}

} // namespace FeatureHelper
} // namespace KPX
