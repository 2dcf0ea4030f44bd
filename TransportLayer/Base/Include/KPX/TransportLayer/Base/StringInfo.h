// A text answer: the characters and one terminating zero.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <cstddef>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

class StringInfo : public virtual VariableInfo
{
public:
    // Keeps the text up to its first zero byte.
    explicit StringInfo(const std::string& text);
    // At most length characters, stopping before the first zero byte;
    // "No string passed." (-1009) for a null text.
    StringInfo(const char* text, std::size_t length);

    std::string GetValue() const;

    INFO_DATATYPE GetDataType() const override;
    std::size_t GetSize() const override;
    void GetData(void* buffer, std::size_t* size) const override;

private:
    std::string m_text;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
