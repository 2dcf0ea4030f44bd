/*
 * Turns received payload and message bytes into lists of id, offset and length, without copying
 * the data. Chunks are walked backwards, since a chunk's length is stored behind its data; events
 * are walked forwards, since their size comes first. GenDC adds a descent from container to
 * component to part, then runs the same backward walk on the chunk parts it found. Results replace
 * the caller's list only after the whole input has passed, so a false return leaves that list as
 * it was. Lengths are compared with the bytes remaining, by subtraction, so that a huge value
 * cannot wrap a sum.
 */
#include "TrailerParsers.h"

#include "NodeMap.h"

#include <algorithm>

namespace lrx::nodes {

namespace {

constexpr uint8_t kGvcpKey = 0x42;
constexpr uint64_t kGvcpHeader = 8;
constexpr uint16_t kEventCmd = 0x00C0;
constexpr uint16_t kEventDataCmd = 0x00C2;
constexpr uint8_t kFlagExtendedId = 0x10;
constexpr uint64_t kGevEntry = 16;
constexpr uint64_t kGevExtendedEntry = 24;
constexpr uint32_t kU3vEventPrefix = 0x45563355; // "U3VE"
// Four signature bytes plus the 8-byte command header, which therefore starts at offset 4.
constexpr uint64_t kU3vPrefix = 12;
constexpr uint16_t kGenCpEventCmd = 0x0C00;
constexpr uint64_t kGenCpEventHeader = 12;
constexpr uint64_t kGenCpCommandHeader = 8;
constexpr uint32_t kSerialPreamble = 0x0100;
constexpr uint64_t kSerialPrefix = 8;
constexpr uint64_t k1394IdQuadlet = 4;
constexpr uint32_t kGenDcSignature = 0x43444E47; // "GNDC"
constexpr uint8_t kGenDcMajor = 1;
constexpr uint32_t kGenDcContainerType = 0x1000;
constexpr uint32_t kGenDcComponentType = 0x2000;
constexpr uint32_t kGenDcChunkPartType = 0x4000;
constexpr uint64_t kGenDcContainerHeader = 56;
constexpr uint64_t kGenDcComponentHeader = 48;
constexpr uint64_t kGenDcPartHeader = 40;

uint32_t Be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters. The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an
// int, would reach the sign bit.
uint32_t Word(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Word(p, false)) | uint64_t(Word(p + 4, false)) << 32;
}

// Walks the trailers of [begin, end) from its end; every byte must belong to a chunk. With the
// complement, each trailer carries ~length after the length.
bool WalkTrailers(const uint8_t* payload, uint64_t begin, uint64_t end, bool bigEndian, bool complement,
                  std::vector<tChunkSpan>* found)
{
    const uint64_t trailer = complement ? 12 : 8;
    while (end > begin) {
        // The null test sits inside the loop, so an empty range succeeds with no chunks even for a
        // null payload. The count includes spans from earlier calls with the same vector, which
        // makes the cap hold for a whole GenDC container.
        if (payload == nullptr || end - begin < trailer || found->size() >= kMaxSpans)
            return false;
        const uint8_t* at = payload + end - trailer;
        const uint64_t id = Word(at, bigEndian);
        const uint32_t length = Word(at + 4, bigEndian);
        if (complement && Word(at + 8, bigEndian) != ~length)
            return false;
        // The check above proved that the trailer fits, so this subtraction cannot wrap. With 20
        // bytes left and an 8-byte trailer, a length of up to 12 passes.
        if (length > end - begin - trailer)
            return false;
        // Moves end to the start of this chunk's data, which is both the span's offset and the end
        // of the chunk before it. For 12 bytes with a length of 4, end becomes 12 - (8 + 4) = 0
        // and the walk is complete. Spans thus come out last chunk first.
        end -= trailer + length;
        found->push_back({id, end, length});
    }
    return true;
}

// GenCP events in [at, end): size (at least the 12-byte header), id, timestamp, data.
bool WalkGenCpEvents(const uint8_t* message, uint64_t at, uint64_t end, std::vector<tEventSpan>* events)
{
    std::vector<tEventSpan> found;
    while (at < end) {
        if (end - at < kGenCpEventHeader || found.size() >= kMaxSpans)
            return false;
        const uint64_t length = Le16(message + at);
        // The lower limit also guarantees progress: a size of 0 would leave 'at' where it is.
        if (length < kGenCpEventHeader || length > end - at)
            return false;
        found.push_back({Le16(message + at + 2), at, length});
        at += length;
    }
    // An empty range is a failure here, unlike in WalkTrailers: a message must hold at least one
    // event.
    if (found.empty())
        return false;
    events->swap(found);
    return true;
}

// A GenCP command header at 'at' that announces events: their range, within the message.
bool GenCpEventRange(const uint8_t* message, uint64_t size, uint64_t at, uint64_t* begin, uint64_t* end)
{
    // Needs at <= size, or the subtraction wraps; both callers check the size of their prefix
    // first.
    if (size - at < kGenCpCommandHeader || Le16(message + at + 2) != kGenCpEventCmd)
        return false;
    const uint64_t length = Le16(message + at + 4);
    *begin = at + kGenCpCommandHeader;
    // Bytes after the announced length are tolerated and left out of the range. On failure *begin
    // has already been changed, so callers must not go on to use it.
    if (length > size - *begin)
        return false;
    *end = *begin + length;
    return true;
}

// The byte range [offset, offset + length) lies inside [begin, end).
bool Inside(uint64_t offset, uint64_t length, uint64_t begin, uint64_t end)
{
    // Testing offset <= end first keeps end - offset from wrapping, and offset + length is never
    // formed because 64-bit fields could overflow it. In [56, 110), offset 100 with length 20
    // fails, since only 10 bytes remain.
    return offset >= begin && offset <= end && length <= end - offset;
}

// A half-open byte range, counted from the start of the container.
struct tRange
{
    uint64_t begin;
    uint64_t end;
};

// A GenDC part header at 'at'; a chunk part's data range is kept. False when malformed.
bool GenDcPart(const uint8_t* container, uint64_t descriptor, tRange data, uint64_t at,
               std::vector<tRange>* chunkParts)
{
    // The fixed 40 bytes must lie in the descriptor before any field is read; the header's own
    // size is then checked separately.
    if (!Inside(at, kGenDcPartHeader, 0, descriptor))
        return false;
    const uint8_t* part = container + at;
    const uint64_t headerSize = Word(part + 4, false);
    if (headerSize < kGenDcPartHeader || !Inside(at, headerSize, 0, descriptor))
        return false;
    // Parts of other types are accepted and skipped, without checking their data range.
    if (Le16(part) != kGenDcChunkPartType)
        return true;
    const uint64_t length = Le64(part + 24);
    const uint64_t offset = Le64(part + 32);
    if (!Inside(offset, length, data.begin, data.end))
        return false;
    chunkParts->push_back({offset, offset + length});
    return true;
}

// Checks one component header and visits its parts through the list of 64-bit offsets behind the
// fixed 48 bytes. A header with 3 parts must be at least 48 + 24 = 72 bytes long. partsLeft is one
// budget shared by all components, so headers that repeat or point to the same place cannot
// multiply the work.
bool GenDcComponent(const uint8_t* container, uint64_t descriptor, tRange data, uint64_t at, uint64_t* partsLeft,
                    std::vector<tRange>* chunkParts)
{
    if (!Inside(at, kGenDcComponentHeader, 0, descriptor))
        return false;
    const uint8_t* component = container + at;
    const uint64_t headerSize = Word(component + 4, false);
    const uint64_t parts = Le16(component + 46);
    if (Le16(component) != kGenDcComponentType || parts > *partsLeft ||
        headerSize < kGenDcComponentHeader + 8 * parts || !Inside(at, headerSize, 0, descriptor))
        return false;
    *partsLeft -= parts;
    for (uint64_t i = 0; i < parts; ++i) {
        if (!GenDcPart(container, descriptor, data, Le64(component + kGenDcComponentHeader + 8 * i), chunkParts))
            return false;
    }
    return true;
}

} // namespace

