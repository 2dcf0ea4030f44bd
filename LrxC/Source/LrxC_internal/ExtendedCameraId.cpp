/*
 * Builds and parses camera ids made of three length-prefixed parts: transport layer, interface and
 * device. "TL", "eth0" and "cam" become "2:TL4:eth03:cam". The counts mark where each part ends,
 * so the parts may hold digits or colons without escaping.
 */
#include "ExtendedCameraId.h"

#include <cstdint>
#include <cstring>

namespace lrx {

void AppendLengthPrefixed(std::string* out, const char* text, size_t length)
{
    out->append(std::to_string(length));
    out->push_back(':');
    // An empty part is still written, as "0:", so the parser finds three parts.
    if (length)
        out->append(text, length);
}

std::string ExtendedIdPrefix(const char* transportLayerId, const char* interfaceId)
{
    std::string prefix;
    const char* tl = transportLayerId ? transportLayerId : "";
    const char* in = interfaceId ? interfaceId : "";
    AppendLengthPrefixed(&prefix, tl, std::strlen(tl));
    AppendLengthPrefixed(&prefix, in, std::strlen(in));
    return prefix;
}

std::string ExtendedCameraId(const std::string& prefix, const char* deviceId)
{
    std::string id = prefix;
    const char* device = deviceId ? deviceId : "";
    AppendLengthPrefixed(&id, device, std::strlen(device));
    return id;
}

namespace {

// One part at `*cursor`; advances past it.
bool ParsePart(const char** cursor, tIdPart* part)
{
    // Works on a copy; the caller's cursor moves only when the whole part is valid.
    const char* c = *cursor;
    if (*c < '0' || *c > '9')
        return false;
    uint64_t length = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        length = length * 10 + static_cast<uint64_t>(*c - '0');
        // Longer than any text can be: the end would be reached first.
        if (length > SIZE_MAX / 2)
            return false;
    }
    if (*c != ':')
        return false;
    ++c;
    // Exactly `length` characters, none of them the terminating zero.
    for (uint64_t i = 0; i < length; ++i)
        if (c[i] == '\0')
            return false;
    // Points into the parsed text without copying or a terminating zero: the text must outlive the
    // part, and readers must use the length.
    part->text = c;
    part->length = static_cast<size_t>(length);
    *cursor = c + length;
    return true;
}

} // namespace

bool ParseExtendedCameraId(const char* text, tIdPart* transportLayer, tIdPart* interface, tIdPart* device)
{
    if (!text)
        return false;
    tIdPart parts[3];
    const char* cursor = text;
    for (tIdPart& part : parts)
        if (!ParsePart(&cursor, &part))
            return false;
    // Anything after the third part makes the id invalid. The outputs are written only after this
    // test, so a failure leaves them untouched; null outputs are skipped.
    if (*cursor != '\0')
        return false;
    if (transportLayer)
        *transportLayer = parts[0];
    if (interface)
        *interface = parts[1];
    if (device)
        *device = parts[2];
    return true;
}

} // namespace lrx
