/*
 * Holds a counted reference to an unopened libusb device, reads its descriptors and opens it. Both
 * Open methods pass this object to Device::Create, and the resulting device keeps it, so the
 * reference outlives the handle.
 */
#include "KPX/USBTools/LibUSB/DeviceInfo.h"

#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/Library.h"

#include "LibUSBError.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

DeviceInfo::DeviceInfo(const boost::shared_ptr<Library>& library, libusb_device* device)
    : m_pLibrary(library), m_pDevice(libusb_ref_device(device))
{
}

// The body runs before the members are destroyed, so m_pLibrary is still held while the device
// reference is given back.
DeviceInfo::~DeviceInfo()
{
    libusb_unref_device(m_pDevice);
}

libusb_device* DeviceInfo::GetDevice() const
{
    return m_pDevice;
}

boost::shared_ptr<Library> DeviceInfo::GetLibrary() const
{
    return m_pLibrary;
}

boost::shared_ptr<DeviceDescriptor> DeviceInfo::GetDeviceDescriptor() const
{
    libusb_device_descriptor descriptor = {};
    const int result = libusb_get_device_descriptor(m_pDevice, &descriptor);
    if (result != 0)
        ThrowResult("Could not get device descriptor (Result: %1%).", result);
    return boost::shared_ptr<DeviceDescriptor>(new DeviceDescriptor(descriptor));
}

// The index is a position, counted from 0, not the value that SetConfiguration takes. libusb
// allocates the descriptor, and the returned object frees it.
boost::shared_ptr<ConfigDescriptor> DeviceInfo::GetConfigDescriptor(std::uint8_t index) const
{
    libusb_config_descriptor* descriptor = nullptr;
    const int result = libusb_get_config_descriptor(m_pDevice, index, &descriptor);
    if (result != 0)
        ThrowResult("Could not get config descriptor (Result: %1%).", result);
    if (descriptor == nullptr)
        ThrowUnknown();
    return boost::shared_ptr<ConfigDescriptor>(new ConfigDescriptor(descriptor));
}

// shared_from_this needs this object to be owned by a shared pointer already. Without a user
// object, an empty pointer goes to Create, which accepts it.
boost::shared_ptr<Device> DeviceInfo::Open()
{
    boost::shared_ptr<Device> device = Device::Create(shared_from_this(), boost::shared_ptr<KPX::System::Object>());
    if (!device)
        ThrowUnknown();
    return device;
}

boost::shared_ptr<Device> DeviceInfo::Open(const boost::shared_ptr<KPX::System::Object>& userObject)
{
    if (!userObject)
        ThrowUnknown();
    boost::shared_ptr<Device> device = Device::Create(shared_from_this(), userObject);
    if (!device)
        ThrowUnknown();
    return device;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
