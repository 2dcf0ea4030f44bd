#include "TrailerParsers.h"

#include "NodeMap.h"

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
constexpr uint64_t kU3vPrefix = 12;
constexpr uint16_t kGenCpEventCmd = 0x0C00;
constexpr uint64_t kGenCpEventHeader = 12;

uint32_t Be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Word(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool ParseChunkTrailers(const uint8_t* payload, uint64_t size, bool bigEndian, std::vector<tChunkSpan>* chunks)
{
    std::vector<tChunkSpan> found;
    uint64_t end = size;
    while (end > 0) {
        if (payload == nullptr || end < 8 || found.size() >= kMaxSpans)
            return false;
        const uint64_t id = Word(payload + end - 8, bigEndian);
        const uint64_t length = Word(payload + end - 4, bigEndian);
        if (length > end - 8)
            return false;
        end -= 8 + length;
        found.push_back({id, end, length});
    }
    chunks->swap(found);
    return true;
}

bool ParseGevEvents(const uint8_t* message, uint64_t size, std::vector<tEventSpan>* events)
{
    if (message == nullptr)
        return false;
    std::vector<tEventSpan> found;
    if (size >= kGvcpHeader && message[0] == kGvcpKey) {
        const uint32_t command = Be16(message + 2);
        const uint64_t length = Be16(message + 4);
        if (length > size - kGvcpHeader)
            return false;
        const uint64_t entry = (message[1] & kFlagExtendedId) != 0 ? kGevExtendedEntry : kGevEntry;
        if (command == kEventCmd) {
            if (length == 0 || length % entry != 0 || length / entry > kMaxSpans)
                return false;
            for (uint64_t at = kGvcpHeader; at < kGvcpHeader + length; at += entry)
                found.push_back({Be16(message + at + 2), at, entry});
        } else if (command == kEventDataCmd) {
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
    uint64_t at = 0;
    uint64_t end = size;
    if (size >= kU3vPrefix && Word(message, false) == kU3vEventPrefix) {
        if (Le16(message + 6) != kGenCpEventCmd)
            return false;
        const uint64_t length = Le16(message + 8);
        if (length > size - kU3vPrefix)
            return false;
        at = kU3vPrefix;
        end = kU3vPrefix + length;
    }
    std::vector<tEventSpan> found;
    while (at < end) {
        if (end - at < kGenCpEventHeader || found.size() >= kMaxSpans)
            return false;
        const uint64_t length = Le16(message + at);
        if (length < kGenCpEventHeader || length > end - at)
            return false;
        found.push_back({Le16(message + at + 2), at, length});
        at += length;
    }
    if (found.empty())
        return false;
    events->swap(found);
    return true;
}

} // namespace lrx::nodes
