// A register without data: its slots serve every access.
#pragma once

#include "KPX/TransportLayer/Base/Register.h"
#include "KPX/Tools/BasicSignal.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

// The slots receive the offset inside the register, or the absolute address
// (start + offset) when absolute is set, the caller's buffer, the size
// pointer (which they may lower to the bytes moved) and the register. With
// no slot connected nothing is moved and the size stays.
class CallbackRegister : public virtual Register
{
public:
    typedef KPX::Tools::Signal<void(unsigned long, void*, unsigned long*, CallbackRegister&)> ReadSignal;
    typedef KPX::Tools::Signal<void(unsigned long, const void*, unsigned long*, CallbackRegister&)> WriteSignal;

    CallbackRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode, bool absolute);

    AddressRange GetAddressRange() const override;
    std::int32_t GetAccessMode() const override;
    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override;
    void Write(std::uint64_t offset, const void* buffer, std::size_t* size) override;

    void SetAccessMode(std::int32_t accessMode);
    ReadSignal& GetReadSignal();
    WriteSignal& GetWriteSignal();

private:
    const AddressRange m_range;
    std::int32_t m_accessMode;
    const bool m_absolute;
    KPX::Tools::BasicSignal<void(unsigned long, void*, unsigned long*, CallbackRegister&)> m_readSignal;
    KPX::Tools::BasicSignal<void(unsigned long, const void*, unsigned long*, CallbackRegister&)> m_writeSignal;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
