/*
 * Supplies a device's fixed names and type numbers, and answers size queries from its value query.
 */
#include "KPX/TransportLayer/Base/Device.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t Device::GetInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type)
{
    // The value is fetched first, so a size query fails wherever the value query throws.
    return AnswerSize(GetInfo(command), type, "Could not get device info.");
}

std::uint8_t Device::GetHandleType() const { return 3; }
std::int32_t Device::GetModuleType() const { return 3; }
std::string Device::GetModuleName() const { return "TLDevice"; }
std::string Device::GetPortName() const { return "DevicePort"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
