#pragma once
// A snapshot of the devices on the buses (one libusb enumeration). Keeps
// libusb's list, and with it one reference per listed device, until it is
// destroyed. Read-only after construction; any thread.
#include "KPX/System/Object.h"
#include "KPX/USBTools/LibUSB/Library.h"

#include <boost/shared_ptr.hpp>

#include <libusb.h>

#include <cstdint>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class DeviceInfo;

class DeviceInfoList : public virtual KPX::System::Object
{
public:
    // Enumerates; "Failed to get device list (Result: %1%)." on failure.
    explicit DeviceInfoList(const boost::shared_ptr<Library>& library);
    ~DeviceInfoList() override;
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    std::int64_t GetCount() const;
    // The pool's DeviceInfo of the index-th device (0 to count - 1).
    boost::shared_ptr<DeviceInfo> GetDeviceInfo(std::int64_t index) const;

private:
    const boost::shared_ptr<Library> m_pLibrary;
    libusb_device** m_pList;
    const boost::shared_ptr<Library::DeviceInfoPool> m_pDeviceInfoPool;
    std::int64_t m_count;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
