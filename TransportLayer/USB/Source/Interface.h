// The USB interface module: the one GenTL interface through which every USB3
// Vision camera is reached. It lists the driver handler's devices from
// snapshots, answers device information, serves the "InterfacePort" registers,
// turns the driver handler's device changes into events of type 1001 and
// opens the device modules, which it closes with itself.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "KPX/TransportLayer/Base/InterfaceChangeEventData.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <boost/weak_ptr.hpp>

#include <map>

#include <string>
#include <vector>

namespace KPX {
namespace U3VLib {
class DeviceList;
class DriverHandler;
} // namespace U3VLib
namespace TransportLayer {
namespace USB {

class Device;

// Callers hold the module's mutex around every call.
class Interface : public KPX::Tools::TrackableObject<Base::BasicPort<Base::Interface>>,
                  public Base::BasicModule<KPX::Tools::BasicLockable<Base::Interface>>
{
public:
    using Base::Interface::GetDeviceInfo;
    using Base::Interface::GetInfo;
    using Base::BasicPort<Base::Interface>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    typedef Base::InterfaceChangeEventData<256> ChangeRecord;
    class ChangeEventAdapter;

    // Initialised and open. -1009 without settings, driver handler or parent.
    static boost::shared_ptr<Interface> Create(const boost::shared_ptr<const Settings>& settings,
                                               const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                                               const boost::shared_ptr<Base::System>& parent);
    ~Interface() override;

    bool IsOpen() const;

    // Every operation of a closed interface is "Interface not open." (-1006).
    void Close() override;
    std::uint32_t GetNumDevices() override;
    std::string GetDeviceID(std::uint32_t index) override;
    // Accepts the device ID and the driver handler's aliases of a device.
    boost::shared_ptr<const Base::Info> GetDeviceInfo(const std::string& deviceID, DEVICE_INFO_CMD command) override;
    boost::shared_ptr<Base::Device> OpenDevice(const std::string& deviceID, DEVICE_ACCESS_FLAGS flags) override;
    bool UpdateDeviceList(std::uint64_t timeout) override;
    boost::shared_ptr<const Base::Info> GetInfo(INTERFACE_INFO_CMD command) override;
    boost::shared_ptr<Base::System> GetParentTL() override;
    boost::shared_ptr<const Base::Info> GetPortInfo(PORT_INFO_CMD command) override;

private:
    typedef Base::GenericRegister<int> IntRegister;

    Interface(const boost::shared_ptr<const Settings>& settings,
              const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
              const boost::shared_ptr<Base::System>& parent);
    void Initialize();
    void AddEvents();
    void AddDescription();
    void AddRegisters();
    void CloseSteps();
    void RefuseClosed() const;
    void RefuseUnlisted() const;
    boost::shared_ptr<KPX::U3VLib::DeviceList> FreshList() const;
    // Lets go of the devices closed through their own handles.
    void PurgeClosedDevices();
    // The ID of the device DeviceSelectorReg points at.
    std::string SelectedDeviceID() const;

    void OnUpdateListWrite(const int& value, IntRegister& reg);
    void OnUpdateListChanged(IntRegister& reg);
    void OnCountRead(IntRegister& reg);
    void OnSelectorWrite(const int& value, IntRegister& reg);
    void OnListUpdatedRead(IntRegister& reg);
    void OnDeviceInfoRead(Base::InfoRegister& reg, std::int32_t command);
    void OnInquiryRead(IntRegister& reg);

    const boost::shared_ptr<const Settings> m_settings;
    const boost::weak_ptr<Base::System> m_parent;
    // protects (with the module's mutex): all fields below.
    bool m_open;
    boost::shared_ptr<KPX::U3VLib::DriverHandler> m_driverHandler;
    boost::shared_ptr<KPX::U3VLib::DeviceList> m_deviceList;
    boost::shared_ptr<ChangeEventAdapter> m_adapter;
    boost::shared_ptr<IntRegister> m_count;
    boost::shared_ptr<IntRegister> m_selector;
    std::vector<boost::shared_ptr<Base::InfoRegister>> m_deviceRegisters;
    // The devices opened here by ID; closed ones leave at the next open or
    // list update.
    std::map<std::string, boost::shared_ptr<Device>> m_devices;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
