/*
 * Answers size-and-type queries for system and interface information by passing the result of the
 * overload without a type argument to AnswerSize, along with an error message. The other methods
 * return the system's fixed handle type, module type and names.
 */
#include "KPX/TransportLayer/Base/System.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t System::GetInterfaceInfo(const std::string& interfaceID, INTERFACE_INFO_CMD command,
                                     INFO_DATATYPE* type)
{
    return AnswerSize(GetInterfaceInfo(interfaceID, command), type, "Could not get system interface info.");
}

std::size_t System::GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get system info.");
}

std::uint8_t System::GetHandleType() const { return 1; }
std::int32_t System::GetModuleType() const { return 1; }
std::string System::GetModuleName() const { return "TLSystem"; }
std::string System::GetPortName() const { return "TLPort"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
