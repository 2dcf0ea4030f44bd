/*
 * Runs AES-CFB over caller-owned buffers and draws random bytes. Each call builds its own cipher
 * or pool, so no state passes between calls and the caller must keep the vector for decryption.
 */
#include "AesCfb.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

namespace KPX {
namespace FileContainer {

void AesCfbEncrypt(const std::vector<unsigned char>& key, const unsigned char* vector, const unsigned char* input,
                   unsigned char* output, std::size_t size)
{
    // Crypto++'s CFB feeds back a whole block unless told otherwise.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), vector);
    // CFB works as a stream cipher: no padding, and size need not be a multiple of 16.
    cipher.ProcessData(output, input, size);
}

void AesCfbDecrypt(const std::vector<unsigned char>& key, const unsigned char* vector, const unsigned char* input,
                   unsigned char* output, std::size_t size)
{
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cipher(key.data(), key.size(), vector);
    cipher.ProcessData(output, input, size);
}

void FillRandom(unsigned char* output, std::size_t size)
{
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    pool.GenerateBlock(output, size);
}

} // namespace FileContainer
} // namespace KPX
