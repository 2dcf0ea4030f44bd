/*
 * Turns a raw information block into the memory range of a buffer's chunk data and lists the
 * chunks found there. ChunkAreaOf tests the block field by field until the pointer and filled size
 * can be used; WalkChunks takes that range and reads it from end to start. Neither owns the
 * memory, so the caller must keep the buffer from being refilled during the walk.
 */
#include "StreamChunks.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

constexpr std::size_t kInfoBlockSize = 176;

// The block is the buffer's own host-order image.
template <class T>
T Field(const std::uint8_t* block, std::size_t offset)
{
    // Copied rather than cast, since block + offset need not be aligned for T.
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes)
{
    // Built from single bytes, so host byte order and alignment do not matter: 78 56 34 12 gives
    // 0x12345678.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void Require(std::uint64_t mask, unsigned bit, const char* message, GC_ERROR code = GC_ERR_NOT_AVAILABLE)
{
    // The 1 is widened first so that bits above 31 can be tested too; bit 20 tests 0x100000.
    if ((mask & (std::uint64_t(1) << bit)) == 0)
        throw Exception(message, code);
}

} // namespace

ChunkArea ChunkAreaOf(const std::uint8_t* block, std::size_t length)
{
    if (block == nullptr || length < kInfoBlockSize)
        throw Exception("Buffer info bundle too small.", GC_ERR_ERROR);
    // Each field below is read only after its bit in this mask is found set, and the order of the
    // tests decides which error is reported.
    const std::uint64_t mask = Field<std::uint64_t>(block, 0);

    Require(mask, 20, "Buffer payload type not available.", GC_ERR_NO_DATA);
    if (Field<std::uint64_t>(block, 128) != PAYLOAD_TYPE_CHUNK_DATA)
        throw Exception("Buffer contains no chunk data.", GC_ERR_NO_DATA);
    Require(mask, 8, "Buffer completeness not available.");
    if ((Field<std::uint32_t>(block, 48) & 0x8) != 0)
        throw Exception("Buffer is incomplete.", GC_ERR_NOT_AVAILABLE);
    Require(mask, 0, "Buffer pointer not available.");
    const std::uint64_t base = Field<std::uint64_t>(block, 8);
    if (base == 0)
        throw Exception("Invalid buffer pointer found.", GC_ERR_ERROR);
    Require(mask, 1, "Buffer size not available.");
    const std::uint64_t size = Field<std::uint64_t>(block, 16);
    Require(mask, 11, "Buffer filled size not available.");
    const std::uint64_t filled = Field<std::uint64_t>(block, 56);
    if (filled > size)
        throw Exception("Invalid buffer filled size found.", GC_ERR_NOT_AVAILABLE);
    Require(mask, 10, "Buffer status not available.");
    if (Field<std::int32_t>(block, 52) != 0)
        throw Exception("Buffer is not valid.", GC_ERR_NOT_AVAILABLE);
    return ChunkArea{reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(base)),
                     static_cast<std::size_t>(filled)};
}

std::vector<SINGLE_CHUNK_DATA> WalkChunks(const std::uint8_t* data, std::size_t filled)
{
    std::vector<SINGLE_CHUNK_DATA> chunks;
    // With 28 filled bytes and a last length of 12, p goes 28, 20, 8 and that chunk gets offset 8;
    // a length of 0 in the next trailer then ends the walk at p = 0. No filled bytes give an empty
    // list.
    std::size_t p = filled;
    // p >= 8, not p > 8: a chunk of no data may stand first in the buffer.
    while (p >= 8) {
        p -= 8;
        const std::uint32_t id = LittleEndian32(data + p);
        const std::uint32_t length = LittleEndian32(data + p + 4);
        if (length % 4 != 0)
            throw Exception("Chunk data not aligned to 4 bytes.", GC_ERR_ERROR);
        // Tested before the subtraction, as p is unsigned and would wrap.
        if (length > p)
            throw Exception("Invalid chunk data found.", GC_ERR_ERROR);
        p -= length;
        SINGLE_CHUNK_DATA chunk;
        chunk.ChunkID = id;
        chunk.ChunkOffset = static_cast<ptrdiff_t>(p);
        chunk.ChunkLength = length;
        chunks.push_back(chunk);
    }
    if (p != 0)
        throw Exception("Chunk data cannot be parsed correctly.", GC_ERR_ERROR);
    return chunks;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
