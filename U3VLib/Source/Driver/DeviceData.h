// What identification found out about one USB3 Vision device (or the loader
// device): its libusb device, descriptors, the Device Info descriptor and the
// endpoints of its control, event, stream and auxiliary interfaces.
// Immutable after construction; shared between threads without locks. Holding
// it keeps the endpoint descriptors and the libusb device alive.
#ifndef KPX_U3VLIB_DRIVER_DEVICEDATA_H
#define KPX_U3VLIB_DRIVER_DEVICEDATA_H

#include "Driver/LibUSBDriverHandler.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

// A checked view of the 20-byte USB3 Vision Device Info descriptor. Failures:
// -1001 "Invalid custom descriptor passed." (and "Could not get date from
// custom descriptor." when the bytes are missing).
class DriverHandler::DeviceInfoDescriptor : public KPX::USBTools::LibUSB::Descriptor
{
public:
    enum Offset : uint8_t
    {
        GUIDIndex = 11,
        VendorNameIndex = 12,
        ModelNameIndex = 13,
        FamilyNameIndex = 14,
        DeviceVersionIndex = 15,
        ManufacturerInfoIndex = 16,
        SerialNumberIndex = 17,
        UserDefinedNameIndex = 18
    };
    static constexpr uint8_t Length = 20;
    static constexpr uint8_t Type = 0x24;
    static constexpr uint8_t SubtypeDeviceInfo = 0x01;

    explicit DeviceInfoDescriptor(const boost::shared_ptr<KPX::USBTools::LibUSB::CustomDescriptor>& descriptor);
    uint8_t GetLength() const override;
    uint8_t GetDescriptorType() const override;
    // A string index of the descriptor.
    uint8_t GetIndex(Offset offset) const { return m_pBytes[offset]; }

private:
    const boost::shared_ptr<KPX::USBTools::LibUSB::CustomDescriptor> m_pDescriptor;
    const unsigned char* m_pBytes;
};

class DriverHandler::DeviceData : public KPX::System::Object
{
public:
    typedef boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor> Endpoint;

    // -1009 for a missing device info, device descriptor or control endpoint.
    DeviceData(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo,
               const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceDescriptor>& deviceDescriptor,
               const boost::shared_ptr<DeviceInfoDescriptor>& deviceInfoDescriptor, const Endpoint& controlIn,
               const Endpoint& controlOut, const Endpoint& event, const Endpoint& stream, const Endpoint& auxiliary);

    const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& GetDeviceInfo() const { return m_pDeviceInfo; }
    const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceDescriptor>& GetDeviceDescriptor() const
    {
        return m_pDeviceDescriptor;
    }
    // Empty for the loader device.
    const boost::shared_ptr<DeviceInfoDescriptor>& GetDeviceInfoDescriptor() const { return m_pDeviceInfoDescriptor; }
    const Endpoint& GetControlIn() const { return m_controlIn; }
    const Endpoint& GetControlOut() const { return m_controlOut; }
    const Endpoint& GetEvent() const { return m_event; }
    const Endpoint& GetStream() const { return m_stream; }
    const Endpoint& GetAuxiliary() const { return m_auxiliary; }

private:
    const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo> m_pDeviceInfo;
    const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceDescriptor> m_pDeviceDescriptor;
    const boost::shared_ptr<DeviceInfoDescriptor> m_pDeviceInfoDescriptor;
    const Endpoint m_controlIn;
    const Endpoint m_controlOut;
    const Endpoint m_event;
    const Endpoint m_stream;
    const Endpoint m_auxiliary;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
