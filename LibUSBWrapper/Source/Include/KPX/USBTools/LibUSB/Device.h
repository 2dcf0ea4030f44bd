#pragma once
// An opened USB device (one libusb handle): configuration, interface claims,
// transfer buffers, synchronous control transfers and string descriptors.
//
// Thread-safe. Made by DeviceInfo::Open and held through shared pointers; its
// interfaces, endpoints and buffers hold it, so it is closed only after all
// of them are gone. Closing cancels the pending control transfers and waits
// until each has been delivered before the handle is closed. Failures raise
// KPX::System::Exception.
#include "KPX/System/Allocator.h"
#include "KPX/System/Mutex.h"
#include "KPX/USBTools/LibUSB/TransferQueue.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <libusb.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class ConfigDescriptor;
class DeviceInfo;
class Interface;

class Device : public KPX::System::Allocator, public boost::enable_shared_from_this<Device>
{
public:
    typedef TransferQueue::Item TransferItem;

    // userObject may be empty; the device keeps it until it is closed.
    static boost::shared_ptr<Device> Create(const boost::shared_ptr<DeviceInfo>& deviceInfo,
                                            const boost::shared_ptr<KPX::System::Object>& userObject);
    ~Device() override;

    // A transfer buffer of this device: device memory when libusb offers it,
    // heap memory otherwise. Size 0 raises.
    boost::shared_ptr<KPX::System::Buffer> Allocate(std::uint64_t size) override;

    libusb_device_handle* GetHandle() const;
    boost::shared_ptr<DeviceInfo> GetDeviceInfo() const;

    // The active configuration (new object), empty when unconfigured.
    boost::shared_ptr<ConfigDescriptor> GetActiveConfigDescriptor();
    // Only on an unconfigured device.
    void SetConfiguration(std::uint8_t value);
    void Unconfigure();
    // One living Interface per interface number; a claim held elsewhere raises
    // Interface::DeviceBusyException.
    boost::shared_ptr<Interface> ClaimInterface(std::uint8_t number, std::uint8_t alternateSetting);

    // Synchronous control transfer on endpoint 0. *length is wLength on entry
    // and the data bytes transferred on return; returns the libusb transfer
    // status. Returns after about 1 s at most; data is never touched after
    // the return, also when the transfer completes later.
    std::int32_t ControlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, void* data, std::int32_t* length);
    std::vector<std::uint16_t> GetLanguageIds();
    // UTF-8 text of a string descriptor, in the first language or in the given one.
    std::string GetStringDescriptor(std::uint8_t index);
    std::string GetStringDescriptor(std::uint8_t index, std::uint16_t languageId);

    bool IsOwnWorkerThread() const;

private:
    Device();
    std::int32_t ExecuteControlTransfer(const boost::shared_ptr<std::vector<std::uint8_t>>& buffer,
                                        std::int32_t* length);
    // Reads a string descriptor (index 0: the language table) and checks its framing.
    std::vector<std::uint8_t> ReadStringDescriptor(std::uint8_t index, std::uint16_t languageId);

    bool m_open;
    boost::shared_ptr<DeviceInfo> m_pDeviceInfo;
    libusb_device_handle* m_pHandle;
    KPX::System::Mutex m_mutex; // protects: m_interfaces, m_languageIds
    std::map<std::uint8_t, boost::weak_ptr<Interface>> m_interfaces;
    std::vector<std::uint16_t> m_languageIds;
    boost::shared_ptr<KPX::System::Object> m_pUserObject;
    // Last member: its delivery thread stops before the rest goes.
    TransferQueue m_transfers;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
