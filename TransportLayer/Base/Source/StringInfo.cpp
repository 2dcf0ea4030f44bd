/*
 * Holds one string and hands it out with its terminating zero. Both constructors cut the text at
 * the first zero byte, so GetSize matches what GetData copies: "abc" takes 4 bytes.
 */
#include "KPX/TransportLayer/Base/StringInfo.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

StringInfo::StringInfo(const std::string& text)
    : m_text(text.c_str())
{
}

StringInfo::StringInfo(const char* text, std::size_t length)
{
    if (text == nullptr)
        throw Exception("No string passed.", GC_ERR_INVALID_PARAMETER);
    // strnlen keeps the scan within length when the text has no terminator.
    m_text.assign(text, ::strnlen(text, length));
}

std::string StringInfo::GetValue() const
{
    return m_text;
}

INFO_DATATYPE StringInfo::GetDataType() const
{
    return INFO_DATATYPE_STRING;
}

std::size_t StringInfo::GetSize() const
{
    return m_text.size() + 1;
}

void StringInfo::GetData(void* buffer, std::size_t* size) const
{
    if (!PrepareCopy(buffer, size))
        return;
    std::memcpy(buffer, m_text.c_str(), m_text.size() + 1);
    *size = m_text.size() + 1;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
