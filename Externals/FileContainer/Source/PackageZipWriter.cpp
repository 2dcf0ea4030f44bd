/*
 * Builds a ZIP archive in a growing libzip buffer and copies it out at the end. The constructor
 * makes the buffer and opens an archive on it, Add queues entries, and Finish closes the archive,
 * which writes it into the buffer, and reads the buffer back. After a successful close the writer
 * is no longer open, so further calls to Add or Finish return false.
 */
#include "PackageZipWriter.h"

namespace KPX {
namespace FileContainer {

PackageZipWriter::PackageZipWriter()
    : m_buffer(nullptr)
    , m_archive(nullptr)
{
    zip_error_t error;
    zip_error_init(&error);
    m_buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (m_buffer != nullptr) {
        // The archive frees its source when closed; the bytes are still wanted then.
        zip_source_keep(m_buffer);
        m_archive = zip_open_from_source(m_buffer, ZIP_TRUNCATE, &error);
        // This drops the extra reference taken by zip_source_keep; the destructor drops the
        // remaining one.
        if (m_archive == nullptr)
            zip_source_free(m_buffer);
    }
    zip_error_fini(&error);
}

PackageZipWriter::~PackageZipWriter()
{
    if (m_archive != nullptr)
        zip_discard(m_archive);
    if (m_buffer != nullptr)
        zip_source_free(m_buffer);
}

bool PackageZipWriter::IsOpen() const
{
    return m_archive != nullptr;
}

bool PackageZipWriter::Add(const std::string& name, const void* bytes, std::size_t size)
{
    if (m_archive == nullptr)
        return false;
    zip_source_t* source = zip_source_buffer(m_archive, size == 0 ? nullptr : bytes, size, 0);
    if (source == nullptr)
        return false;
    const zip_int64_t index = zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // A successful zip_file_add takes over the source, so it is freed here only on failure. A name
    // already in the archive fails too, as no overwrite flag is given.
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(m_archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

bool PackageZipWriter::Finish(std::vector<unsigned char>& archive)
{
    if (m_archive == nullptr)
        return false;
    // A failed close leaves the archive open, and the destructor then discards it.
    if (zip_close(m_archive) != 0)
        return false;
    m_archive = nullptr;
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_stat(m_buffer, &status) != 0 || (status.valid & ZIP_STAT_SIZE) == 0)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.size));
    if (zip_source_open(m_buffer) != 0)
        return false;
    const zip_int64_t read = zip_source_read(m_buffer, bytes.data(), bytes.size());
    zip_source_close(m_buffer);
    // A short read counts as failure, and the caller's vector is left as it was.
    if (read < 0 || static_cast<zip_uint64_t>(read) != status.size)
        return false;
    archive.swap(bytes);
    return true;
}

} // namespace FileContainer
} // namespace KPX
