/*
 * Answers the two size queries by fetching the full answer through the overload without a type
 * pointer and passing it to AnswerSize, and supplies the constants that identify an interface. Its
 * handle type, 2, picks the slot vector and the type bits of its handles.
 */
#include "KPX/TransportLayer/Base/Interface.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Interface::GetDeviceInfo(const std::string& deviceID, DEVICE_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetDeviceInfo(deviceID, command), type, "Could not get interface device info.");
}

std::size_t Interface::GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get interface info.");
}

std::uint8_t Interface::GetHandleType() const { return 2; }
std::int32_t Interface::GetModuleType() const { return 2; }
std::string Interface::GetModuleName() const { return "TLInterface"; }
std::string Interface::GetPortName() const { return "InterfacePort"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
