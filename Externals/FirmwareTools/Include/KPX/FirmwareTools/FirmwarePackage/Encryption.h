// The key check of an encrypted firmware set.
#pragma once

#include "KPX/System/Object.h"

#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

// Immutable after construction; reentrant. Every derivation is PBKDF2 with
// HMAC-SHA256 and 32 bytes of output under the iteration count of
// KeySettings::GetCurrent(), so it throws what loading the settings throws.
// Failures throw KPX::System::Exception; key values never appear in a message.
class Encryption : public virtual KPX::System::Object
{
public:
    // A record as a description states it. "Empty salt passed.", then
    // "Empty derived key passed.".
    Encryption(const std::vector<unsigned char>& salt, const std::vector<unsigned char>& derivedKey);
    // A record for this key under a fresh random 32-byte salt. "Empty key passed.".
    explicit Encryption(const std::vector<unsigned char>& key);
    ~Encryption() override;

    std::vector<unsigned char> GetSalt() const;
    std::vector<unsigned char> GetDerivedKey() const;

    // Whether the key is the one this record checks; a derived key that is
    // not 32 bytes long accepts no key. "Empty key passed.".
    bool IsKeyValid(const std::vector<unsigned char>& key) const;

    // The 32-byte key for a password (its bytes exactly as given) under the
    // password salt of the current key settings. "Empty password passed.".
    static std::vector<unsigned char> DeriveKey(const std::string& password);

private:
    std::vector<unsigned char> m_salt;
    std::vector<unsigned char> m_derivedKey;
};

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
