// Reading and writing file packages: ZIP archives with a signed manifest and
// one entry per distinct data block, named by its SHA-256 digest.
#pragma once

#include "KPX/FileContainer/FileArchive.h"

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace CryptoPP {
class RSAFunction;
class InvertibleRSAFunction;
} // namespace CryptoPP

namespace KPX {
namespace FileContainer {

class PackageZipReader;

// Keeps no state beyond its limits and takes no lock of its own; several
// threads may read or write different packages at once. Failures throw
// KPX::System::Exception; exceptions of Boost date_time and Crypto++ pass through.
class FileArchiveParser : public virtual KPX::System::Object
{
public:
    // Caps on what a package may make the reader allocate, checked against the
    // sizes the archive states before anything is extracted.
    struct Limits
    {
        // Bytes of "Manifest.xml".
        std::uint64_t manifestSize = std::uint64_t(16) << 20;
        // Bytes of one data entry.
        std::uint64_t entrySize = std::uint64_t(512) << 20;
        // Bytes of all data entries extracted by one read.
        std::uint64_t totalSize = std::uint64_t(2) << 30;
        // Tighter caps on the bytes of particular files, by their names as
        // the manifest lists them (trimmed). Like entrySize, checked against
        // the size the entry states before anything of it is inflated.
        std::map<std::string, std::uint64_t> fileSizes;
    };

    FileArchiveParser();
    explicit FileArchiveParser(const Limits& limits);
    ~FileArchiveParser() override;

    const Limits& GetLimits() const;

    // Verifies the manifest's signature (RSASSA-PKCS1-v1_5 with SHA-256) with
    // the caller's public key before parsing anything of it, then reads every
    // listed file; each entry's bytes must have the digest the manifest names.
    // Besides the format's own messages: "Manifest is too large.", "Manifest
    // is larger than it states.", "Manifest is smaller than it states.",
    // "Manifest signature has an invalid size." (not exactly the modulus
    // length, whatever its entry states), "File in file package is too
    // large.", "File in file package is larger than it states.", "File in file
    // package is smaller than it states.", "File package content is too
    // large.", "File in file package does not match its hash." and "Invalid
    // file name found." (an empty, "." or ".." part). A 0-byte entry under the
    // digest of nothing is the empty block.
    boost::shared_ptr<FileArchive> Read(const boost::filesystem::path& path,
                                        const CryptoPP::RSAFunction& publicKey) const;
    // Verifies the package as Read does, then reads only the first listed
    // file of that name, leaving every other entry untouched; null when the
    // manifest lists none.
    boost::shared_ptr<File> ReadFile(const boost::filesystem::path& path, const CryptoPP::RSAFunction& publicKey,
                                     const std::string& name) const;
    // Writes the package and signs its manifest. The file at the path is
    // replaced only when the whole package was made (through a temporary file
    // renamed over it; a symbolic link or other non-regular file there is refused).
    void Write(const boost::filesystem::path& path, const CryptoPP::InvertibleRSAFunction& privateKey,
               const boost::shared_ptr<FileArchive>& archive) const;

private:
    // The verified manifest's bytes; the reader stays open on the package.
    std::vector<unsigned char> OpenVerified(const boost::filesystem::path& path, const CryptoPP::RSAFunction& publicKey,
                                            PackageZipReader& entries) const;

    Limits m_limits;
};

} // namespace FileContainer
} // namespace KPX