bool ParseChunkTrailers(const uint8_t* payload, uint64_t size, bool bigEndian, std::vector<tChunkSpan>* chunks)
{
    std::vector<tChunkSpan> found;
    if (!WalkTrailers(payload, 0, size, bigEndian, false, &found))
        return false;
    chunks->swap(found);
    return true;
}

bool ParseDcamChunks(const uint8_t* payload, uint64_t size, std::vector<tChunkSpan>* chunks)
{
    std::vector<tChunkSpan> found;
    if (!WalkTrailers(payload, 0, size, true, true, &found))
        return false;
    chunks->swap(found);
    return true;
}

bool ParseGenDcChunks(const uint8_t* container, uint64_t size, std::vector<tChunkSpan>* chunks)
{
    // The size test comes before the reads, which all stay within the 56 header bytes.
    if (container == nullptr || size < kGenDcContainerHeader || Word(container, false) != kGenDcSignature ||
        container[4] != kGenDcMajor || Le16(container + 8) != kGenDcContainerType)
        return false;
    const uint64_t headerSize = Word(container + 12, false);
    const uint64_t dataSize = Le64(container + 32);
    const uint64_t dataOffset = Le64(container + 40);
    const uint64_t descriptor = Word(container + 48, false);
    // The header must have room for 8 bytes per component: a header size of 80 allows (80 - 56) /
    // 8 = 3.
    const uint64_t components = Word(container + 52, false);
    // The descriptor holds the container header; the data follows the descriptor.
    if (descriptor > size || headerSize < kGenDcContainerHeader || headerSize > descriptor ||
        components > (headerSize - kGenDcContainerHeader) / 8 || components > kMaxSpans ||
        !Inside(dataOffset, dataSize, descriptor, size))
        return false;
    const tRange data{dataOffset, dataOffset + dataSize};
    std::vector<tRange> chunkParts;
    uint64_t partsLeft = kMaxSpans;
    for (uint64_t i = 0; i < components; ++i) {
        if (!GenDcComponent(container, descriptor, data, Le64(container + kGenDcContainerHeader + 8 * i),
                            &partsLeft, &chunkParts))
            return false;
    }
    // Once sorted by start, an overlap shows up between neighbours, so one comparison per part is
    // enough. Parts that merely touch are allowed.
    std::sort(chunkParts.begin(), chunkParts.end(),
              [](const tRange& a, const tRange& b) { return a.begin < b.begin; });
    std::vector<tChunkSpan> found;
    for (size_t i = 0; i < chunkParts.size(); ++i) {
        if (i > 0 && chunkParts[i].begin < chunkParts[i - 1].end)
            return false;
        if (!WalkTrailers(container, chunkParts[i].begin, chunkParts[i].end, false, false, &found))
            return false;
    }
    chunks->swap(found);
    return true;
}

