/*
 * Opens a ZIP archive through libzip, from a file or from memory, and takes single entries out of
 * it whole. One of the open calls must succeed before Extract finds anything. Extract judges an
 * entry by its stated method, encryption and size first, then reads it into a buffer of its own
 * and hands that over only after the size and the CRC have held. The bytes read go through one
 * counter shared by all readers of the process.
 */
#include "PackageZipReader.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPX {
namespace FileContainer {

namespace {

// Relaxed order is enough, since the counter guards no other data; readers on several threads
// merely add to it.
std::atomic<std::uint64_t> g_extractedBytes{0};

// zip_fread, counting what it hands out.
zip_int64_t ReadEntry(zip_file_t* file, void* buffer, zip_uint64_t size)
{
    const zip_int64_t read = zip_fread(file, buffer, size);
    if (read > 0)
        g_extractedBytes.fetch_add(static_cast<std::uint64_t>(read), std::memory_order_relaxed);
    return read;
}

// Owns an open entry so that each early return in Extract closes it. Close gives up ownership
// before closing, so the destructor does not close the entry a second time; it needs an entry that
// is still open.
class OpenEntry
{
public:
    explicit OpenEntry(zip_file_t* file) : m_file(file) {}
    ~OpenEntry()
    {
        if (m_file != nullptr)
            zip_fclose(m_file);
    }
    zip_file_t* get() const { return m_file; }
    // libzip reports a CRC mismatch found at the entry's end also here.
    bool Close()
    {
        zip_file_t* file = m_file;
        m_file = nullptr;
        return zip_fclose(file) == 0;
    }

private:
    zip_file_t* m_file;
};

} // namespace

PackageZipReader::PackageZipReader()
    : m_archive(nullptr)
{
}

PackageZipReader::~PackageZipReader()
{
    if (m_archive != nullptr)
        zip_discard(m_archive);
}

bool PackageZipReader::OpenFile(const std::string& path)
{
    // A reader takes one archive in its life; a second open fails and leaves the first in place.
    if (m_archive != nullptr)
        return false;
    // O_NONBLOCK: a FIFO fails the regular-file check instead of hanging the open.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return false;
    }
    int error = 0;
    m_archive = zip_fdopen(descriptor, ZIP_CHECKCONS, &error);
    if (m_archive == nullptr) {
        // zip_fdopen takes over the descriptor only when it succeeds, so it is closed here on
        // failure and must not be closed after success.
        close(descriptor);
        return false;
    }
    return true;
}

bool PackageZipReader::OpenMemory(const void* bytes, std::size_t size)
{
    if (m_archive != nullptr)
        return false;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, which stay the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
    if (source != nullptr) {
        m_archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // An archive that opened owns its source; after a failure the source is still ours to
        // free.
        if (m_archive == nullptr)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    return m_archive != nullptr;
}

PackageZipReader::Result PackageZipReader::Extract(const std::string& name, std::uint64_t cap,
                                                   std::vector<unsigned char>& bytes, std::uint64_t& statedSize)
{
    if (m_archive == nullptr)
        return Result::Missing;
    const zip_int64_t index = zip_name_locate(m_archive, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return Result::Missing;
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &status) != 0)
        return Result::Unreadable;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    // libzip marks which fields it filled in, so none of the three is used before its mark is
    // checked.
    if ((status.valid & needed) != needed)
        return Result::Unreadable;
    statedSize = status.size;
    if (status.encryption_method != ZIP_EM_NONE)
        return Result::Unreadable;
    if (status.comp_method != ZIP_CM_STORE && status.comp_method != ZIP_CM_DEFLATE)
        return Result::Unreadable;
    // This comes before the buffer is allocated, so a stated size cannot make it larger than the
    // cap.
    if (status.size > cap)
        return Result::TooLarge;
    // A stored entry's bytes are exactly its compressed size.
    if (status.comp_method == ZIP_CM_STORE && (status.valid & ZIP_STAT_COMP_SIZE) != 0 &&
        status.comp_size != status.size)
        return status.comp_size > status.size ? Result::LargerThanStated : Result::SmallerThanStated;

    OpenEntry entry(zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0));
    if (entry.get() == nullptr)
        return Result::Unreadable;
    std::vector<unsigned char> content(static_cast<std::size_t>(status.size));
    std::size_t done = 0;
    // zip_fread may return fewer bytes than asked for, hence the loop. An entry stating 10 bytes
    // but ending after 7 gets a 0 on the next read and is SmallerThanStated.
    while (done < content.size()) {
        const zip_int64_t read = ReadEntry(entry.get(), content.data() + done, content.size() - done);
        if (read == 0)
            return Result::SmallerThanStated;
        if (read < 0)
            return Result::Unreadable;
        done += static_cast<std::size_t>(read);
    }
    // Reading on to the entry's end makes libzip compare the CRC-32; a byte
    // more shows an entry that inflates to more than it states.
    unsigned char beyond = 0;
    const zip_int64_t beyondRead = ReadEntry(entry.get(), &beyond, 1);
    if (beyondRead > 0)
        return Result::LargerThanStated;
    if (beyondRead < 0)
        return Result::Unreadable;
    if (!entry.Close())
        return Result::Unreadable;
    // The caller's vector changes only here; with any other result it keeps what it held.
    bytes.swap(content);
    return Result::Extracted;
}

std::uint64_t PackageZipReader::ExtractedBytes()
{
    return g_extractedBytes.load(std::memory_order_relaxed);
}

} // namespace FileContainer
} // namespace KPX
