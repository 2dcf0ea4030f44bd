// Where a module's register description is: the text a GenTL port gives as its URL.
// "Local:<file>;<address hex>;<length hex>[?...]" names device memory; a standard file URL
// ("file:///<path>[?...]", "%XX" for a byte) a file on this machine. Device-given, so untrusted:
// the length is capped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lrx {

// Largest description, packed or inflated, that the library takes.
constexpr uint64_t kMaximumDescription = 64ull << 20;

struct tDescriptionLocation
{
    enum eKind { kNone, kLocal, kFile } kind = kNone;
    bool zip = false;
    // Local: whether address and length read as hexadecimal numbers.
    bool valid = false;
    uint64_t address = 0;
    uint64_t length = 0;
    std::string path; // File: the decoded path
};

// 0; 4 for a malformed location, an unknown suffix or another scheme. A Local length above the
// cap, or one that overflows, is not valid.
int32_t ParseDescriptionLocation(const char* text, tDescriptionLocation* location);

} // namespace lrx
