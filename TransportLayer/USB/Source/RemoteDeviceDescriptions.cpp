/*
 * Builds the register descriptions of an opened camera by walking its manifest over the control
 * channel. Each entry becomes a description object; when a cache folder or debug copies are
 * configured, its bytes are also brought to the host, first from the cache file named after their
 * SHA-1 digest, else from camera memory. Bytes are handed on only after their digest matches the
 * manifest's. Fetched bytes are stored in the cache, and with a cache folder set they can back a
 * host-side register. The cache, fetch and debug helpers catch and log their own exceptions, while
 * manifest errors leave Retrieve.
 */
#include "RemoteDeviceDescriptions.h"

#include "PortDescription.h"
#include "SafeFiles.h"

#include "GenCP/ControlChannel.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/BufferRegister.h"
#include "KPX/TransportLayer/Base/DescriptionLocation.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"

#include <boost/format.hpp>
#include <boost/shared_array.hpp>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

// Counts the reads in total, not the repeats after a first one.
const int kFetchAttempts = 3;

// One manifest row plus two values derived from it: hashText names the cache file, and name is
// used for the description and its debug copy. The size comes from the camera, so Retrieve
// compares it with kMaxHeldSize before a helper allocates that many bytes.
struct ManifestEntry
{
    KPX::Tools::Version fileVersion;
    KPX::Tools::Version schemaVersion;
    int fileType = 0;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> sha1;
    std::string hashText;
    std::string name;
};

// Logs message, followed by the reason when the exception being handled
// carries one.
void LogCurrentFailure(const std::string& message)
{
    std::string reason;
    try {
        // Rethrowing reaches the exception in flight without a parameter, so this function may
        // only be called inside a catch handler; with no active exception, throw ends the program.
        // Exceptions of other types are logged without a reason.
        throw;
    } catch (const KPX::System::Exception& e) {
        reason = e.ToString();
    } catch (...) {
    }
    KPX::Tools::Logger::Log(reason.empty() ? message : message + " (Reason: " + reason + ")");
}

// Two uppercase hex digits per byte, so 0x0A gives "0A" and a 20-byte digest gives 40 characters.
// The cast is needed because the formatter would otherwise print a byte as a character.
std::string HashText(const std::vector<std::uint8_t>& digest)
{
    std::string text;
    for (const std::uint8_t byte : digest)
        text += (boost::format("%02X") % static_cast<unsigned>(byte)).str();
    return text;
}

// The buffer must hold at least entry.size bytes; the callers allocate exactly that many.
bool Verified(const char* bytes, const ManifestEntry& entry)
{
    return Base::SHA1Digest(bytes, static_cast<std::size_t>(entry.size)) == entry.sha1;
}

// Owns an open descriptor and closes it on every way out of a scope, exceptions included. Copying
// is deleted because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    const int m_fd;
};

// The verified bytes of the cache file, or none. A missing file is not logged.
boost::shared_array<char> LoadCached(const std::string& folder, const ManifestEntry& entry)
{
    const int fd = OpenRegularFile(folder + "/" + entry.hashText);
    if (fd < 0) {
        // A missing file is the normal first meeting with a description. Other reasons, such as a
        // link or a folder under that name, are logged, and the caller then fetches from the
        // camera.
        if (errno != ENOENT)
            KPX::Tools::Logger::Log("Could not load XML cache file with hash " + entry.hashText);
        return boost::shared_array<char>();
    }
    const Descriptor file(fd);
    try {
        struct stat info;
        if (::fstat(file.Get(), &info) != 0)
            throw Exception("Could not get file pos.", GC_ERR_ERROR);
        // Compared before allocating and reading, so a truncated or overlong file is turned down
        // without reading it.
        if (static_cast<std::uint64_t>(info.st_size) != entry.size)
            throw Exception("Invalid file size found", GC_ERR_ERROR);
        boost::shared_array<char> bytes(new char[entry.size]);
        std::uint64_t done = 0;
        while (done < entry.size) {
            // A read may deliver fewer bytes than asked for, so the loop continues at the offset
            // reached so far.
            const ssize_t got = ::read(file.Get(), bytes.get() + done, entry.size - done);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file ended early, for instance because it shrank after fstat; without
            // this case the loop would never finish.
            if (got <= 0)
                throw Exception("Could not read file", GC_ERR_ERROR);
            done += static_cast<std::uint64_t>(got);
        }
        if (!Verified(bytes.get(), entry))
            throw Exception("Cache file is corrupt", GC_ERR_ERROR);
        return bytes;
    } catch (...) {
        LogCurrentFailure("Could not load XML cache file with hash " + entry.hashText);
        return boost::shared_array<char>();
    }
}

// The bytes read from the camera once their digest matches, or none.
boost::shared_array<char> Fetch(Base::GenCP::ControlChannel& control, const ManifestEntry& entry)
{
    try {
        boost::shared_array<char> bytes(new char[entry.size]);
        // Only a digest mismatch leads to another read. An exception from ReadMemory goes straight
        // to the handler below and ends the attempts.
        for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
            control.ReadMemory(entry.address, bytes.get(), entry.size);
            if (Verified(bytes.get(), entry))
                return bytes;
        }
        throw Exception("Too many retries", GC_ERR_ERROR);
    } catch (...) {
        LogCurrentFailure("Could not load XML file from device");
        return boost::shared_array<char>();
    }
}

