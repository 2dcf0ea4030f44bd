/*
 * Derives keys with PBKDF2-HMAC-SHA256 and tells whether a key is the one a check value was made
 * from. A new object draws a random salt and derives the check value from the key; a later one is
 * rebuilt from that salt and value, and IsKeyValid repeats the derivation to compare. The key
 * itself is not kept. DeriveKey turns a password into a key.
 */
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"

#include "KPX/FileContainer/KeyDerivation.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/Exception.h"

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

using KPX::System::Exception;

namespace {

constexpr std::size_t kDerivedSize = 32;

// The iteration count is read from the current settings at call time, so a check value made under
// another count no longer matches its key.
std::vector<unsigned char> Derive(const std::string& secret, const std::vector<unsigned char>& salt)
{
    return KPX::FileContainer::DerivePbkdf2HmacSha256(secret, salt, KeySettings::GetCurrent()->GetIterationCount(),
                                                      kDerivedSize);
}

// The range constructor keeps zero bytes inside the key, which a C string would cut off.
std::vector<unsigned char> DeriveCheck(const std::vector<unsigned char>& key, const std::vector<unsigned char>& salt)
{
    return Derive(std::string(key.begin(), key.end()), salt);
}

} // namespace

Encryption::Encryption(const std::vector<unsigned char>& salt, const std::vector<unsigned char>& derivedKey)
    : m_salt(salt)
    , m_derivedKey(derivedKey)
{
    if (m_salt.empty())
        throw Exception("Empty salt passed.");
    if (m_derivedKey.empty())
        throw Exception("Empty derived key passed.");
}

Encryption::Encryption(const std::vector<unsigned char>& key)
{
    if (key.empty())
        throw Exception("Empty key passed.");
    CryptoPP::AutoSeededRandomPool pool;
    m_salt.resize(kDerivedSize);
    pool.GenerateBlock(m_salt.data(), m_salt.size());
    m_derivedKey = DeriveCheck(key, m_salt);
}

Encryption::~Encryption() = default;

std::vector<unsigned char> Encryption::GetSalt() const
{
    return m_salt;
}

std::vector<unsigned char> Encryption::GetDerivedKey() const
{
    return m_derivedKey;
}

bool Encryption::IsKeyValid(const std::vector<unsigned char>& key) const
{
    if (key.empty())
        throw Exception("Empty key passed.");
    const std::vector<unsigned char> derived = DeriveCheck(key, m_salt);
    // Compared in constant time: the check value stands in for the key.
    return m_derivedKey.size() == derived.size() &&
           CryptoPP::VerifyBufsEqual(m_derivedKey.data(), derived.data(), derived.size());
}

std::vector<unsigned char> Encryption::DeriveKey(const std::string& password)
{
    if (password.empty())
        throw Exception("Empty password passed.");
    // The salt comes from the settings and not from a generator, so a password gives the same key
    // again while the settings stay the same.
    return Derive(password, KeySettings::GetCurrent()->GetPasswordSalt());
}

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
