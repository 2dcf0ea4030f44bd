/*
 * Keeps at most one open System per library object and ties its lifetime to the library's.
 * OpenSystem creates it, Close shuts it first and then refuses every further operation, Close
 * included.
 */
#include "Library.h"

#include "TLInfo.h"

#include "KPX/System/SharedMutexGuard.h"

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

Library::Library(const std::string& path, std::uint32_t option)
    : m_path(path), m_extendedInit((option & 1) != 0), m_open(true)
{
}

bool Library::IsExtendedInit() const
{
    return m_extendedInit;
}

void Library::RefuseClosed() const
{
    if (!m_open)
        throw Exception("Library not open.", GC_ERR_NOT_INITIALIZED);
}

void Library::Close()
{
    RefuseClosed();
    if (m_system) {
        try {
            // The guard ends with the try block, so the System's mutex is released before reset
            // can destroy the System that owns it.
            KPX::System::SharedMutexGuard guard(m_system->GetMutex());
            if (m_system->IsOpen())
                m_system->Close();
        } catch (...) {
            // The library closes whatever the System reports.
        }
        m_system.reset();
    }
    m_open = false;
}

bool Library::IsOpen()
{
    return m_open;
}

boost::shared_ptr<const Base::Info> Library::GetInfo(TL_INFO_CMD command)
{
    RefuseClosed();
    return TLInfo(command, m_path);
}

boost::shared_ptr<Base::System> Library::OpenSystem()
{
    RefuseClosed();
    if (m_system) {
        KPX::System::SharedMutexGuard guard(m_system->GetMutex());
        if (m_system->IsOpen())
            throw Exception("System already open.", GC_ERR_RESOURCE_IN_USE);
    }
    // A System closed through its own handle is replaced here; if Create throws, m_system keeps
    // the old closed one.
    m_system = System::Create(m_path);
    return m_system;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
