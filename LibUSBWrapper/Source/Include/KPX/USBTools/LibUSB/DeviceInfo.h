#pragma once
// One USB device on the bus, before it is opened: its identity, its
// descriptors and the way to open it. Made by the library's device info
// pool; holds one libusb reference on the device and the library.
// Thread-safe (libusb serialises its own calls).
#include "KPX/System/Object.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <libusb.h>

#include <cstdint>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class ConfigDescriptor;
class Device;
class DeviceDescriptor;
class Library;

class DeviceInfo : public virtual KPX::System::Object, public boost::enable_shared_from_this<DeviceInfo>
{
public:
    // Takes a libusb reference on the device; used by the pool.
    DeviceInfo(const boost::shared_ptr<Library>& library, libusb_device* device);
    ~DeviceInfo() override;

    libusb_device* GetDevice() const;
    boost::shared_ptr<Library> GetLibrary() const;
    // New objects on every call.
    boost::shared_ptr<DeviceDescriptor> GetDeviceDescriptor() const;
    boost::shared_ptr<ConfigDescriptor> GetConfigDescriptor(std::uint8_t index) const;
    // Opens the device (a new libusb handle each time).
    boost::shared_ptr<Device> Open();
    // The device keeps the user object alive until it is closed; an empty one raises.
    boost::shared_ptr<Device> Open(const boost::shared_ptr<KPX::System::Object>& userObject);

private:
    const boost::shared_ptr<Library> m_pLibrary;
    libusb_device* const m_pDevice;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
