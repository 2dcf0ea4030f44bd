// The USB device module: one opened USB3 Vision camera. It opens the camera
// through the driver handler, offers the remote-device, error and feature
// events, serves the "DevicePort" registers, hands out the remote device as
// the device's port and opens the camera's one data stream.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/Device.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/StringRegister.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <boost/weak_ptr.hpp>

#include <string>

namespace KPX {
namespace U3VLib {
class Device;
class DriverHandler;
class StreamChannel;
} // namespace U3VLib
namespace TransportLayer {
namespace USB {

class DataStream;
class RemoteDevice;

// Callers hold the module's mutex around every call (GetPortInfo takes it
// itself). Lock order: interface, driver handler, device, then its data
// stream or its remote device.
class Device : public KPX::Tools::TrackableObject<Base::BasicPort<Base::Device>>,
               public Base::BasicModule<KPX::Tools::BasicLockable<Base::Device>>
{
public:
    using Base::Device::GetInfo;
    using Base::BasicPort<Base::Device>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    // Opened: the camera with the access the flags ask for, its events, its
    // "DevicePort" and its remote device. "No settings passed." and "No
    // parent interface passed." (-1009); the failures of the open steps.
    static boost::shared_ptr<Device> Create(const boost::shared_ptr<const Settings>& settings,
                                            const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                                            const std::string& deviceID, DEVICE_ACCESS_FLAGS flags,
                                            const boost::shared_ptr<Base::Interface>& parent);
    ~Device() override;

    bool IsOpen() const;

    // Every operation of a closed device is "Device not open." (-1006).
    void Close() override;
    boost::shared_ptr<Base::RemoteDevice> GetPort() override;
    std::uint32_t GetNumDataStreams() override;
    std::string GetDataStreamID(std::uint32_t index) override;
    boost::shared_ptr<Base::DataStream> OpenDataStream(const std::string& streamID) override;
    boost::shared_ptr<const Base::Info> GetInfo(DEVICE_INFO_CMD command) override;
    boost::shared_ptr<Base::Interface> GetParentIF() override;
    boost::shared_ptr<const Base::Info> GetPortInfo(PORT_INFO_CMD command) override;

private:
    typedef Base::GenericRegister<int> IntRegister;

    Device(const boost::shared_ptr<const Settings>& settings, const boost::shared_ptr<Base::Interface>& parent);
    void Initialize(const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                    const std::string& deviceID, DEVICE_ACCESS_FLAGS flags);
    void AddEvents();
    void BuildPort();
    void CloseSteps();
    void RefuseClosed() const;
    // The ID of the one data stream: "Could not retrieve ID." (-1001) when
    // none can be formed.
    std::string StreamID() const;

    void OnStreamSelectorWrite(const int& value, IntRegister& reg);
    void OnStreamIDRead(Base::StringRegister& reg);

    const boost::shared_ptr<const Settings> m_settings;
    const boost::weak_ptr<Base::Interface> m_parent;
    // protects (with the module's mutex): all fields below.
    bool m_open;
    boost::shared_ptr<RemoteDevice> m_remoteDevice;
    boost::shared_ptr<DataStream> m_dataStream;
    boost::shared_ptr<KPX::U3VLib::Device> m_driverDevice;
    std::string m_deviceID;
    // Inquiry bits taken at open: 0 driver path, 1 device location.
    int m_inquiry;
    std::string m_driverPath;
    std::string m_deviceLocation;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
