// The chunk list of a buffer: the walk over chunk bytes and the checks of the
// buffer's information block, on bytes built here.
#include "StreamChunks.h"

#include "CodeOf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using KPX::TransportLayer::USB::ChunkAreaOf;
using KPX::TransportLayer::USB::WalkChunks;
using KpxTest::CodeOf;

// Chunk bytes in the order of the buffer: data, then id and length.
struct ChunkBytes
{
    // Appends payload bytes. The value is a filler that the checks never look at; returning the
    // object lets a case be written as one chain.
    ChunkBytes& Data(std::size_t count, std::uint8_t value = 0xA5)
    {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    // Writes both words with the low byte first, so an id of 0x1234 becomes 34 12 00 00. The
    // length is written as given and need not match the data before it, which is how the malformed
    // cases are made.
    ChunkBytes& Trailer(std::uint32_t id, std::uint32_t length)
    {
        for (std::uint32_t word : {id, length})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        return *this;
    }
    // The consistent form: the trailer states exactly the number of bytes just added.
    ChunkBytes& Chunk(std::uint32_t id, std::uint32_t length) { return Data(length).Trailer(id, length); }
    std::vector<std::uint8_t> bytes;
};

struct Entry
{
    std::uint64_t id;
    // Counted from the start of the buffer to the chunk's data, not to its trailer.
    std::ptrdiff_t offset;
    std::size_t length;
};

// A trailer follows its data, so the chunks can only be found backwards. With two chunks of 8 and
// 4 bytes the buffer has 8 + 8 + 4 + 8 = 28 bytes. The last trailer starts at 20 and states 4, so
// its data is at 16; the next trailer ends there, starts at 8 and states 8, so its data is at 0.
TEST(StreamChunks, WalkFindsTheChunksFromTheEnd)
{
    const struct
    {
        const char* name;
        ChunkBytes data;
        std::vector<Entry> expected;
    } kCases[] = {
        {"one chunk", ChunkBytes().Chunk(0x1234, 16), {{0x1234, 0, 16}}},
        {"two chunks, the last first", ChunkBytes().Chunk(0xA, 8).Chunk(0xB, 4), {{0xB, 16, 4}, {0xA, 0, 8}}},
        {"an empty chunk first", ChunkBytes().Trailer(0xA, 0).Chunk(0xB, 4), {{0xB, 8, 4}, {0xA, 0, 0}}},
        {"only an empty chunk", ChunkBytes().Trailer(0xC, 0), {{0xC, 0, 0}}},
        {"nothing filled", ChunkBytes(), {}},
        {"ids keep all 32 bits", ChunkBytes().Chunk(0xFFFFFFFF, 4), {{0xFFFFFFFF, 0, 4}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // For the case with nothing filled the size is 0 and the pointer may be null; the walk
        // must return an empty list.
        const std::vector<SINGLE_CHUNK_DATA> found = WalkChunks(c.data.bytes.data(), c.data.bytes.size());
        // An assertion rather than an expectation, because the loop below indexes the expected
        // list by the found count.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].ChunkID, c.expected[i].id);
            EXPECT_EQ(found[i].ChunkOffset, c.expected[i].offset);
            EXPECT_EQ(found[i].ChunkLength, c.expected[i].length);
        }
    }
}

// Each case fails for one reason. Length 6 fits into the 8 bytes but is not a multiple of 4; 12 is
// aligned but too long. 0xFFFFFFFC is aligned as well and would read as -4 in signed 32 bits, so
// it guards the range check against wrapping. Stray bytes and short buffers leave fewer than the 8
// bytes of a trailer.
TEST(StreamChunks, WalkRefusesMalformedChunks)
{
    const struct
    {
        const char* name;
        ChunkBytes data;
        const char* message;
    } kCases[] = {
        {"length not a multiple of 4", ChunkBytes().Data(8).Trailer(1, 6), "Chunk data not aligned to 4 bytes."},
        {"length beyond the data before it", ChunkBytes().Data(8).Trailer(1, 12), "Invalid chunk data found."},
        {"a huge length", ChunkBytes().Data(8).Trailer(1, 0xFFFFFFFC), "Invalid chunk data found."},
        {"stray bytes before the first chunk", ChunkBytes().Data(4).Chunk(1, 8),
         "Chunk data cannot be parsed correctly."},
        {"fewer bytes than a trailer", ChunkBytes().Data(5), "Chunk data cannot be parsed correctly."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(CodeOf([&] { WalkChunks(c.data.bytes.data(), c.data.bytes.size()); }, &message), GC_ERR_ERROR);
        EXPECT_EQ(message, c.message);
    }
}

// A 176-byte information block with the given mask and fields.
struct InfoBlock
{
    // Starts as a block that passes all checks, so a case changes only what it wants refused. As
    // the cases below show, bit 0 announces the pointer at 8, bit 1 the size at 16, bit 8 the
    // completeness at 48, bit 10 the status at 52, bit 11 the filled size at 56 and bit 20 the
    // payload type at 128.
    InfoBlock()
    {
        Set<std::uint64_t>(0, 0x7 | 0x3E0 | (1u << 10) | (1u << 11) | (1u << 20));
        // A copied block keeps the address of the block it was copied from, so a test that
        // compares with memory needs a block built in place.
        Set<std::uint64_t>(8, reinterpret_cast<std::uintptr_t>(memory));
        Set<std::uint64_t>(16, sizeof memory);
        Set<std::uint64_t>(56, 24);
        Set<std::uint64_t>(128, PAYLOAD_TYPE_CHUNK_DATA);
    }
    // The template argument fixes how many bytes are written, so callers name it instead of
    // relying on the type of a literal. The offset plus that width must stay within the 176 bytes;
    // nothing checks it here.
    template <class T>
    InfoBlock& Set(std::size_t offset, T value)
    {
        std::memcpy(bytes + offset, &value, sizeof value);
        return *this;
    }
    // Withdraws a field without touching its value: clearing bit 1 turns a low mask of 0x7 into
    // 0x5 while the size at 16 stays.
    InfoBlock& ClearBit(unsigned bit)
    {
        std::uint64_t mask;
        std::memcpy(&mask, bytes, 8);
        return Set<std::uint64_t>(0, mask & ~(std::uint64_t(1) << bit));
    }
    // Zeroed before the constructor body runs, so the fields it does not set, such as those at 48
    // and 52, read as 0.
    std::uint8_t bytes[176] = {};
    std::uint8_t memory[32] = {};
};

TEST(StreamChunks, InfoBlockOfAGoodChunkBufferGivesItsFilledData)
{
    InfoBlock block;
    const auto area = ChunkAreaOf(block.bytes, sizeof block.bytes);
    EXPECT_EQ(area.base, block.memory);
    // 24 is the filled size, not the 32 bytes of the whole memory.
    EXPECT_EQ(area.filled, 24u);
}

// All cases but the last two also break a later check, and the message must be that of the earlier
// one, which pins the order. For example, 33 filled bytes exceed the size of 32 while the status
// bit is cleared too, and the filled size is reported.
TEST(StreamChunks, InfoBlockRefusalsComeInOrder)
{
    const struct
    {
        const char* name;
        InfoBlock block;
        GC_ERROR code;
        const char* message;
    } kCases[] = {
        {"no payload type", InfoBlock().ClearBit(20).Set<std::uint32_t>(48, 8), GC_ERR_NO_DATA,
         "Buffer payload type not available."},
        {"an image", InfoBlock().Set<std::uint64_t>(128, PAYLOAD_TYPE_IMAGE).Set<std::uint32_t>(48, 8),
         GC_ERR_NO_DATA, "Buffer contains no chunk data."},
        {"no completeness", InfoBlock().ClearBit(8).ClearBit(0), GC_ERR_NOT_AVAILABLE,
         "Buffer completeness not available."},
        {"incomplete", InfoBlock().Set<std::uint32_t>(48, 8).ClearBit(0), GC_ERR_NOT_AVAILABLE,
         "Buffer is incomplete."},
        {"no pointer", InfoBlock().ClearBit(0).ClearBit(1), GC_ERR_NOT_AVAILABLE, "Buffer pointer not available."},
        {"null pointer", InfoBlock().Set<std::uint64_t>(8, 0).ClearBit(1), GC_ERR_ERROR,
         "Invalid buffer pointer found."},
        {"no size", InfoBlock().ClearBit(1).ClearBit(11), GC_ERR_NOT_AVAILABLE, "Buffer size not available."},
        {"no filled size", InfoBlock().ClearBit(11).ClearBit(10), GC_ERR_NOT_AVAILABLE,
         "Buffer filled size not available."},
        {"filled beyond the size", InfoBlock().Set<std::uint64_t>(56, 33).ClearBit(10), GC_ERR_NOT_AVAILABLE,
         "Invalid buffer filled size found."},
        {"no status", InfoBlock().ClearBit(10), GC_ERR_NOT_AVAILABLE, "Buffer status not available."},
        {"status -1001", InfoBlock().Set<std::int32_t>(52, GC_ERR_ERROR), GC_ERR_NOT_AVAILABLE,
         "Buffer is not valid."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(CodeOf([&] { ChunkAreaOf(c.block.bytes, sizeof c.block.bytes); }, &message), c.code);
        EXPECT_EQ(message, c.message);
    }
    InfoBlock block;
    std::string message;
    // The block itself is good, so only the size, one byte short of 176, can cause the refusal.
    EXPECT_EQ(CodeOf([&] { ChunkAreaOf(block.bytes, 175); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Buffer info bundle too small.");
}

} // namespace
