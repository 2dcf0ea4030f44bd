/*
 * Reads and writes signed packages: archives that hold a manifest, a signature over the manifest's
 * bytes, and data entries named by their digests. Reading goes through OpenVerified first, so the
 * manifest is parsed only after its signature has been checked, and ReadManifest then holds the
 * data entries it extracts to the digests in the manifest. The one signature thus reaches the file
 * contents through those digests. Writing adds the blocks, the manifest and the signature in turn
 * and replaces the target file at the end.
 */
#include "KPX/FileContainer/FileArchiveParser.h"

#include "ManifestReader.h"
#include "ManifestWriter.h"
#include "PackageZipReader.h"
#include "PackageZipWriter.h"
#include "Digest.h"

#include "KPX/System/Exception.h"

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <llk/FileWriting.h>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

const char kManifestName[] = "Manifest.xml";
const char kSignatureName[] = "Manifest.xml.sig";

using Signature = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>;

} // namespace

FileArchiveParser::FileArchiveParser() = default;

FileArchiveParser::FileArchiveParser(const Limits& limits)
    : m_limits(limits)
{
}

FileArchiveParser::~FileArchiveParser() = default;

const FileArchiveParser::Limits& FileArchiveParser::GetLimits() const
{
    return m_limits;
}

// Opens the archive in the caller's reader, which stays in use for the data entries, and returns
// the manifest exactly as it was signed. Any failure throws, so a returned manifest is a verified
// one.
std::vector<unsigned char> FileArchiveParser::OpenVerified(const boost::filesystem::path& path,
                                                           const CryptoPP::RSAFunction& publicKey,
                                                           PackageZipReader& entries) const
{
    if (!entries.OpenFile(path.string()))
        throw Exception("Could not open file package.");

    std::vector<unsigned char> manifest;
    std::uint64_t statedSize = 0;
    // The size limit has to be given here, because nothing in the archive has been verified yet.
    switch (entries.Extract(kManifestName, m_limits.manifestSize, manifest, statedSize)) {
    case PackageZipReader::Result::Extracted:
        break;
    case PackageZipReader::Result::TooLarge:
        throw Exception("Manifest is too large.");
    case PackageZipReader::Result::LargerThanStated:
        throw Exception("Manifest is larger than it states.");
    case PackageZipReader::Result::SmallerThanStated:
        throw Exception("Manifest is smaller than it states.");
    default:
        throw Exception("No manifest available.");
    }

    const Signature::Verifier verifier(publicKey);
    // A signature is exactly as long as the modulus: no leading zero bytes
    // added or dropped are accepted.
    const std::size_t signatureSize = verifier.SignatureLength();
    std::vector<unsigned char> signature;
    switch (entries.Extract(kSignatureName, signatureSize, signature, statedSize)) {
    case PackageZipReader::Result::Extracted:
        break;
    case PackageZipReader::Result::TooLarge:
    case PackageZipReader::Result::LargerThanStated:
    case PackageZipReader::Result::SmallerThanStated:
        throw Exception("Manifest signature has an invalid size.");
    default:
        throw Exception("No signature available.");
    }
    // The limit given to Extract rules out longer signatures only; a shorter one that states its
    // size truthfully is refused here. With a 2048-bit key the signature must have 256 bytes.
    if (signature.size() != signatureSize)
        throw Exception("Manifest signature has an invalid size.");
    // The check covers the raw bytes rather than parsed XML, so what was verified is exactly what
    // ReadManifest goes on to parse.
    if (!verifier.VerifyMessage(manifest.data(), manifest.size(), signature.data(), signature.size()))
        throw Exception("Manifest could not be verified.");
    return manifest;
}

boost::shared_ptr<FileArchive> FileArchiveParser::Read(const boost::filesystem::path& path,
                                                       const CryptoPP::RSAFunction& publicKey) const
{
    // Lives here rather than in OpenVerified because ReadManifest extracts the data entries from
    // the same open archive.
    PackageZipReader entries;
    const std::vector<unsigned char> manifest = OpenVerified(path, publicKey, entries);
    return ReadManifest(manifest, entries, m_limits);
}

boost::shared_ptr<File> FileArchiveParser::ReadFile(const boost::filesystem::path& path,
                                                    const CryptoPP::RSAFunction& publicKey,
                                                    const std::string& name) const
{
    PackageZipReader entries;
    const std::vector<unsigned char> manifest = OpenVerified(path, publicKey, entries);
    // With the name passed, the other listed files are neither extracted nor hashed, though the
    // signature check still covers the whole manifest.
    const boost::shared_ptr<FileArchive> archive = ReadManifest(manifest, entries, m_limits, &name);
    // A name that the manifest does not list gives a null pointer, not an exception.
    return archive->ContainsFile(name) ? archive->GetFile(name) : boost::shared_ptr<File>();
}

void FileArchiveParser::Write(const boost::filesystem::path& path, const CryptoPP::InvertibleRSAFunction& privateKey,
                              const boost::shared_ptr<FileArchive>& archive) const
{
    if (!archive)
        throw Exception("No file archive passed.");
    PackageZipWriter writer;
    if (!writer.IsOpen())
        throw Exception("Could not open file package.");

    // The blocks, the manifest and the signature are read only when the
    // archive is finished: all three live until then.
    std::vector<boost::shared_ptr<Data>> blocks;
    const std::string manifest = WriteManifest(*archive, blocks);
    for (const boost::shared_ptr<Data>& block : blocks) {
        // The entry name is the upper-case digest text, the same form in which EntryLoader::Load
        // asks for the entry when reading.
        if (!writer.Add(DigestToText(block->GetHash()), block->GetData(), static_cast<std::size_t>(block->GetSize())))
            throw Exception(block->GetSize() == 0 ? "Could not add empty file to file package."
                                                  : "Could not add file to file package.");
    }
    if (!writer.Add(kManifestName, manifest.data(), manifest.size()))
        throw Exception("Could not add manifest file to file package.");

    // PKCS #1 v1.5 signatures have no random part; Crypto++ uses the pool to blind the private-key
    // operation.
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    const Signature::Signer signer(privateKey);
    // MaxSignatureLength gives room to sign into, and the resize then cuts the buffer to the
    // length SignMessage reports.
    std::vector<unsigned char> signature(signer.MaxSignatureLength());
    signature.resize(signer.SignMessage(pool, reinterpret_cast<const CryptoPP::byte*>(manifest.data()),
                                        manifest.size(), signature.data()));
    if (!writer.Add(kSignatureName, signature.data(), signature.size()))
        throw Exception("Could not add manifest file to file package.");

    // The package is completed in memory before the path is touched, so a failure up to here
    // leaves an existing file as it was.
    std::vector<unsigned char> bytes;
    if (!writer.Finish(bytes))
        throw Exception("Could not finalize file package.");
    if (llk::ReplaceFile(path.c_str(), bytes.data(), bytes.size()) != 0)
        throw Exception("Could not open file package.");
}

} // namespace FileContainer
} // namespace KPX
