// The libusb driver handler's device info, device list snapshot and opened
// device. No locks of their own: device infos are shared with the handler,
// which changes their access status under its device list mutex, while the
// lists it has handed out read it without that mutex.
#ifndef KPX_U3VLIB_DRIVER_DEVICEOBJECTS_H
#define KPX_U3VLIB_DRIVER_DEVICEOBJECTS_H

#include "Driver/DeviceDetails.h"

#include <atomic>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

class DriverHandler::DeviceInfo : public virtual KPX::U3VLib::DeviceInfo
{
public:
    // -1009 "No device passed." without details.
    DeviceInfo(uint32_t accessStatus, const boost::shared_ptr<DeviceDetails>& details, bool accessible);

    std::string GetModelName() const override;
    std::string GetVendorName() const override;
    bool HasSerialNumber() const override;
    std::string GetSerialNumber() const override;
    bool HasDriverPath() const override;
    std::string GetDriverPath() const override;
    bool HasDeviceLocation() const override;
    uint32_t GetAccessStatus() const override;
    void SetAccessStatus(uint32_t status) override;
    std::string GetDeviceLocation() const override;
    bool IsAccessible() const override;
    bool HasUserDefinedName() const override;
    std::string GetUserDefinedName() const override;

    const boost::shared_ptr<DeviceDetails>& GetDetails() const { return m_pDetails; }
    // Vendor, model, (accessible when asked), then serial number.
    int32_t Compare(const DeviceInfo& other, bool withAccessible) const;

private:
    // Atomic: a close gives the status back on its release thread while a
    // holder of a handed-out list reads it.
    std::atomic<uint32_t> m_accessStatus;
    const boost::shared_ptr<DeviceDetails> m_pDetails;
    const bool m_accessible;
};

class DriverHandler::DeviceList : public virtual KPX::U3VLib::DeviceList
{
public:
    // Adds an info; the first info in ID order keeps a shared GUID, serial
    // number, location or user-defined name.
    void Add(const std::string& id, const boost::shared_ptr<DeviceInfo>& info);
    void Reserve(size_t count) { m_sequence.reserve(count); }

    uint64_t GetSize() const override;
    std::string GetID(uint64_t index) const override;
    bool FindDeviceID(const std::string& identifier, std::string& id) const override;
    boost::shared_ptr<KPX::U3VLib::DeviceInfo> GetDeviceInfo(const std::string& id) const override;

private:
    typedef std::map<std::string, boost::shared_ptr<DeviceInfo>> Index;
    std::vector<boost::shared_ptr<DeviceInfo>> m_sequence;
    Index m_byID;
    Index m_byGUID;
    Index m_bySerialNumber;
    Index m_byLocation;
    Index m_byUserDefinedName;
};

class DriverHandler::Device : public virtual KPX::U3VLib::Device
{
public:
    typedef boost::optional<std::string> Text;
    // -1009 "No control channel passed." without a control channel.
    Device(const boost::shared_ptr<ControlChannel>& control, const boost::shared_ptr<EventChannel>& event,
           const boost::shared_ptr<StreamChannel>& stream, const Text& location, const Text& serialNumber,
           const Text& userDefinedName);
    ~Device() override;

    boost::shared_ptr<ControlChannel> GetControlChannel() const override;
    bool HasEventChannel() const override;
    boost::shared_ptr<EventChannel> GetEventChannel() const override;
    bool HasStreamChannel() const override;
    boost::shared_ptr<StreamChannel> GetStreamChannel() const override;
    bool HasDriverPath() const override;
    std::string GetDriverPath() const override;
    bool HasDeviceLocation() const override;
    std::string GetDeviceLocation() const override;
    bool HasSerialNumber() const override;
    std::string GetSerialNumber() const override;
    bool HasUserDefinedName() const override;
    std::string GetUserDefinedName() const override;

private:
    boost::shared_ptr<ControlChannel> m_pControlChannel;
    boost::shared_ptr<EventChannel> m_pEventChannel;
    boost::shared_ptr<StreamChannel> m_pStreamChannel;
    const Text m_location;
    const Text m_serialNumber;
    const Text m_userDefinedName;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
