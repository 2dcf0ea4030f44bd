// Firmware containers for tests: signed file packages with chosen sets,
// compatibility, expiry, release IDs and encryption, written through the
// firmware library's own writers. Test code only; one thread per object.
#pragma once

#include "FailureOf.h"
#include "TemporaryDirectory.h"

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/Tools/Version.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <cryptopp/rsa.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace Testing {

struct TestFile
{
    std::string name = "Firmware.bin";
    // The plain content; encrypted in the container when the set has a key.
    std::string content = "firmware image bytes";
    std::string type;                // empty: none
    KPX::Tools::Version version;     // no components: none
    std::optional<std::uint64_t> releaseID;
    bool engineeringBuild = false;
    std::string description;         // empty: none
};

struct TestSet
{
    std::string name = "Set.xml";
    std::string interfaceName = "U3V";
    KPX::Tools::Version version = KPX::Tools::Version(1, 0, 0);
    std::string description = "Test firmware set";
    // (display name or empty, POSIX extended expression)
    std::vector<std::pair<std::string, std::string>> compatibilities = {{"", ".*"}};
    std::vector<std::string> serialNumbers;
    std::optional<boost::gregorian::date> expirationDate;
    std::optional<std::uint64_t> releaseID;
    bool engineeringBuild = false;
    std::optional<boost::posix_time::ptime> creationTimestamp;
    std::vector<std::pair<std::string, std::string>> infos;
    std::vector<TestFile> files = {TestFile()};
    // Empty: the set is stored plain; otherwise encrypted with this key.
    std::vector<unsigned char> key;
};

struct TestPackage
{
    std::string description;         // empty: none
    KPX::Tools::Version version;     // no components: none
    std::vector<TestSet> sets = {TestSet()};
};

// The model as the plans describe it (encrypted sets encrypted).
boost::shared_ptr<FirmwarePackage::FirmwareSet> BuildSet(const TestSet& plan);
boost::shared_ptr<FirmwarePackage::FirmwarePackage> BuildPackage(const TestPackage& plan);
// An archive holding the package, written with FirmwarePackageParser::Write.
boost::shared_ptr<KPX::FileContainer::FileArchive> BuildArchive(const TestPackage& plan);

// The test key pair (4096 bits): its public half is the trust anchor of the
// programs that link this library, and of no installed program.
const CryptoPP::InvertibleRSAFunction& TestSigningKey();
// A key pair no build trusts, and its public half as DER.
const CryptoPP::InvertibleRSAFunction& ForeignSigningKey();
std::vector<unsigned char> ForeignPublicKeyDer();

// Writes a signed container of the package to the path.
void WriteContainer(const std::string& path, const TestPackage& plan,
                    const CryptoPP::InvertibleRSAFunction& signer = TestSigningKey());
// Verifies and reads a container with the public key of the current settings.
boost::shared_ptr<FirmwarePackage::FirmwarePackage> ReadContainer(const std::string& path);

// 32 bytes of the seed value: keys that differ per seed.
std::vector<unsigned char> TestKey(unsigned char seed);
// The bytes of a firmware file's data.
std::string ContentOf(const FirmwarePackage::FirmwareFile& file);

using KPX::FileContainer::Testing::FailureOf;
using KPX::FileContainer::Testing::TemporaryDirectory;

// Makes the settings the process's for the object's life, then restores the
// previous ones.
class ScopedKeySettings
{
public:
    explicit ScopedKeySettings(const KeySettings& settings);
    ~ScopedKeySettings();
    ScopedKeySettings(const ScopedKeySettings&) = delete;
    ScopedKeySettings& operator=(const ScopedKeySettings&) = delete;

private:
    boost::shared_ptr<const KeySettings> m_previous;
};

} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
