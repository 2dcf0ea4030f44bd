#include "System.h"

#include "TLInfo.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using Base::Info;

System::System(const std::string& path)
    : m_path(path), m_errors(new Base::BasicEventQueue<Base::ErrorData>()), m_open(true), m_listed(false)
{
}

boost::shared_ptr<System> System::Create(const std::string& path)
{
    const boost::shared_ptr<System> system(new System(path));
    system->AddEventSlot(EVENT_ERROR, Base::GenericEventSlot::Create(EVENT_ERROR, system->m_errors));
    system->MarkModuleInitialized();
    system->Initialize();
    return system;
}

bool System::IsOpen() const
{
    return m_open;
}

void System::RefuseClosed() const
{
    if (!m_open)
        throw Exception("System not open.", GC_ERR_INVALID_HANDLE);
}

void System::RefuseUnlisted() const
{
    RefuseClosed();
    if (!m_listed)
        throw Exception("Invalid without interface list update.", GC_ERR_NOT_AVAILABLE);
}

void System::Close()
{
    RefuseClosed();
    Base::BasicPort<Base::System>::Uninitialize();
    ClearRegisters();
    Base::BasicModule<KPX::Tools::BasicLockable<Base::System>>::Uninitialize();
    UnregisterAllEvents();
    m_open = false;
}

std::uint32_t System::GetNumInterfaces()
{
    RefuseUnlisted();
    return 0;
}

std::string System::GetInterfaceID(std::uint32_t)
{
    RefuseUnlisted();
    throw Exception("Invalid index passed.", GC_ERR_INVALID_INDEX);
}

boost::shared_ptr<const Info> System::GetInterfaceInfo(const std::string&, INTERFACE_INFO_CMD)
{
    RefuseClosed();
    throw Exception("Invalid ID passed.", GC_ERR_INVALID_ID);
}

boost::shared_ptr<Base::Interface> System::OpenInterface(const std::string&)
{
    RefuseClosed();
    throw Exception("Invalid interface ID passed.", GC_ERR_INVALID_ID);
}

bool System::UpdateInterfaceList(std::uint64_t)
{
    RefuseClosed();
    const bool first = !m_listed;
    m_listed = true;
    return first;
}

boost::shared_ptr<const Info> System::GetInfo(TL_INFO_CMD command)
{
    RefuseClosed();
    return TLInfo(command, m_path);
}

boost::shared_ptr<const Info> System::GetPortInfo(PORT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    // GCGetPortInfo holds no lock: the port takes its own.
    KPX::System::SharedMutexGuard guard(GetMutex());
    RefuseClosed();
    switch (command) {
    case PORT_INFO_ID:
    case PORT_INFO_MODULE: return Answer(new Base::StringInfo(GetModuleName()));
    case PORT_INFO_VENDOR: return TLInfo(TL_INFO_VENDOR, m_path);
    case PORT_INFO_MODEL: return TLInfo(TL_INFO_MODEL, m_path);
    case PORT_INFO_TLTYPE: return TLInfo(TL_INFO_TLTYPE, m_path);
    case PORT_INFO_VERSION: return TLInfo(TL_INFO_VERSION, m_path);
    case PORT_INFO_PORTNAME: return Answer(new Base::StringInfo(GetPortName()));
    default: return Base::BasicPort<Base::System>::GetPortInfo(command);
    }
}

std::vector<std::string> System::GetPortURLs()
{
    RefuseClosed();
    return std::vector<std::string>();
}

boost::shared_ptr<const Info> System::GetPortURLInfo(std::uint32_t, URL_INFO_CMD)
{
    RefuseClosed();
    throw Exception("Invalid index passed.", GC_ERR_INVALID_INDEX);
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
