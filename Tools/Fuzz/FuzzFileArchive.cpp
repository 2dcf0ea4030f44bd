// File packages: the whole reader over a file (archive, manifest size, signature), and the
// manifest and data-entry reading behind the signature check over the same bytes, which a
// mutated input could otherwise never reach.
#include "ManifestReader.h"
#include "PackageZipReader.h"

#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/System/Exception.h"

#include <cryptopp/files.h>
#include <cryptopp/rsa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KPX::FileContainer;

namespace {

FileArchiveParser::Limits SmallLimits()
{
    FileArchiveParser::Limits limits;
    limits.manifestSize = 1 << 20;
    limits.entrySize = 1 << 20;
    limits.totalSize = 4 << 20;
    return limits;
}

const CryptoPP::RSAFunction& PublicKey()
{
    static const CryptoPP::RSAFunction key = [] {
        CryptoPP::RSAFunction loaded;
        CryptoPP::FileSource source(LORIX_FUZZ_PACKAGE_KEY, true);
        loaded.Load(source);
        return loaded;
    }();
    return key;
}

// One private file, rewritten for every input.
const std::string& PackagePath()
{
    static const std::string path = [] {
        char directory[] = "/tmp/lorix-fuzz-package-XXXXXX";
        const char* made = mkdtemp(directory);
        return std::string(made ? made : "/tmp") + "/package.zip";
    }();
    return path;
}

template <class Call>
void Guarded(Call call)
{
    try {
        call();
    } catch (const KPX::System::Exception&) {
    } catch (const std::exception&) {
        // Boost date_time's refusal of a time stamp, Crypto++'s of a key.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FileArchiveParser::Limits limits = SmallLimits();
    {
        std::ofstream file(PackagePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Guarded([&] { FileArchiveParser(limits).Read(PackagePath(), PublicKey()); });

    const std::vector<uint8_t> archive(data, data + size);
    PackageZipReader entries;
    if (!entries.OpenMemory(archive.data(), archive.size()))
        return 0;
    std::vector<unsigned char> manifest;
    std::uint64_t statedSize = 0;
    if (entries.Extract("Manifest.xml", limits.manifestSize, manifest, statedSize) ==
        PackageZipReader::Result::Extracted)
        Guarded([&] { ReadManifest(manifest, entries, limits); });
    return 0;
}
