// The USB System module: the TL handle, the "TLPort" register space and the
// libusb driver handler. Without a driver handler (libusb could not start) it
// lists no interface and a consumer sees a working producer without devices.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/System.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include "Interface.h"

#include <string>

namespace KPX {
namespace U3VLib {
namespace LibUSB {
class DriverHandler;
}
} // namespace U3VLib
} // namespace KPX

namespace KPX {
namespace TransportLayer {
namespace USB {

// Callers hold the module's mutex around every call.
class System : public KPX::Tools::TrackableObject<Base::BasicPort<Base::System>>,
               public Base::BasicModule<KPX::Tools::BasicLockable<Base::System>>
{
public:
    using Base::System::GetInfo;
    using Base::System::GetInterfaceInfo;
    using Base::BasicPort<Base::System>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    // Built and opened. "No settings passed." (-1009) without settings.
    static boost::shared_ptr<System> Create(const boost::shared_ptr<const Settings>& settings);
    ~System() override;

    bool IsOpen() const;

    // Every operation of a closed System is "System not open." (-1006).
    void Close() override;
    std::uint32_t GetNumInterfaces() override;
    std::string GetInterfaceID(std::uint32_t index) override;
    boost::shared_ptr<const Base::Info> GetInterfaceInfo(const std::string& interfaceID,
                                                         INTERFACE_INFO_CMD command) override;
    boost::shared_ptr<Base::Interface> OpenInterface(const std::string& interfaceID) override;
    // True on the first update after opening only.
    bool UpdateInterfaceList(std::uint64_t timeout) override;
    boost::shared_ptr<const Base::Info> GetInfo(TL_INFO_CMD command) override;

    boost::shared_ptr<const Base::Info> GetPortInfo(PORT_INFO_CMD command) override;

private:
    typedef Base::GenericRegister<int> IntRegister;

    explicit System(const boost::shared_ptr<const Settings>& settings);
    void Initialize();
    // Failures leave the System without a driver handler.
    void CreateDriverHandler();
    void AddEvents();
    void AddDescription();
    void AddRegisters();
    // The close steps: each failure is swallowed so that all of them run.
    void CloseSteps();
    void RefuseClosed() const;
    // "Invalid without interface list update." (-1014) before the first update.
    void RefuseUnlisted() const;
    bool HasInterface() const;
    // "No interface available." (-1001) without a driver handler.
    void RefuseWithoutInterface() const;

    void OnCountRead(IntRegister& reg);
    void OnSelectorWrite(const int& value, IntRegister& reg);
    void OnUpdateListWrite(const int& value, IntRegister& reg);
    void OnUpdateListChanged(IntRegister& reg);
    void OnInterfaceInfoRead(Base::InfoRegister& reg);
    void OnListUpdatedRead(IntRegister& reg);

    const boost::shared_ptr<const Settings> m_settings;
    // protects (with the module's mutex): all fields below.
    bool m_open;
    bool m_listed;
    boost::shared_ptr<KPX::U3VLib::LibUSB::DriverHandler> m_driverHandler;
    // The last interface opened; kept closed after IFClose until the next open.
    boost::shared_ptr<Interface> m_interface;
    boost::shared_ptr<IntRegister> m_count;
    boost::shared_ptr<IntRegister> m_selector;
    boost::shared_ptr<Base::InfoRegister> m_interfaceID;
    boost::shared_ptr<Base::InfoRegister> m_interfaceName;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
