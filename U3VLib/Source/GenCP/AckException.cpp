/*
 * Keeps the status of a failed request beside the message and derives the GenTL code and the text
 * from it on each call. The translation is static, so a status can be translated without an
 * exception object.
 */
#include "GenCP/AckException.h"

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

AckException::AckException(const std::string& message, uint16_t status)
    : KPX::System::Exception(message), KPX::TransportLayer::Base::Exception(message, GC_ERR_ERROR),
      m_Status(status)
{
}

// The indirect bases named here are virtual, so this class must copy them itself; the direct
// base's own initializers for them are ignored.
AckException::AckException(const AckException& other)
    : KPX::System::Object(other), KPX::System::Exception(other), KPX::TransportLayer::Base::Exception(other),
      m_Status(other.m_Status)
{
}

uint16_t AckException::GetStatusCode() const
{
    return m_Status;
}

GC_ERROR AckException::GetErrorCode() const
{
    return GetErrorCodeForStatus(m_Status);
}

std::string AckException::ToString() const
{
    return GetMessage() + " (Status code: " + std::to_string(m_Status) + ")";
}

GC_ERROR AckException::GetErrorCodeForStatus(uint16_t status)
{
    switch (status) {
    case 0x0000:
        return GC_ERR_SUCCESS;
    case 0x8001:
        return GC_ERR_NOT_IMPLEMENTED;
    case 0x8002:
        return GC_ERR_INVALID_PARAMETER;
    case 0x8003:
        return GC_ERR_INVALID_ADDRESS;
    case 0x8004: // write protected
    case 0x8006: // access denied
        return GC_ERR_ACCESS_DENIED;
    case 0x8007:
        return GC_ERR_BUSY;
    case 0x800B:
        return GC_ERR_TIMEOUT;
    // Statuses without a case of their own end here, 0x8005 for example.
    default:
        return GC_ERR_ERROR;
    }
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
