// Where a module's register description is found, read from a GenTL URL: "local:" with a file
// name, a hexadecimal address and length in the module's register space, or "file:" with a path,
// each optionally followed by "?SchemaVersion=". Schemes compare without regard to case.
//
// Reentrant. Locations come from producers: each is read in one pass, and a longer one than
// kMaxLocationLength is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lrx {

// Descriptions read from a register space are held whole in memory: larger ones are refused.
constexpr uint64_t kMaxDescriptionLength = 64ull << 20;
// A location names a file and a register range: longer ones are refused unread.
constexpr size_t kMaxLocationLength = 64 * 1024;

// Whether a description of `length` bytes at `address` can be read: not empty, not above the cap,
// and not wrapping the 64-bit address space.
constexpr bool IsDescriptionRangeUsable(uint64_t address, uint64_t length)
{
    return length != 0 && length <= kMaxDescriptionLength && address <= UINT64_MAX - length;
}

struct tDescriptionLocation
{
    int32_t result = 1; // 0 on success
    uint64_t address = 0;
    uint64_t length = 0;
};

// 0 with address and length of a "local:" location; 12 without text; 23 (logged) for a text
// not of the form, numbers beyond 64 bits, or a text longer than kMaxLocationLength.
tDescriptionLocation ParseDescriptionLocation(const char* location);

// 0 and whether the URL's scheme is "file" (else "local"); 4 when it is neither, or for a line end
// after the scheme or a URL longer than kMaxLocationLength.
int32_t DescriptionSchemeOf(const std::string& url, bool* isFile);

// 0 and the description's file name: of a "file:" URL the local path it names as a standard file
// URL ("file:///opt/cam.xml?SchemaVersion=1.0.0" and "file://localhost/opt/cam.xml" name
// /opt/cam.xml); of a "local:" URL the name before the first ';' or '?'; each percent-decoded
// ("%hh" a byte). 4 when the URL has none, names another host, or holds a bad escape.
int32_t DescriptionFileNameOf(const std::string& url, std::string* name);

// 0 and the text with every "%hh" replaced by its byte; 4 for a "%" not followed by two
// hexadecimal digits or an escape of a zero byte.
int32_t PercentDecoded(const std::string& text, std::string* decoded);

} // namespace lrx
