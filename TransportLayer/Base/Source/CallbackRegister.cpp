/*
 * Presents a register whose content lives elsewhere: each access is checked against the range and
 * mode and then passed to the slots connected to the read or write signal. The register holds no
 * data itself.
 */
#include "KPX/TransportLayer/Base/CallbackRegister.h"

#include <type_traits>

namespace KPX {
namespace TransportLayer {
namespace Base {

static_assert(std::is_same<std::size_t, unsigned long>::value, "size pointers are handed to the slots as they are");

CallbackRegister::CallbackRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode, bool absolute)
    : m_range(address, size)
    , m_accessMode(accessMode)
    , m_absolute(absolute)
{
}

AddressRange CallbackRegister::GetAddressRange() const
{
    return m_range;
}

std::int32_t CallbackRegister::GetAccessMode() const
{
    return m_accessMode;
}

void CallbackRegister::Read(std::uint64_t offset, void* buffer, std::size_t* size)
{
    CheckAccess(offset, buffer, size, m_range.GetSize(), m_accessMode, false);
    // An absolute register hands its slots the full address, a relative one the bare offset: at
    // address 0x1000, offset 0x20 arrives as 0x1020 or as 0x20.
    m_readSignal(m_absolute ? m_range.GetAddress() + offset : offset, buffer, size, *this);
}

void CallbackRegister::Write(std::uint64_t offset, const void* buffer, std::size_t* size)
{
    // Throws before the signal is raised, so slots see only accesses that passed the checks.
    CheckAccess(offset, buffer, size, m_range.GetSize(), m_accessMode, true);
    m_writeSignal(m_absolute ? m_range.GetAddress() + offset : offset, buffer, size, *this);
}

void CallbackRegister::SetAccessMode(std::int32_t accessMode)
{
    m_accessMode = accessMode;
}

CallbackRegister::ReadSignal& CallbackRegister::GetReadSignal()
{
    return m_readSignal;
}

CallbackRegister::WriteSignal& CallbackRegister::GetWriteSignal()
{
    return m_writeSignal;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
