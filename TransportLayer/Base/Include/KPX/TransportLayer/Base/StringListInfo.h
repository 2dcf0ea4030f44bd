// A list of texts: each with its zero byte, then one more zero byte.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <cstddef>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

class StringListInfo : public virtual VariableInfo
{
public:
    // Each entry is kept up to its first zero byte; an entry that is then
    // empty is refused with "Emtpy strings are not supported." (-1009).
    explicit StringListInfo(const std::vector<std::string>& entries);
    // Parses the zero-separated form; "No string passed." (-1009) for null.
    StringListInfo(const char* text, std::size_t length);

    const std::vector<std::string>& GetValue() const;

    INFO_DATATYPE GetDataType() const override;
    // 2 for an empty list.
    std::size_t GetSize() const override;
    void GetData(void* buffer, std::size_t* size) const override;

private:
    std::vector<std::string> m_entries;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