void Store(const std::string& folder, const ManifestEntry& entry, const boost::shared_array<char>& bytes)
{
    // A failure here ends as a log line, so Retrieve can still serve the bytes it already holds.
    try {
        CreateFolders(folder);
        ReplaceFile(folder, entry.hashText, bytes.get(), static_cast<std::size_t>(entry.size),
                    "Could not open file for writing.", "Could not write to file.");
    } catch (...) {
        LogCurrentFailure("Could not store XML cache file with hash " + entry.hashText);
    }
}

// A debug copy is a help for looking into a camera: its failure costs a log line.
void WriteDebugCopy(const Settings& settings, const std::string& deviceID, const ManifestEntry& entry,
                    const boost::shared_array<char>& bytes)
{
    try {
        // Missing bytes come from a failed fetch or from an entry above kMaxHeldSize. Throwing
        // inside this try turns both into the same log line as a failed write.
        if (!bytes)
            throw Exception("Could not fetch XML file.", GC_ERR_ERROR);
        const std::string folder = settings.debugFilesFolder + "/" + SafePathComponent(deviceID);
        CreateFolders(folder);
        ReplaceFile(folder, entry.name, bytes.get(), static_cast<std::size_t>(entry.size),
                    "Could not open XML description file.", "Could not write to XML description file.");
    } catch (...) {
        LogCurrentFailure("Could not write debug copy " + entry.name);
    }
}

bool Overlaps(const std::vector<boost::shared_ptr<Base::Register>>& registers, const Base::AddressRange& range)
{
    for (const boost::shared_ptr<Base::Register>& reg : registers) {
        const Base::AddressRange other = reg->GetAddressRange();
        // Two ranges count as overlapping when neither orders before the other.
        if (!(other < range) && !(range < other))
            return true;
    }
    return false;
}

} // namespace

RemoteDeviceDescriptions RemoteDeviceDescriptions::Retrieve(const Settings& settings,
                                                            Base::GenCP::ControlChannel& control,
                                                            const std::string& deviceID)
{
    RemoteDeviceDescriptions result;
    const bool replaced = static_cast<bool>(settings.remoteDeviceXMLFile);
    const bool cached = settings.xmlCacheFolderSet;
    // GetXMLCacheFolder throws when no folder is configured, hence the test of the flag first.
    const std::string cacheFolder = cached ? settings.GetXMLCacheFolder() : std::string();
    // The settings' file serves the camera whose manifest lists nothing.
    const bool walk = !replaced || control.ReadUInt64(control.GetManifestTableAddress()) != 0;

    std::vector<boost::shared_ptr<const Base::XMLDescription>> found;
    // With a settings file and a non-zero first value in the manifest table, the walk still runs,
    // so that cache files and debug copies are produced for the camera's own descriptions.
    for (std::uint64_t i = 0; walk && i < control.GetManifestEntryCount(); ++i) {
        ManifestEntry entry;
        control.GetManifestEntry(i, entry.fileVersion, entry.schemaVersion, entry.fileType, entry.address,
                                 entry.size, entry.sha1);
        // Only types 0 and 1 have a file extension below. An unknown type gives up the whole
        // retrieval, including entries already handled.
        if (entry.fileType != 0 && entry.fileType != 1)
            throw Exception("Invalid file type detected.", GC_ERR_ERROR);
        entry.hashText = HashText(entry.sha1);
        // The index appears only when there are several entries: a single XML entry is
        // "RemoteDevice.xml", while the first of two is "RemoteDevice0.xml". Without it, debug
        // copies of the same type would overwrite each other.
        entry.name = (boost::format("RemoteDevice%1%%2%") %
                      (control.GetManifestEntryCount() > 1 ? std::to_string(i) : std::string()) %
                      (entry.fileType == 0 ? ".xml" : ".zip"))
                         .str();
        const boost::shared_ptr<const Base::XMLDescription> description(new Base::RegisterXMLDescription(
            entry.name, entry.address, entry.size, entry.sha1, entry.schemaVersion, entry.fileVersion));
        found.push_back(description);

        // Nobody needs the bytes in this case, so the transfer from the camera is saved and only
        // the description is recorded.
        if (!cached && !settings.saveRemoteDeviceXMLFiles)
            continue;
        boost::shared_array<char> bytes;
        bool fromCache = false;
        if (entry.size > kMaxHeldSize) {
            KPX::Tools::Logger::Log((boost::format("Description %1% too large to hold (%2% bytes).") % entry.name %
                                     entry.size)
                                        .str());
        } else {
            if (cached) {
                // A cache file that is missing or fails its checks yields none, which leads to the
                // fetch below; Store then replaces the file with verified bytes.
                bytes = LoadCached(cacheFolder, entry);
                fromCache = static_cast<bool>(bytes);
            }
            if (!bytes)
                bytes = Fetch(control, entry);
        }
        // Bytes fetched only for a debug copy do not become a register; that needs a cache folder.
        if (cached && bytes) {
            if (!fromCache)
                Store(cacheFolder, entry, bytes);
            const Base::AddressRange range(entry.address, entry.size);
            // With the settings' file the camera's descriptions are not served;
            // two entries over the same bytes share one register.
            if (!replaced && !Overlaps(result.registers, range))
                result.registers.push_back(boost::shared_ptr<Base::Register>(
                    new Base::BufferRegister(entry.address, entry.size, bytes, entry.size, 1)));
        }
        if (settings.saveRemoteDeviceXMLFiles)
            WriteDebugCopy(settings, deviceID, entry, bytes);
    }

    // The settings' file wins over the manifest, and the descriptions collected in found are then
    // dropped.
    if (replaced)
        result.descriptions.push_back(PortDescription(settings.remoteDeviceXMLFile, "RemoteDevice",
                                                      settings.GetRemoteDeviceXMLAddress()));
    else
        result.descriptions = found;
    return result;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
