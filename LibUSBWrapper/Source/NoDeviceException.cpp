#include "KPX/USBTools/LibUSB/NoDeviceException.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

NoDeviceException::NoDeviceException(const std::string& message) : KPX::System::Exception(message) {}

NoDeviceException::~NoDeviceException() = default;

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
