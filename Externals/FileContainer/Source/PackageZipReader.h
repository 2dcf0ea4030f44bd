// Entries of a file package's ZIP archive, extracted whole into memory.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

// Bound to one thread. Only stored and deflated entries without ZIP
// encryption are read; each is checked against its stated size and CRC-32.
class PackageZipReader
{
public:
    enum class Result {
        Extracted,
        // No entry of that name.
        Missing,
        // The stated size exceeds the cap; nothing was extracted.
        TooLarge,
        // The entry holds more bytes than it states; reading stopped one
        // byte past the stated size.
        LargerThanStated,
        // The entry ends before its stated size.
        SmallerThanStated,
        // A method other than stored or deflated, encryption, a bad CRC or
        // another read error.
        Unreadable
    };

    PackageZipReader();
    ~PackageZipReader();
    PackageZipReader(const PackageZipReader&) = delete;
    PackageZipReader& operator=(const PackageZipReader&) = delete;

    // False when the path names no readable regular file or no ZIP archive.
    bool OpenFile(const std::string& path);
    // The bytes must outlive the reader.
    bool OpenMemory(const void* bytes, std::size_t size);

    // The entry of this name, found without regard to letter case. The
    // stated size is set whenever the entry was found.
    Result Extract(const std::string& name, std::uint64_t cap, std::vector<unsigned char>& bytes,
                   std::uint64_t& statedSize);

    // Bytes all readers of the process have taken out of entries so far
    // (inflated ones counted after inflating): what tests of the caps watch.
    static std::uint64_t ExtractedBytes();

private:
    zip_t* m_archive;
};

} // namespace FileContainer
} // namespace KPX
