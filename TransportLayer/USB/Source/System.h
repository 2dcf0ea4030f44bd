// The USB System module. Until the USB access code exists it lists no
// interface, so a consumer sees a working producer without devices.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/System.h"

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Callers hold the module's mutex around every call.
class System : public Base::BasicPort<Base::System>,
               public Base::BasicModule<KPX::Tools::BasicLockable<Base::System>>
{
public:
    using Base::System::GetInfo;
    using Base::System::GetInterfaceInfo;
    using Base::BasicPort<Base::System>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    // Built and opened; path is the producer's own file.
    static boost::shared_ptr<System> Create(const std::string& path);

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
    std::vector<std::string> GetPortURLs() override;
    boost::shared_ptr<const Base::Info> GetPortURLInfo(std::uint32_t urlIndex, URL_INFO_CMD command) override;

private:
    explicit System(const std::string& path);
    void RefuseClosed() const;
    // "Invalid without interface list update." (-1014) before the first update.
    void RefuseUnlisted() const;

    const std::string m_path;
    const boost::shared_ptr<Base::BasicEventQueue<Base::ErrorData>> m_errors;
    // protects (with the module's mutex): both flags.
    bool m_open;
    bool m_listed;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
