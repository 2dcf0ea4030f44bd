#pragma once
// The layer's two kinds of failure: a libusb call that failed (the message
// ends in "(Result: %1%)" with libusb's error name; a device found gone
// raises NoDeviceException) and a broken precondition ("Unknown exception.").
#include "KPX/System/Exception.h"
#include "KPX/USBTools/LibUSB/NoDeviceException.h"

#include <boost/format.hpp>

#include <libusb.h>

#include <string>

namespace KPX {
namespace USBTools {
namespace LibUSB {

inline std::string FormatResult(const char* format, int result)
{
    return (boost::format(format) % libusb_error_name(result)).str();
}

[[noreturn]] inline void ThrowResult(const char* format, int result)
{
    if (result == LIBUSB_ERROR_NO_DEVICE)
        throw NoDeviceException(FormatResult(format, result));
    throw KPX::System::Exception(FormatResult(format, result));
}

// A control transfer's status other than completed, as a decimal number.
[[noreturn]] inline void ThrowTransferStatus(int status)
{
    throw KPX::System::Exception((boost::format("Control transfer not completed successfully (Result: %1%).") %
                                  status).str());
}

[[noreturn]] inline void ThrowUnknown()
{
    throw KPX::System::Exception();
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
