// The file-access features of a simulated camera and what FileOperationExecute
// does with them, after the GenICam file access model.
#include "ClassApiSimulator/SimulatedCamera.h"
#include "SimulatedCameraReporter.h"

#include <algorithm>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

namespace {

constexpr const char* kCategory = "FileAccessControl";

// Numbers the entries by their place in the list, so {"Open", "Close", "Read"} get the values 0, 1
// and 2; reordering a list changes the values that a client sees.
std::vector<SimulatedEntry> Entries(const std::vector<std::string>& names)
{
    std::vector<SimulatedEntry> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.push_back(SimulatedEntry{names[i], static_cast<long long>(i), true});
    return entries;
}

} // namespace

void SimulatedCamera::AddFileAccess(const std::vector<std::string>& files, long long lengthMinimum,
                                    long long lengthMaximum, bool processStatus)
{
    Reporter lock(*this);
    m_bFileAccess = true;
    // A second call starts over with empty, closed files, since indexing the map below creates a
    // default entry for each name.
    m_Files.clear();
    for (const std::string& file : files)
        m_Files[file];
    AddEnumeration("FileSelector", Entries(files), files.empty() ? "" : files.front(), kCategory);
    AddEnumeration("FileOperationSelector", Entries({"Open", "Close", "Read", "Write", "Delete"}), "Open", kCategory);
    AddCommand("FileOperationExecute", kCategory);
    AddEnumeration("FileOpenMode", Entries({"Read", "Write", "ReadWrite"}), "Read", kCategory);
    AddRaw("FileAccessBuffer", {}, kCategory);
    AddInteger("FileAccessOffset", 0, 0, 0x7FFFFFFF, 1, kCategory);
    AddInteger("FileAccessLength", lengthMinimum, lengthMinimum, lengthMaximum, 1, kCategory);
    AddEnumeration("FileOperationStatus", Entries({"Success", "Failure", "Overflow"}), "Success", kCategory);
    SetAccess("FileOperationStatus", true, false);
    AddInteger("FileOperationResult", 0, 0, 0x7FFFFFFF, 1, kCategory);
    SetAccess("FileOperationResult", true, false);
    AddInteger("FileSize", 0, 0, 0x7FFFFFFF, 1, kCategory);
    SetAccess("FileSize", true, false);
    if (processStatus) {
        AddEnumeration("FileProcessStatus", Entries({"Ready", "UpdateNotRequired"}), "Ready", kCategory);
        SetAccess("FileProcessStatus", true, false);
    }
    // These features keep a value per file, so two files have their own offset, mode and status.
    // FileAccessBuffer is left out: one buffer serves whichever file is selected.
    for (const char* selected : {"FileOperationSelector", "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                                 "FileOperationStatus", "FileOperationResult", "FileSize"})
        SetSelector(selected, "FileSelector");
}

// Replaces the contents and leaves the open state and mode alone. An unknown name gets a file
// here, but no entry in FileSelector.
void SimulatedCamera::SetFileData(const std::string& file, const std::vector<unsigned char>& data)
{
    Reporter lock(*this);
    m_Files[file].data = data;
}

// Stores the size to report apart from the data: Read and Write go on using the real length of the
// data.
void SimulatedCamera::ReportFileSize(const std::string& file, long long size)
{
    Reporter lock(*this);
    SimulatedFile& entry = m_Files[file];
    entry.misreported = true;
    entry.reportedSize = size;
}

// Returns a copy made under the lock. An unknown file gives an empty vector, just as an empty file
// does.
std::vector<unsigned char> SimulatedCamera::FileData(const std::string& file) const
{
    Reporter lock(*this);
    auto it = m_Files.find(file);
    return it == m_Files.end() ? std::vector<unsigned char>() : it->second.data;
}

// Writes straight into the table, to the values of the file that FileSelector names at this
// moment. It takes no lock itself, and neither does ExecuteFileOperation, so the caller has to
// hold the camera's Reporter.
void SimulatedCamera::SetFileResult(const std::string& status, long long result)
{
    m_Table.ValueOf(*m_Table.Find("FileOperationStatus")).text = status;
    m_Table.ValueOf(*m_Table.Find("FileOperationResult")).integer = result;
    Changed("FileOperationStatus");
    Changed("FileOperationResult");
}

// Runs the operation chosen for the selected file and leaves the outcome in the status and result
// features. A failure is reported there and not to the caller; for Read and Write the result is
// the number of bytes moved.
void SimulatedCamera::ExecuteFileOperation()
{
    const std::string name = m_Table.Find("FileSelector")->value.text;
    auto found = m_Files.find(name);
    if (found == m_Files.end()) {
        SetFileResult("Failure", 0);
        return;
    }
    SimulatedFile& file = found->second;
    const std::string operation = m_Table.ValueOf(*m_Table.Find("FileOperationSelector")).text;
    // A reference, so that advancing it below moves the selected file's own offset, and the next
    // Read or Write continues where this one ended.
    long long& offset = m_Table.ValueOf(*m_Table.Find("FileAccessOffset")).integer;
    const long long length = m_Table.ValueOf(*m_Table.Find("FileAccessLength")).integer;
    std::vector<unsigned char>& buffer = m_Table.Find("FileAccessBuffer")->value.raw;

    if (operation == "Open") {
        if (file.open) {
            SetFileResult("Failure", 0);
            return;
        }
        file.open = true;
        file.mode = m_Table.ValueOf(*m_Table.Find("FileOpenMode")).text;
        // Only this mode empties the file; ReadWrite keeps the contents, so a Write then
        // overwrites part of them.
        if (file.mode == "Write")
            file.data.clear();
        SetFileResult("Success", 0);
    } else if (operation == "Close") {
        const bool wasOpen = file.open;
        file.open = false;
        SetFileResult(wasOpen ? "Success" : "Failure", 0);
    } else if (operation == "Delete") {
        // Empties the data but keeps the map entry, so the file can still be selected and opened
        // afterwards.
        file.data.clear();
        SetFileResult("Success", 0);
    } else if (operation == "Write") {
        if (!file.open || file.mode == "Read" || offset < 0) {
            SetFileResult("Failure", 0);
            return;
        }
        // The smaller of the asked length and the buffer's size, with a negative length taken as
        // 0. With offset 4, length 10, a buffer of 6 bytes and a file of 2, count is 6, the file
        // grows to 10 with zeros at 2 and 3, and the offset becomes 10.
        const size_t count = std::min<size_t>(static_cast<size_t>(std::max<long long>(length, 0)), buffer.size());
        const size_t at = static_cast<size_t>(offset);
        if (file.data.size() < at + count)
            file.data.resize(at + count, 0);
        std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count), file.data.begin() + at);
        offset += static_cast<long long>(count);
        Changed("FileAccessOffset");
        SetFileResult("Success", static_cast<long long>(count));
    } else if (operation == "Read") {
        if (!file.open || file.mode == "Write" || offset < 0) {
            SetFileResult("Failure", 0);
            return;
        }
        // An offset behind the end is pulled back to it, which keeps the subtraction below from
        // wrapping around. For a file of 10 bytes, offset 8 and length 4 give 2 bytes; the next
        // Read succeeds with 0 bytes and an empty buffer, which marks the end.
        const size_t at = std::min<size_t>(static_cast<size_t>(offset), file.data.size());
        const size_t count =
            std::min<size_t>(static_cast<size_t>(std::max<long long>(length, 0)), file.data.size() - at);
        buffer.assign(file.data.begin() + static_cast<std::ptrdiff_t>(at),
                      file.data.begin() + static_cast<std::ptrdiff_t>(at + count));
        offset += static_cast<long long>(count);
        Changed("FileAccessOffset");
        Changed("FileAccessBuffer");
        SetFileResult("Success", static_cast<long long>(count));
    } else {
        SetFileResult("Failure", 0);
    }
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
