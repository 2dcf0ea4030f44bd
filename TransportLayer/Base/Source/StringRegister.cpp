/*
 * Keeps a string and presents it to Read and Write as a zero-padded image of fixed size. Read
 * notifies its listeners and then copies from the image. Write works out the new text, shows it to
 * the write listeners, stores it and then notifies the change listeners. Until a value is set,
 * reading throws.
 */
#include "KPX/TransportLayer/Base/StringRegister.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

StringRegister::StringRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode)
    : m_range(address, size)
    , m_accessMode(accessMode)
    , m_initialized(false)
{
}

StringRegister::StringRegister(std::uint64_t address, std::uint64_t size, const std::string& text,
                               std::int32_t accessMode)
    : StringRegister(address, size, accessMode)
{
    SetValue(text);
}

AddressRange StringRegister::GetAddressRange() const
{
    return m_range;
}

std::int32_t StringRegister::GetAccessMode() const
{
    return m_accessMode;
}

// SetValue keeps the text shorter than the range, so the replacement never lengthens the image.
// "abc" in 8 bytes is followed by five zeros.
std::string StringRegister::Image() const
{
    std::string image(m_range.GetSize(), '\0');
    image.replace(0, m_value.size(), m_value);
    return image;
}

void StringRegister::Read(std::uint64_t offset, void* buffer, std::size_t* size)
{
    CheckAccess(offset, buffer, size, m_range.GetSize(), m_accessMode, false);
    // Listeners run before the initialization test, so one that sets the value lets even a first
    // read succeed.
    m_readSignal(*this);
    if (!m_initialized)
        throw Exception("Register not initialized.", GC_ERR_ERROR);
    std::memcpy(buffer, Image().data() + offset, *size);
}

void StringRegister::Write(std::uint64_t offset, const void* buffer, std::size_t* size)
{
    CheckAccess(offset, buffer, size, m_range.GetSize(), m_accessMode, true);
    const char* bytes = static_cast<const char*>(buffer);
    // A write from offset 0 that fills the range or carries a terminator fixes the whole text, so
    // no old value is needed.
    const bool alone = offset == 0 && (*size == m_range.GetSize() || std::memchr(bytes, 0, *size) != nullptr);
    std::string text;
    if (alone) {
        text.assign(bytes, ::strnlen(bytes, *size));
    } else {
        if (m_accessMode == 3)
            m_readSignal(*this);
        if (!m_initialized)
            throw Exception("Register not initialized.", GC_ERR_ERROR);
        // Other writes are merged into the old image, and the result ends at its first zero.
        // Writing "XY" at offset 2 over "abcdef" gives "abXYef".
        std::string image = Image();
        image.replace(offset, *size, bytes, *size);
        text = image.substr(0, image.find('\0'));
    }
    // Called before the text is stored, so a listener that throws leaves the old value in place.
    m_writeSignal(text, *this);
    SetValue(text);
    try {
        m_changedSignal(*this);
    } catch (...) {
        // The text is stored; a listener's failure does not undo the write.
    }
}

void StringRegister::SetValue(const std::string& text)
{
    // One byte is reserved for the terminating zero: a range of 8 bytes holds at most 7
    // characters.
    if (text.size() >= m_range.GetSize())
        throw Exception("String too long for register.", GC_ERR_INVALID_PARAMETER);
    m_value = text;
    m_initialized = true;
}

std::string StringRegister::GetValue() const
{
    if (!m_initialized)
        throw Exception("Register not initialized.", GC_ERR_ERROR);
    return m_value;
}

void StringRegister::Reset()
{
    m_value.clear();
    m_initialized = false;
}

void StringRegister::SetAccessMode(std::int32_t accessMode)
{
    m_accessMode = accessMode;
}

StringRegister::ReadSignal& StringRegister::GetReadSignal()
{
    return m_readSignal;
}

StringRegister::WriteSignal& StringRegister::GetWriteSignal()
{
    return m_writeSignal;
}

StringRegister::ChangedSignal& StringRegister::GetChangedSignal()
{
    return m_changedSignal;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
