/*
 * Resolves a camera's file-access features and hands out objects for its files. FeatureCollection
 * looks the features up once in its constructor, and FileAccess and its FileImpl objects share
 * that collection through a shared pointer. GetFiles turns the entries of FileSelector into files,
 * and remembers them by name in weak pointers so that a file still in use is found again.
 * IsCompatible tests the required features without building a collection, which lets a caller ask
 * before the constructor would throw.
 */
#include "KPX/FeatureHelper/FileAccess/FileAccess.h"

#include "KPX/FeatureHelper/Exception.h"

#include <new>
#include <set>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

namespace {

struct RequiredFeature
{
    const char* name;
    LrxFeatureDataType type;
};

// The constructor of FeatureCollection pairs this table with its members by index, so a change of
// order or length here must be made there as well.
const RequiredFeature kRequired[] = {
    {"FileSelector", LrxFeatureDataEnum},          {"FileOperationSelector", LrxFeatureDataEnum},
    {"FileOperationExecute", LrxFeatureDataCommand}, {"FileOpenMode", LrxFeatureDataEnum},
    {"FileAccessBuffer", LrxFeatureDataRaw},        {"FileAccessOffset", LrxFeatureDataInt},
    {"FileAccessLength", LrxFeatureDataInt},        {"FileOperationStatus", LrxFeatureDataEnum},
    {"FileOperationResult", LrxFeatureDataInt},     {"FileSize", LrxFeatureDataInt},
};

} // namespace

FileAccess::FeatureCollection::FeatureCollection(CameraPtr camera) : m_camera(camera)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    // Entry i receives the feature that kRequired[i] names; index 4, for example, is
    // FileAccessBuffer and m_fileAccessBuffer. The types give no help here, as all targets are
    // FeaturePtr and a swapped pair would still compile.
    FeaturePtr* const targets[] = {&m_fileSelector,        &m_fileOperationSelector, &m_fileOperationExecute,
                                   &m_fileOpenMode,        &m_fileAccessBuffer,      &m_fileAccessOffset,
                                   &m_fileAccessLength,    &m_fileOperationStatus,   &m_fileOperationResult,
                                   &m_fileSize};
    // The first feature that is absent or has another type throws, so no collection exists with a
    // required feature unset.
    for (size_t i = 0; i < sizeof(kRequired) / sizeof(kRequired[0]); ++i)
        *targets[i] = GetFeature(camera, kRequired[i].name, kRequired[i].type, false);
    // Absence leaves the pointer empty, but a FileProcessStatus that is not an enumeration still
    // throws.
    m_fileProcessStatus = GetFeature(camera, "FileProcessStatus", LrxFeatureDataEnum, true);
}

CameraPtr FileAccess::FeatureCollection::GetCamera() const { return m_camera; }
FeaturePtr FileAccess::FeatureCollection::GetFileSelector() const { return m_fileSelector; }
FeaturePtr FileAccess::FeatureCollection::GetFileOperationSelector() const { return m_fileOperationSelector; }
FeaturePtr FileAccess::FeatureCollection::GetFileOperationExecute() const { return m_fileOperationExecute; }
FeaturePtr FileAccess::FeatureCollection::GetFileOpenMode() const { return m_fileOpenMode; }
FeaturePtr FileAccess::FeatureCollection::GetFileAccessBuffer() const { return m_fileAccessBuffer; }
FeaturePtr FileAccess::FeatureCollection::GetFileAccessOffset() const { return m_fileAccessOffset; }
FeaturePtr FileAccess::FeatureCollection::GetFileAccessLength() const { return m_fileAccessLength; }
FeaturePtr FileAccess::FeatureCollection::GetFileOperationStatus() const { return m_fileOperationStatus; }
FeaturePtr FileAccess::FeatureCollection::GetFileOperationResult() const { return m_fileOperationResult; }
FeaturePtr FileAccess::FeatureCollection::GetFileSize() const { return m_fileSize; }
FeaturePtr FileAccess::FeatureCollection::GetFileProcessStatus() const { return m_fileProcessStatus; }

