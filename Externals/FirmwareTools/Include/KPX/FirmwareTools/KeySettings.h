// The keys of the firmware tools as settings: the built-in values unless a
// settings file beside the program replaces them. The key that verifies
// containers is the build's trust anchor (TrustAnchor.h); no file replaces it.
#pragma once

#include "KPX/System/Object.h"

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace CryptoPP {
class RSAFunction;
} // namespace CryptoPP

namespace KPX {
namespace FirmwareTools {

// A value; no lock of its own. GetCurrent and SetCurrent may be called from
// any thread. Failures throw KPX::System::Exception whose messages never hold
// a key's value; nothing here logs.
//
// The settings file (optional, every element optional):
//   <FirmwareKeys>
//     <DefaultKey>64 hexadecimal digits</DefaultKey>
//     <PasswordSalt>64 hexadecimal digits</PasswordSalt>
//     <IterationCount>decimal or 0x hexadecimal</IterationCount>
//   </FirmwareKeys>
// A file with a PublicKey element is refused.
class KeySettings : public virtual KPX::System::Object
{
public:
    // The values built into the program; the verification key is the trust
    // anchor the program was linked with.
    KeySettings();
    ~KeySettings() override;

    // The built-in values with those the file states. A file that does not
    // exist gives the built-in values; a file or value that cannot be read
    // fails the whole load ("Could not read firmware key settings.", "Invalid
    // default key found.", "Invalid password salt found.", "Invalid iteration
    // count found.", "The key settings file cannot set the verification
    // key."): keys never fall back.
    static KeySettings Load(const boost::filesystem::path& path);
    // "FirmwareKeys.xml" in the running program's directory; "Could not find
    // program directory." when that cannot be learnt.
    static boost::filesystem::path GetDefaultPath();

    // The settings of the process: loaded from GetDefaultPath() by the first
    // call; a load that fails is tried again, and fails again, on every call.
    static boost::shared_ptr<const KeySettings> GetCurrent();
    // Replaces the settings of the process; null loads them again on next use.
    static void SetCurrent(const boost::shared_ptr<const KeySettings>& settings);

    // 32 bytes.
    const std::vector<unsigned char>& GetDefaultKey() const;
    // "Invalid default key found." unless 32 bytes.
    void SetDefaultKey(const std::vector<unsigned char>& key);
    // 32 bytes.
    const std::vector<unsigned char>& GetPasswordSalt() const;
    // "Invalid password salt found." unless 32 bytes.
    void SetPasswordSalt(const std::vector<unsigned char>& salt);
    unsigned int GetIterationCount() const;
    // "Invalid iteration count found." for 0.
    void SetIterationCount(unsigned int count);
    // The key that verifies container signatures. Throws, with what to
    // configure, when the build names none, and when the built-in key is no
    // 4096-bit RSA key.
    const CryptoPP::RSAFunction& GetPublicKey() const;
    // DER of an X.509 RSA public key of 4096 bits, for programs that choose
    // their key in code; "Invalid public key found." when it does not decode,
    // "Verification key is not a 4096-bit RSA key." for another size.
    void SetPublicKey(const std::vector<unsigned char>& der);

private:
    std::vector<unsigned char> m_defaultKey;
    std::vector<unsigned char> m_passwordSalt;
    unsigned int m_iterationCount;
    boost::shared_ptr<const CryptoPP::RSAFunction> m_publicKey;
    // Why there is no public key, when there is none.
    std::string m_publicKeyFailure;
};

} // namespace FirmwareTools
} // namespace KPX
