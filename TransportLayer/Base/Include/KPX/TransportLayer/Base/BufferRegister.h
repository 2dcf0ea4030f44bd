// A register over a byte array shared with its creator.
#pragma once

#include "KPX/TransportLayer/Base/Register.h"

#include <boost/shared_array.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Serves the first min(range size, length) bytes of the array. No signals.
class BufferRegister : public virtual Register
{
public:
    BufferRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode);
    BufferRegister(std::uint64_t address, std::uint64_t size, const boost::shared_array<char>& buffer,
                   std::size_t length, std::int32_t accessMode);

    AddressRange GetAddressRange() const override;
    std::int32_t GetAccessMode() const override;
    // "Buffer not available." (-1014) while no array is set.
    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override;
    void Write(std::uint64_t offset, const void* buffer, std::size_t* size) override;

    // "No buffer passed." (-1009) for null; "Invalid buffer size passed."
    // (-1009) for length 0. The range stays as it is.
    void SetBuffer(const boost::shared_array<char>& buffer, std::size_t length);
    bool HasBuffer() const;
    // "No buffer available." (-1001) while none is set.
    boost::shared_array<char> GetBuffer() const;
    std::size_t GetBufferSize() const;
    void ResetBuffer();
    void SetAccessMode(std::int32_t accessMode);

private:
    // Checks the access and answers where the bytes are.
    char* Prepare(std::uint64_t offset, const void* buffer, std::size_t* size, bool write);

    const AddressRange m_range;
    std::int32_t m_accessMode;
    boost::shared_array<char> m_buffer;
    std::size_t m_length;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