bool ParseChunks(eChunkLayout layout, const uint8_t* payload, uint64_t size, std::vector<tChunkSpan>* chunks)
{
    switch (layout) {
    case eChunkLayout::kGev:
        return ParseChunkTrailers(payload, size, true, chunks);
    case eChunkLayout::kU3v:
        return ParseChunkTrailers(payload, size, false, chunks);
    case eChunkLayout::kDcam:
        return ParseDcamChunks(payload, size, chunks);
    case eChunkLayout::kGenDc:
        return ParseGenDcChunks(payload, size, chunks);
    }
    // Reached only with a value outside the enumeration; chunks stays untouched.
    return false;
}

bool ParseGevEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events)
{
    if (message == nullptr)
        return false;
    std::vector<tEventSpan> found;
    // The key byte, with room for a header, selects packet reading. A packet that then fails is
    // not tried again as a bare entry.
    if (size >= kGvcpHeader && message[0] == kGvcpKey) {
        const uint32_t command = Be16(message + 2);
        const uint64_t length = Be16(message + 4);
        if (length > size - kGvcpHeader)
            return false;
        const uint64_t entry = (message[1] & kFlagExtendedId) != 0 ? kGevExtendedEntry : kGevEntry;
        if (command == kEventCmd) {
            // Zero needs its own test because it passes the remainder test. A length of 48 means
            // three 16-byte entries, or two of 24 with extended ids.
            if (length == 0 || length % entry != 0 || length / entry > kMaxSpans)
                return false;
            for (uint64_t at = kGvcpHeader; at < kGvcpHeader + length; at += entry)
                found.push_back({Be16(message + at + 2), at, entry});
        } else if (command == kEventDataCmd) {
            // One entry takes the whole length, so its span covers the entry header and the data
            // behind it.
            if (length < entry)
                return false;
            found.push_back({Be16(message + kGvcpHeader + 2), kGvcpHeader, length});
        } else {
            return false;
        }
    } else {
        if (size < kGevEntry)
            return false;
        found.push_back({Be16(message + 2), 0, size});
    }
    events->swap(found);
    return true;
}

bool ParseU3vEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events)
{
    if (message == nullptr)
        return false;
    uint64_t begin = 0;
    uint64_t end = size;
    // Without the signature the whole message is walked as events. With it, the command header at
    // 4 moves the start to 12, and a bad header fails the message.
    if (size >= kU3vPrefix && Word(message, false) == kU3vEventPrefix &&
        !GenCpEventRange(message, size, kU3vPrefix - kGenCpCommandHeader, &begin, &end))
        return false;
    return WalkGenCpEvents(message, begin, end, events);
}

bool ParseClEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events)
{
    if (message == nullptr)
        return false;
    uint64_t begin = 0;
    uint64_t end = size;
    // The command header follows the 8-byte prefix, so events start at 16; without the preamble
    // they start at 0.
    if (size >= kSerialPrefix && Le16(message) == kSerialPreamble &&
        !GenCpEventRange(message, size, kSerialPrefix, &begin, &end))
        return false;
    return WalkGenCpEvents(message, begin, end, events);
}

bool Parse1394Events(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events)
{
    if (message == nullptr || size < k1394IdQuadlet)
        return false;
    // The span starts at 0, so it includes the id quadlet itself.
    events->assign(1, tEventSpan{Word(message, true), 0, size});
    return true;
}

} // namespace lrx::nodes
