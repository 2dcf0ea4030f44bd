/*
 * Derives a key of the requested length from a secret with PBKDF2 over HMAC-SHA-256; equal inputs
 * give equal keys, so salt, iteration count and length must be kept to derive a key again.
 */
#include "KPX/FileContainer/KeyDerivation.h"

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

namespace KPX {
namespace FileContainer {

std::vector<unsigned char> DerivePbkdf2HmacSha256(const std::string& secret, const std::vector<unsigned char>& salt,
                                                  unsigned int iterations, std::size_t length)
{
    std::vector<unsigned char> key(length);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
    pbkdf2.DeriveKey(key.data(), key.size(), 0, reinterpret_cast<const CryptoPP::byte*>(secret.data()), secret.size(),
                     salt.data(), salt.size(), iterations);
    return key;
}

} // namespace FileContainer
} // namespace KPX
