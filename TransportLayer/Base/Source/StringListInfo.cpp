/*
 * Holds a list of strings and writes it as zero-terminated entries followed by a closing zero.
 * Stored entries are not empty, because an empty one would read as the end of the list.
 */
#include "KPX/TransportLayer/Base/StringListInfo.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

StringListInfo::StringListInfo(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        // Copying through c_str() cuts the entry at an embedded zero, so one that starts with a
        // zero is rejected as empty too.
        std::string copy(entry.c_str());
        // The spelling of this text is part of what consumers see; keep it.
        if (copy.empty())
            throw Exception("Emtpy strings are not supported.", GC_ERR_INVALID_PARAMETER);
        m_entries.push_back(copy);
    }
}

StringListInfo::StringListInfo(const char* text, std::size_t length)
{
    if (text == nullptr)
        throw Exception("No string passed.", GC_ERR_INVALID_PARAMETER);
    std::string current;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\0') {
            current += text[i];
        } else if (!current.empty()) {
            m_entries.push_back(current);
            current.clear();
        } else if (i != 0) {
            // An empty entry ends the list; a leading zero is skipped.
            return;
        }
    }
    // Keeps a last entry that lacks its terminator: the four bytes "ab\0c" give "ab" and "c".
    if (!current.empty())
        m_entries.push_back(current);
}

const std::vector<std::string>& StringListInfo::GetValue() const
{
    return m_entries;
}

INFO_DATATYPE StringListInfo::GetDataType() const
{
    return INFO_DATATYPE_STRINGLIST;
}

std::size_t StringListInfo::GetSize() const
{
    std::size_t size = 1;
    for (const std::string& entry : m_entries)
        size += entry.size() + 1;
    // "ab" and "c" need 3 + 2 + 1 = 6 bytes. An empty list is written as two zeros, and GetData
    // must produce the same count.
    return m_entries.empty() ? 2 : size;
}

void StringListInfo::GetData(void* buffer, std::size_t* size) const
{
    if (!PrepareCopy(buffer, size))
        return;
    char* out = static_cast<char*>(buffer);
    for (const std::string& entry : m_entries) {
        std::memcpy(out, entry.c_str(), entry.size() + 1);
        out += entry.size() + 1;
    }
    *out++ = '\0';
    if (m_entries.empty())
        *out++ = '\0';
    *size = static_cast<std::size_t>(out - static_cast<char*>(buffer));
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
