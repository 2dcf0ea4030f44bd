// The exception of an error acknowledge: the device answered, with bit 15 of
// the status set.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_ACKEXCEPTION_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_ACKEXCEPTION_H

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// The base part carries the message and GC_ERR_ERROR; GetErrorCode gives the
// GenTL code that belongs to the device's status instead, and ToString adds
// the status in decimal. Callers that must tell statuses apart read
// GetStatusCode.
class AckException : public KPX::TransportLayer::Base::Exception
{
public:
    AckException(const std::string& message, uint16_t status);
    AckException(const AckException& other);
    virtual ~AckException() {}

    uint16_t GetStatusCode() const;
    GC_ERROR GetErrorCode() const override;
    std::string ToString() const override;

    // The GenTL code of a GenCP status (0 for success).
    static GC_ERROR GetErrorCodeForStatus(uint16_t status);

private:
    uint16_t m_Status;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
