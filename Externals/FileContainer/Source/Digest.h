// SHA-256 digests and their text form in package manifests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

constexpr std::size_t kDigestSize = 32;

// Reentrant. Null bytes with size 0 give the digest of the empty message.
std::vector<unsigned char> Sha256(const void* bytes, std::size_t size);

// 64 upper-case hexadecimal digits.
std::string DigestToText(const std::vector<unsigned char>& digest);

// The digest that an upper-case text of exactly 64 hexadecimal digits names;
// false for any other text.
bool DigestFromText(const std::string& text, std::vector<unsigned char>& digest);

} // namespace FileContainer
} // namespace KPX
