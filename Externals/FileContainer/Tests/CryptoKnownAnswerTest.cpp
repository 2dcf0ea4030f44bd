// Known answers for the cipher and the key derivation.
#include "AesCfb.h"
#include "TestPackages.h"

#include "KPX/FileContainer/Data.h"
#include "KPX/FileContainer/KeyDerivation.h"

#include <gtest/gtest.h>

using namespace KPX::FileContainer;
using namespace KPX::FileContainer::Testing;

namespace {

// NIST SP 800-38A, F.3.17 and F.3.18: CFB128-AES256.
const std::string kKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// 16 bytes, one AES block, as CFB needs to start its chain.
const std::string kVector = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes, so the chaining from one cipher block to the next is covered as well as
// the start from the vector.
const std::string kPlain = "6bc1bee22e409f96e93d7e117393172a"
                           "ae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52ef"
                           "f69f2445df4f9b17ad2b417be66c3710";
const std::string kCipher = "dc7e84bfda79164b7ecd8486985d3860"
                            "39ffed143b28b1c832113c6331e5407b"
                            "df10132415e54b92a13ed0a8267ae2f9"
                            "75a385741ab9cef82031623d55b1e471";

} // namespace

// Checks the bare cipher in both directions. CFB adds no padding, so the output is as long as the
// input and one buffer of 64 bytes serves both calls.
TEST(CryptoKnownAnswer, AesCfb128EncryptsAndDecryptsTheSp80038aVectors)
{
    const auto key = FromHex(kKey);
    const auto vector = FromHex(kVector);
    const auto plain = FromHex(kPlain);
    const auto cipher = FromHex(kCipher);

    std::vector<unsigned char> output(plain.size());
    AesCfbEncrypt(key, vector.data(), plain.data(), output.data(), plain.size());
    EXPECT_EQ(output, cipher);
    AesCfbDecrypt(key, vector.data(), cipher.data(), output.data(), cipher.size());
    EXPECT_EQ(output, plain);
}

TEST(CryptoKnownAnswer, DataDecryptsAVectorLedCipherText)
{
    // Stored form of an encrypted block: the 16-byte vector, then the cipher text. Here that makes
    // 16 + 64 = 80 bytes, of which 64 remain after decryption.
    std::vector<unsigned char> stored = FromHex(kVector);
    const auto cipher = FromHex(kCipher);
    stored.insert(stored.end(), cipher.begin(), cipher.end());

    const auto plain = Data::New(stored.data(), stored.size())->GetDecrypted(FromHex(kKey));
    // Fatal on purpose, because the next line reads 64 bytes from the block.
    ASSERT_EQ(plain->GetSize(), 64u);
    EXPECT_EQ(std::vector<unsigned char>(plain->GetData(), plain->GetData() + 64), FromHex(kPlain));
}

TEST(CryptoKnownAnswer, Pbkdf2HmacSha256OfPasswordAndSalt)
{
    // 32 bytes are exactly one HMAC-SHA-256 output, so this case covers the iterations and the
    // next one the joining of two outputs.
    EXPECT_EQ(DerivePbkdf2HmacSha256("password", Bytes("salt"), 1000, 32),
              FromHex("632c2812e46d4604102ba7618e9d6d7d2f8128f6266b4a03264d2a0460b7dcb3"));
    // RFC 7914, section 11: one iteration, 64 bytes (two HMAC blocks).
    EXPECT_EQ(DerivePbkdf2HmacSha256("passwd", Bytes("salt"), 1, 64),
              FromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
}

TEST(CryptoKnownAnswer, DigestOfTheEmptyBlock)
{
    // The empty block has the SHA-256 digest of no bytes, and its data pointer is null; callers
    // must look at the size before they use the pointer.
    const auto empty = Data::New();
    EXPECT_EQ(empty->GetHash(), FromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(empty->GetData(), nullptr);
}
