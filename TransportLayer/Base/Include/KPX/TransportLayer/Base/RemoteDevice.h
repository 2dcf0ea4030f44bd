// The camera's own port, handed out by DevGetPort.
#pragma once

#include "KPX/TransportLayer/Base/Port.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

class RemoteDevice : public virtual Port
{
public:
    // 4, "Device".
    std::uint8_t GetHandleType() const override;
    std::string GetPortName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
