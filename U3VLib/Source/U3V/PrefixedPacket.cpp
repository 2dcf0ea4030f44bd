/*
 * Lays a fixed header and its payload over a shared byte buffer and reads or writes the fields in
 * place. The constructor checks the sizes once, and the accessors rely on that without checks of
 * their own. AllocateBuffer prepares a buffer that a packet can then be built on. Copies of the
 * shared array refer to the same bytes, so a setter's change is seen by every holder.
 */
#include "U3V/PrefixedPacket.h"

#include "GenCP/FieldAccess.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>
#include <new>

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;
using KPX::TransportLayer::Base::GenCP::LoadField;
using KPX::TransportLayer::Base::GenCP::StoreField;

namespace {

// Field offsets from the start of the buffer.
constexpr uint64_t kFlagsOffset = 4;
// The prefix fills bytes 0 to 3; four 16-bit fields follow without gaps at 4, 6, 8 and 10.
constexpr uint64_t kCommandIdOffset = 6;
constexpr uint64_t kLengthOffset = 8;
constexpr uint64_t kRequestIdOffset = 10;

} // namespace

PrefixedPacket::PrefixedPacket(const boost::shared_array<uint8_t>& buffer, uint64_t totalSize)
    : m_Buffer(buffer), m_TotalSize(totalSize)
{
    if (!buffer) {
        throw BaseException("No packet data.", GC_ERR_INVALID_PARAMETER);
    }
    // Has to precede GetPayloadSize, which reads the length field inside the header.
    if (totalSize < kHeaderSize || totalSize > kMaxTotalSize) {
        throw BaseException("Invalid packet size passed.", GC_ERR_INVALID_PARAMETER);
    }
    // Bytes beyond the stated payload are accepted: a stated length of 20 passes with 24 bytes
    // after the header and fails with 16.
    if (kHeaderSize + GetPayloadSize() > totalSize) {
        throw BaseException("Invalid packet length found.", GC_ERR_INVALID_PARAMETER);
    }
}

// Returns an empty array both for an oversized payload and when memory runs out. Fields other than
// the length start as 0.
boost::shared_array<uint8_t> PrefixedPacket::AllocateBuffer(uint64_t payloadSize)
{
    // Without this check the cast below would cut the size to 16 bits, storing 70000 as 4464.
    if (payloadSize > kMaxPayloadSize) {
        return boost::shared_array<uint8_t>();
    }
    const uint64_t total = kHeaderSize + payloadSize;
    boost::shared_array<uint8_t> buffer(new (std::nothrow) uint8_t[total]);
    if (buffer) {
        std::memset(buffer.get(), 0, total);
        StoreField<uint16_t>(buffer.get() + kLengthOffset, static_cast<uint16_t>(payloadSize), false);
    }
    return buffer;
}

bool PrefixedPacket::HasPrefix(const uint8_t* data, uint64_t length, uint32_t prefix)
{
    return data && length >= kPrefixSize && LoadField<uint32_t>(data, false) == prefix;
}

// Reads bytes 8 and 9 unchecked, so data must hold at least 10 bytes. The result is what the
// header claims, not what has arrived.
uint64_t PrefixedPacket::StatedTotalSize(const uint8_t* data)
{
    return kHeaderSize + LoadField<uint16_t>(data + kLengthOffset, false);
}

void PrefixedPacket::SetFlags(uint16_t flags)
{
    StoreField<uint16_t>(m_Buffer.get() + kFlagsOffset, flags, false);
}

uint16_t PrefixedPacket::GetFlags() const
{
    return LoadField<uint16_t>(m_Buffer.get() + kFlagsOffset, false);
}

void PrefixedPacket::SetCommandId(uint16_t id)
{
    StoreField<uint16_t>(m_Buffer.get() + kCommandIdOffset, id, false);
}

uint16_t PrefixedPacket::GetCommandId() const
{
    return LoadField<uint16_t>(m_Buffer.get() + kCommandIdOffset, false);
}

void PrefixedPacket::SetRequestId(uint16_t id)
{
    StoreField<uint16_t>(m_Buffer.get() + kRequestIdOffset, id, false);
}

uint16_t PrefixedPacket::GetRequestId() const
{
    return LoadField<uint16_t>(m_Buffer.get() + kRequestIdOffset, false);
}

uint8_t* PrefixedPacket::GetPayload()
{
    return m_Buffer.get() + kHeaderSize;
}

// Read from the header on each call, so overwriting the length field through GetBuffer would undo
// the constructor's check.
uint64_t PrefixedPacket::GetPayloadSize() const
{
    return LoadField<uint16_t>(m_Buffer.get() + kLengthOffset, false);
}

bool PrefixedPacket::NeedsByteSwap() const
{
    return false;
}

uint32_t PrefixedPacket::GetPrefix() const
{
    return LoadField<uint32_t>(m_Buffer.get(), false);
}

void PrefixedPacket::SetPrefix(uint32_t prefix)
{
    StoreField<uint32_t>(m_Buffer.get(), prefix, false);
}

const boost::shared_array<uint8_t>& PrefixedPacket::GetBuffer() const
{
    return m_Buffer;
}

// The size given to the constructor, which can be larger than header plus payload.
uint64_t PrefixedPacket::GetTotalSize() const
{
    return m_TotalSize;
}

} // namespace U3VLib
} // namespace KPX
