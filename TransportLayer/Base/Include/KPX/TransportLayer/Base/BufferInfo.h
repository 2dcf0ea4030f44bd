// A byte sequence answer.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

class BufferInfo : public virtual VariableInfo
{
public:
    // Copies length bytes; "No buffer passed." (-1009) for null data, also
    // with length 0.
    BufferInfo(const void* data, std::size_t length);
    explicit BufferInfo(const std::vector<std::uint8_t>& bytes);

    INFO_DATATYPE GetDataType() const override;
    std::size_t GetSize() const override;
    // An empty value copied into a buffer writes nothing and sets *size to 0.
    void GetData(void* buffer, std::size_t* size) const override;

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