bool FileAccess::FeatureCollection::IsCompatible(CameraPtr camera)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    // Stops at the first feature that does not fit. A null camera is an exception rather than
    // false.
    for (const RequiredFeature& required : kRequired)
        if (!CheckFeature(camera, required.name, required.type, false))
            return false;
    return true;
}

bool FileAccess::FeatureCollection::CheckFeature(CameraPtr camera, const std::string& name,
                                                 LrxFeatureDataType type, bool optional)
{
    // The namespace must be spelled out: inside the class the plain name means this member, which
    // would then call itself without end.
    return FeatureHelper::CheckFeature(camera, name, type, optional);
}

FeaturePtr FileAccess::FeatureCollection::GetFeature(CameraPtr camera, const std::string& name,
                                                     LrxFeatureDataType type, bool optional)
{
    return FeatureHelper::GetFeature(camera, name, type, optional);
}

// A null camera or a missing required feature throws here, so a constructed FileAccess always has
// a complete collection.
FileAccess::FileAccess(CameraPtr camera) : m_collection(new FeatureCollection(camera))
{
}

bool FileAccess::IsCompatible(CameraPtr camera)
{
    return FeatureCollection::IsCompatible(camera);
}

CameraPtr FileAccess::GetCamera() const
{
    return m_collection->GetCamera();
}

std::vector<boost::shared_ptr<File>> FileAccess::GetFiles()
{
    const FeaturePtr selector = m_collection->GetFileSelector();
    std::vector<KPX::LrxAPI::EnumEntry> entries;
    unsigned int count = 0;
    // A null buffer asks for the number of entries only. If it is zero, the rest is skipped and
    // the result is an empty list, not an error.
    LrxErrorType error = selector->GetEntries(nullptr, count);
    if (error == LrxErrorSuccess && count != 0) {
        // The limit for value lengths serves here as a limit on the number of entries, not on
        // their bytes.
        if (count > kMaxValueLength)
            error = LrxErrorResources;
        else {
            try {
                entries.resize(count);
                error = selector->GetEntries(entries.data(), count);
                // The second call may change count. If 5 entries were announced and 3 delivered,
                // the list shrinks to 3; if count rises to 7, the minimum keeps it at 5, so no
                // entries are added that the call had no room to fill.
                entries.resize(std::min<size_t>(count, entries.size()));
            } catch (const std::bad_alloc&) {
                // Turned into an error code so that a failed allocation leaves through the same
                // exception as a failed call.
                error = LrxErrorResources;
            }
        }
    }
    if (error != LrxErrorSuccess)
        throw Exception("Could not get file name entries.", error);

    std::vector<boost::shared_ptr<File>> files;
    // Names handed out during this call. It is separate from m_files, which also remembers names
    // from earlier calls and so could not tell a duplicate from a repeated listing.
    std::set<std::string> taken;
    for (const KPX::LrxAPI::EnumEntry& entry : entries) {
        std::string name;
        error = ReadEntryName(entry, name);
        if (error != LrxErrorSuccess)
            throw Exception("Could not get file entry name.", error);
        // One bad entry ends the whole listing with an exception; the caller gets no partial list.
        if (name.empty())
            throw KPX::System::Exception("Invalid file name found.");
        if (taken.count(name) != 0)
            throw KPX::System::Exception("Duplicate file names found.");
        bool available = false;
        error = selector->IsValueAvailable(name.c_str(), available);
        if (error != LrxErrorSuccess)
            throw Exception("Could not get file entry availability.", error);
        // An unavailable file is left out without an error, and its name enters neither m_files
        // nor taken.
        if (!available)
            continue;
        // For a name not seen before, operator[] adds an empty weak pointer. lock then gives null,
        // just as it does for a file that all callers have released, so both cases create a new
        // object below.
        boost::shared_ptr<FileImpl> file = m_files[name].lock();
        if (!file) {
            // The file receives the shared collection, not this FileAccess, which is why it stays
            // usable after the FileAccess is gone.
            file.reset(new FileImpl(m_collection, name));
            // Being weak, the entry does not keep the file alive; once the last caller lets go,
            // the file is destroyed and the next call builds a new one.
            m_files[name] = file;
        }
        files.push_back(file);
        taken.insert(name);
    }
    return files;
}

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
