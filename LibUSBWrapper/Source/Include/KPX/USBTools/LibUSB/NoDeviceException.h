#pragma once
// A libusb call found the device gone (LIBUSB_ERROR_NO_DEVICE): it was
// unplugged, possibly before libusb's own hot-plug event says so.
#include "KPX/System/Exception.h"

#include <string>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class NoDeviceException : public virtual KPX::System::Exception
{
public:
    explicit NoDeviceException(const std::string& message);
    ~NoDeviceException() override;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
