// AES in CFB mode with full-block (128-bit) feedback, and fresh vectors for it.
#pragma once

#include <cstddef>
#include <vector>

namespace KPX {
namespace FileContainer {

constexpr std::size_t kAesCfbVectorSize = 16;

// Encrypts or decrypts size bytes from input to output (which may be the same
// buffer) under the key and a 16-byte vector. Reentrant; a key length AES
// refuses gives Crypto++'s exception.
void AesCfbEncrypt(const std::vector<unsigned char>& key, const unsigned char* vector, const unsigned char* input,
                   unsigned char* output, std::size_t size);
void AesCfbDecrypt(const std::vector<unsigned char>& key, const unsigned char* vector, const unsigned char* input,
                   unsigned char* output, std::size_t size);

// Random bytes from a pool made for this call and seeded with 32 bytes of the
// operating system's non-blocking entropy source.
void FillRandom(unsigned char* output, std::size_t size);

} // namespace FileContainer
} // namespace KPX
