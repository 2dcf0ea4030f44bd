// The chunk list of a delivered buffer: the checks of its information block
// (BUFFER_INFO 1001) and the walk over the USB3 Vision chunk layout. Pure
// functions over bytes: they take no lock and keep no state.
#pragma once

#include <GenTL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Where a buffer's chunk data lies.
struct ChunkArea
{
    const std::uint8_t* base;
    std::size_t filled;
};

// The filled part of a complete, valid chunk buffer, from its 176-byte
// information block of length bytes. Throws Base::Exception: "Buffer info
// bundle too small." (-1001), the missing-field refusals (-1014), "Buffer
// contains no chunk data." (-1008), "Buffer is incomplete." and "Buffer is
// not valid." (-1014).
ChunkArea ChunkAreaOf(const std::uint8_t* block, std::size_t length);

// Walks back from the end of the filled data: each chunk is its data followed
// by a little-endian 32-bit id and 32-bit length. The chunks in walk order
// (the last one first); a leading chunk may be empty. Throws Base::Exception
// (-1001) for an unaligned or overlong length and for bytes left over before
// the first chunk.
std::vector<SINGLE_CHUNK_DATA> WalkChunks(const std::uint8_t* data, std::size_t filled);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
