/*
 * Turns bytes into SHA-256 digests, digests into hexadecimal text and such text back into digests.
 * DigestToText writes two digits per byte and DigestFromText takes just that form, so a 32-byte
 * digest survives the round trip unchanged.
 */
#include "Digest.h"

#include <cryptopp/sha.h>

namespace KPX {
namespace FileContainer {

std::vector<unsigned char> Sha256(const void* bytes, std::size_t size)
{
    std::vector<unsigned char> digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(digest.data(), static_cast<const CryptoPP::byte*>(bytes), size);
    return digest;
}

std::string DigestToText(const std::vector<unsigned char>& digest)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // The high half goes first: the byte 0xA7 gives 'A' from index 10, then '7' from index 7.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

namespace {

int DigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    // Lower-case letters end here too; callers convert to upper case first.
    return -1;
}

} // namespace

bool DigestFromText(const std::string& text, std::vector<unsigned char>& digest)
{
    if (text.size() != 2 * kDigestSize)
        return false;
    std::vector<unsigned char> result;
    result.reserve(kDigestSize);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i]);
        const int low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        result.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    // The caller's vector changes only on success, since the failures return before this swap.
    digest.swap(result);
    return true;
}

} // namespace FileContainer
} // namespace KPX
