// The remote device module: the GenTL port onto one opened camera's register
// space. Descriptions held in host memory answer from there; every other
// address is a "Direct Register" that reads and writes camera memory over the
// GenCP control channel.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/CallbackRegister.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {
class ControlChannel;
}
} // namespace Base
namespace USB {

// Callers hold the module's mutex around every port call; the Direct
// Registers take the control channel's mutex after it.
class RemoteDevice : public KPX::Tools::TrackableObject<Base::BasicPort<Base::RemoteDevice>>,
                     public KPX::Tools::BasicLockable<Base::RemoteDevice>
{
public:
    using Base::BasicPort<Base::RemoteDevice>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    // Initialised and open: the camera's descriptions retrieved and the
    // register map built. "No settings passed." and "No control channel
    // passed." (-1009); the failures of the retrieval and of the map.
    static boost::shared_ptr<RemoteDevice> Create(const boost::shared_ptr<const Settings>& settings,
                                                  const boost::shared_ptr<Base::GenCP::ControlChannel>& control,
                                                  const std::string& deviceID);
    ~RemoteDevice() override;

    bool IsOpen() const;
    // Under the module's mutex: uninitialises the port, clears it and lets the
    // control channel go; every later access is "Module is not available.".
    void Shutdown();

    // Takes the module's own mutex: GCGetPortInfo holds none.
    boost::shared_ptr<const Base::Info> GetPortInfo(PORT_INFO_CMD command) override;

    // The slots of the Direct Registers.
    void OnDirectRegisterRead(std::uint64_t address, void* buffer, std::size_t* size, Base::CallbackRegister& reg);
    void OnDirectRegisterWrite(std::uint64_t address, const void* buffer, std::size_t* size,
                               Base::CallbackRegister& reg);

private:
    RemoteDevice(const boost::shared_ptr<const Settings>& settings,
                 const boost::shared_ptr<Base::GenCP::ControlChannel>& control, const std::string& deviceID);
    void Initialize();
    void AddDirectRegister(std::uint64_t address, std::uint64_t size);
    // The port closed and emptied, the channel let go; failures dropped.
    void Release();
    // The channel, or "Module is not available." (-1006) once shut down.
    boost::shared_ptr<Base::GenCP::ControlChannel> Channel() const;
    // Channel after the argument checks of a Direct Register access (-1009).
    boost::shared_ptr<Base::GenCP::ControlChannel> DirectChannel(const void* buffer, const std::size_t* size) const;

    const boost::shared_ptr<const Settings> m_settings;
    const std::string m_deviceID;
    // protects (with the module's mutex): both fields below.
    bool m_open;
    boost::shared_ptr<Base::GenCP::ControlChannel> m_control;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
