// Deriving keys from secrets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

// PBKDF2 (RFC 8018) with HMAC-SHA256: the secret's bytes exactly as given,
// the salt, the iteration count (at least 1) and the output length in bytes.
// Reentrant.
std::vector<unsigned char> DerivePbkdf2HmacSha256(const std::string& secret, const std::vector<unsigned char>& salt,
                                                  unsigned int iterations, std::size_t length);

} // namespace FileContainer
} // namespace KPX
