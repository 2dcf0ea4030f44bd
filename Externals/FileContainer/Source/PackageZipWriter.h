// A file package's ZIP archive, made in memory with stored entries.
#pragma once

#include <zip.h>

#include <cstddef>
#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

// Bound to one thread. Entries are written in the order they were added.
class PackageZipWriter
{
public:
    // The archive is empty; IsOpen tells whether it could be made.
    PackageZipWriter();
    ~PackageZipWriter();
    PackageZipWriter(const PackageZipWriter&) = delete;
    PackageZipWriter& operator=(const PackageZipWriter&) = delete;

    bool IsOpen() const;
    // The bytes are read only in Finish: they must stay alive until then.
    bool Add(const std::string& name, const void* bytes, std::size_t size);
    // Writes the central directory and hands out the archive's bytes.
    bool Finish(std::vector<unsigned char>& archive);

private:
    zip_source_t* m_buffer;
    zip_t* m_archive;
};

} // namespace FileContainer
} // namespace KPX
