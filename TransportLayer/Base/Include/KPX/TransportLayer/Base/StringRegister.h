// A text register: the text followed by zero bytes up to the register's width.
#pragma once

#include "KPX/TransportLayer/Base/Register.h"
#include "KPX/Tools/BasicSignal.h"

#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// The text is always shorter than the width, so its image ends with a zero
// byte. Signals as for GenericRegister.
class StringRegister : public virtual Register
{
public:
    typedef KPX::Tools::Signal<void(StringRegister&)> ReadSignal;
    typedef KPX::Tools::Signal<void(const std::string&, StringRegister&)> WriteSignal;
    typedef KPX::Tools::Signal<void(StringRegister&)> ChangedSignal;

    StringRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode);
    StringRegister(std::uint64_t address, std::uint64_t size, const std::string& text, std::int32_t accessMode);

    AddressRange GetAddressRange() const override;
    std::int32_t GetAccessMode() const override;
    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override;
    // A write at offset 0 that fills the width or holds a zero byte replaces
    // the text; any other write merges with the current text.
    void Write(std::uint64_t offset, const void* buffer, std::size_t* size) override;

    // "String too long for register." (-1009) unless shorter than the width.
    // Raises no signal.
    void SetValue(const std::string& text);
    // "Register not initialized." (-1001) without a text.
    std::string GetValue() const;
    void Reset();
    void SetAccessMode(std::int32_t accessMode);

    ReadSignal& GetReadSignal();
    WriteSignal& GetWriteSignal();
    ChangedSignal& GetChangedSignal();

private:
    // The width's worth of bytes: the text, then zeros.
    std::string Image() const;

    const AddressRange m_range;
    std::string m_value;
    std::int32_t m_accessMode;
    KPX::Tools::BasicSignal<void(StringRegister&)> m_readSignal;
    KPX::Tools::BasicSignal<void(const std::string&, StringRegister&)> m_writeSignal;
    KPX::Tools::BasicSignal<void(StringRegister&)> m_changedSignal;
    bool m_initialized;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
