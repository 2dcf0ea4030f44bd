/*
 * Builds packages for the tests and alters finished ones at two levels. ChangePackage opens a
 * package with libzip and passes the handle to a callback, where ReadEntry and ReplaceEntry work;
 * the changes reach the disk when it closes the archive. PatchEntryField edits header fields in
 * raw bytes, which ReadWholeFile and WriteWholeFile load and store, so libzip cannot put the
 * fields right again. The keys come from DER files in the test data directory and are shared by
 * all callers.
 */
#include "TestPackages.h"

#include "Digest.h"
#include "PackageZipWriter.h"

#include "KPX/System/Exception.h"

#include <boost/filesystem/operations.hpp>
#include <cryptopp/files.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace KPX {
namespace FileContainer {
namespace Testing {

namespace {

template <class Key>
Key LoadKey(const std::string& name)
{
    Key key;
    // Passing true pumps the whole file into the source at once, so Load finds all the DER bytes
    // waiting.
    CryptoPP::FileSource source((std::string(KPX_FILECONTAINER_TESTDATA) + "/" + name).c_str(), true);
    key.Load(source);
    return key;
}

} // namespace

const CryptoPP::InvertibleRSAFunction& TestPrivateKey()
{
    // Loaded on the first call and kept until the program ends, so the returned reference stays
    // valid. If loading throws, the next call tries again.
    static const auto key = LoadKey<CryptoPP::InvertibleRSAFunction>("TestOnlyKey.private.der");
    return key;
}

const CryptoPP::RSAFunction& TestPublicKey()
{
    static const auto key = LoadKey<CryptoPP::RSAFunction>("TestOnlyKey.public.der");
    return key;
}

const CryptoPP::InvertibleRSAFunction& ForeignPrivateKey()
{
    static const auto key = LoadKey<CryptoPP::InvertibleRSAFunction>("TestOnlyForeignKey.private.der");
    return key;
}

const CryptoPP::RSAFunction& ForeignPublicKey()
{
    static const auto key = LoadKey<CryptoPP::RSAFunction>("TestOnlyForeignKey.public.der");
    return key;
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    // Takes two digits at a time: "0aff1" gives 0x0a and 0xff, and the last digit is dropped for
    // want of a partner.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string DigestText(const std::string& content)
{
    return DigestToText(Sha256(content.data(), content.size()));
}

// Writes the manifest and entries exactly as given, without checking that they fit together, so a
// test can sign a manifest that is wrong. A null key leaves the signature entry out.
void WriteRawPackage(const std::string& path, const std::string& manifest,
                     const std::map<std::string, std::string>& entries, const CryptoPP::InvertibleRSAFunction* key)
{
    PackageZipWriter writer;
    for (const auto& entry : entries) {
        if (!writer.Add(entry.first, entry.second.data(), entry.second.size()))
            throw std::runtime_error("could not add " + entry.first);
    }
    writer.Add("Manifest.xml", manifest.data(), manifest.size());
    std::vector<unsigned char> signature;
    if (key != nullptr) {
        CryptoPP::AutoSeededRandomPool pool;
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer(*key);
        // The buffer starts at the largest possible size and is then cut to the length SignMessage
        // reports, since the reader checks the signature's size.
        signature.resize(signer.MaxSignatureLength());
        signature.resize(signer.SignMessage(pool, reinterpret_cast<const CryptoPP::byte*>(manifest.data()),
                                            manifest.size(), signature.data()));
        writer.Add("Manifest.xml.sig", signature.data(), signature.size());
    }
    std::vector<unsigned char> archive;
    if (!writer.Finish(archive))
        throw std::runtime_error("could not finish package");
    WriteWholeFile(path, archive);
}

void ChangePackage(const std::string& path, const std::function<void(zip_t*)>& change)
{
    int error = 0;
    // Without ZIP_CREATE a missing package is an error instead of a new, empty archive.
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    if (archive == nullptr)
        throw std::runtime_error("could not open " + path);
    change(archive);
    // Closing is what writes the package, so buffers passed to ReplaceEntry must live until here.
    if (zip_close(archive) != 0)
        throw std::runtime_error(std::string("could not close: ") + zip_strerror(archive));
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Truncation matters when the new content is shorter, or the old tail would remain.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::uint16_t Get16(const std::vector<unsigned char>& bytes, std::size_t at)
{
    // ZIP numbers are little-endian: the bytes 0x40 0x00 give 64. Reading past the end throws,
    // through at().
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

} // namespace

// Writes the value into both the local and the central header of the named entry. The offsets
// count from the start of each header, signature included, and width is the field's size in bytes.
void PatchEntryField(std::vector<unsigned char>& archive, const std::string& name, std::size_t localOffset,
                     std::size_t centralOffset, std::uint32_t value, int width)
{
    // Low byte first: 50 with width 4 becomes 0x32 0x00 0x00 0x00.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < width; ++i)
            archive.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
    };
    int patched = 0;
    // The bound fits the longer central header. It cannot hide a local header, because the central
    // directory follows later in the file.
    for (std::size_t at = 0; at + 46 + name.size() <= archive.size(); ++at) {
        if (archive[at] != 'P' || archive[at + 1] != 'K')
            continue;
        // The name follows the local header at 30 and the central header at 46.
        if (archive[at + 2] == 3 && archive[at + 3] == 4 && Get16(archive, at + 26) == name.size() &&
            std::memcmp(&archive[at + 30], name.data(), name.size()) == 0) {
            put(at + localOffset);
            ++patched;
        } else if (archive[at + 2] == 1 && archive[at + 3] == 2 && Get16(archive, at + 28) == name.size() &&
                   std::memcmp(&archive[at + 46], name.data(), name.size()) == 0) {
            put(at + centralOffset);
            ++patched;
        }
    }
    // One local and one central match are expected. On any other count the exception keeps a
    // caller such as ChangeRaw from writing the altered bytes back.
    if (patched != 2)
        throw std::runtime_error("entry headers not found: " + name);
}

std::string ReadEntry(zip_t* archive, const std::string& name)
{
    zip_stat_t status;
    if (zip_stat(archive, name.c_str(), 0, &status) != 0)
        throw std::runtime_error("no entry " + name);
    // Sized from the uncompressed length in the directory, and a shorter read counts as a failure.
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    if (file == nullptr || zip_fread(file, &bytes[0], bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
        throw std::runtime_error("could not read " + name);
    zip_fclose(file);
    return bytes;
}

void ReplaceEntry(zip_t* archive, const std::string& name, const std::string& bytes)
{
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    // The final 0 tells libzip not to free the buffer. It is not copied either, so the caller must
    // keep the bytes alive and unchanged until the archive is closed; a temporary string would be
    // gone by then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (index < 0 || source == nullptr || zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0)
        throw std::runtime_error("could not replace " + name);
}

} // namespace Testing
} // namespace FileContainer
} // namespace KPX
