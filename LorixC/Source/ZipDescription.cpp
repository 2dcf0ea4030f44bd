/*
 * Turns the first entry of a ZIP archive into a zero-terminated heap text. The local header is
 * read and its sizes are checked against the received length before the data is touched; then the
 * entry is copied or inflated, and its CRC compared. Failure leaves the caller's pointer null and
 * frees the buffer.
 */
#include "ZipDescription.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace lrx {

namespace {

constexpr int32_t kBadArchive = 1;
constexpr int32_t kNoMemory = 2;
constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint64_t kHeaderSize = 30;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Built byte by byte, so neither alignment nor host byte order matters: 50 4B 03 04 gives
// 0x04034B50.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Inflate(const uint8_t* input, uint64_t inputSize, uint8_t* output, uint64_t outputSize)
{
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(outputSize);
    const int status = inflate(&stream, Z_FINISH);
    // Both conditions are needed: a stream that is cut off or too long for the buffer never
    // reaches its end, and a shorter one ends with too few bytes.
    const bool complete = status == Z_STREAM_END && stream.total_out == outputSize;
    inflateEnd(&stream);
    return complete;
}

} // namespace

int32_t UnpackZipDescription(const uint8_t* archive, uint64_t size, char** text)
{
    *text = nullptr;
    if (!archive || size < kHeaderSize || Le32(archive) != kLocalHeader)
        return kBadArchive;
    const uint32_t flags = Le16(archive + 6);
    const uint32_t method = Le16(archive + 8);
    const uint32_t crc = Le32(archive + 14);
    const uint64_t packed = Le32(archive + 18);
    const uint64_t unpacked = Le32(archive + 22);
    // The data follows the name and the extra field: a name of 8 bytes and no extra field give 38.
    // The sum is at most 131100, so it cannot overflow.
    const uint64_t offset = kHeaderSize + Le16(archive + 26) + Le16(archive + 28);
    // Sizes that follow the data (flag 3) are not in the header: nothing to check them against.
    if ((flags & kFlagDataDescriptor) || offset > size || packed > size - offset ||
        unpacked > kMaximumDescription)
        return kBadArchive;
    if (method != 0 && method != 8)
        return kBadArchive;
    if (method == 0 && packed != unpacked)
        return kBadArchive;
    // The additional zeroed byte terminates the text, and an empty stored entry still gets a
    // buffer.
    auto* out = static_cast<uint8_t*>(std::calloc(unpacked + 1, 1));
    if (!out)
        return kNoMemory;
    const uint8_t* data = archive + offset;
    bool good = true;
    if (method == 0)
        std::memcpy(out, data, unpacked);
    else
        good = unpacked > 0 && Inflate(data, packed, out, unpacked);
    if (good && crc32(0L, out, static_cast<uInt>(unpacked)) != crc)
        good = false;
    if (!good) {
        std::free(out);
        return kBadArchive;
    }
    *text = reinterpret_cast<char*>(out);
    return 0;
}

} // namespace lrx
