// The extended camera identifier: "<length>:<transport layer id><length>:<interface id><length>:
// <device id>", each length the decimal byte count of the text after its colon. It names a camera
// uniquely across producers and interfaces.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <string>

namespace lrx {

// "<length>:<text>" appended to `out`.
void AppendLengthPrefixed(std::string* out, const char* text, size_t length);
// The interface part: transport layer id and interface id, each length-prefixed.
std::string ExtendedIdPrefix(const char* transportLayerId, const char* interfaceId);
// The prefix followed by the length-prefixed device id.
std::string ExtendedCameraId(const std::string& prefix, const char* deviceId);

struct tIdPart
{
    const char* text = nullptr;
    size_t length = 0;
};

// True only for exactly three length-prefixed parts covering the whole text: each part starts with
// a decimal digit, its number ends at a colon and exactly that many characters follow before the
// text ends. The parts point into `text`.
bool ParseExtendedCameraId(const char* text, tIdPart* transportLayer, tIdPart* interface, tIdPart* device);

} // namespace lrx
