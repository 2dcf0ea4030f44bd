// The USB library module: what GCInitLib opens; it opens the System.
#pragma once

#include "System.h"

#include "KPX/Tools/BasicLockable.h"
#include "KPX/TransportLayer/Base/Library.h"

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Callers hold the library's mutex around every call.
class Library : public KPX::Tools::BasicLockable<Base::Library>
{
public:
    using Base::Library::GetInfo;

    // Open from its creation. Bit 0 of option lets the data streams accept
    // announcements during acquisition; the other bits have no effect.
    Library(const std::string& path, std::uint32_t option);

    bool IsExtendedInit() const;

    // "Library not open." (-1002) once closed, for every operation.
    void Close() override;
    bool IsOpen() override;
    boost::shared_ptr<const Base::Info> GetInfo(TL_INFO_CMD command) override;
    // "System already open." (-1004) while one is open.
    boost::shared_ptr<Base::System> OpenSystem() override;

private:
    void RefuseClosed() const;

    const std::string m_path;
    const bool m_extendedInit;
    // protects (with the library's mutex): both fields.
    bool m_open;
    boost::shared_ptr<System> m_system;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
