#include "KPX/TransportLayer/Base/RemoteDevice.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::uint8_t RemoteDevice::GetHandleType() const { return 4; }
std::string RemoteDevice::GetPortName() const { return "Device"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
