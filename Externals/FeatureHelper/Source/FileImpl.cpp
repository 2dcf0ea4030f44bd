/*
 * Transfers the contents of a camera's files through its file-access features: selectors for file
 * and operation, an execute command, and a buffer with an offset and a length. An operation first
 * puts its selections in place, then runs the command, waits for it and checks the status text.
 * Write and Append both end in WriteBlocks, while Read has its own loop; both loops size a block
 * with BlockLength and compare the count and offset the camera reports with their own. The
 * selections live in the feature collection, not in the file object, so the methods select their
 * file again on each call.
 */
#include "KPX/FeatureHelper/Exception.h"
#include "KPX/FeatureHelper/FileAccess/FileAccess.h"

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

namespace {

// A camera may still be working when FileOperationExecute returns; its status
// is only meaningful once the command is done.
const std::chrono::seconds kCommandWait(10);
// Sizes a camera reports are not trusted beyond this.
const std::uint64_t kMaxFileSize = 1ull << 30;

void Report(const File::ObserverPtr& observer, double progress)
{
    // The observer is optional: with a null pointer a transfer runs without reporting.
    if (observer)
        observer->ProgressChanged(progress);
}

// Called before each block, so an abort takes effect between blocks and leaves the blocks already
// moved as they are.
void CheckAbort(const File::ObserverPtr& observer)
{
    if (observer && observer->IsAborting())
        throw KPX::System::Exception("Process aborted by user.");
}

// The format must use exactly the one argument, %1%: by default boost::format throws when
// placeholders and arguments do not match.
std::string Quoted(const char* format, const std::string& value)
{
    return (boost::format(format) % value).str();
}

// Reads an enumeration's text and sets it unless it already holds `value`.
void SelectEntry(const FeaturePtr& feature, const std::string& value, const char* failure)
{
    std::string current;
    // A failed read is not an error here: the value is then written anyway, and the result of that
    // write decides.
    if (ReadText(feature, current) == LrxErrorSuccess && current == value)
        return;
    const LrxErrorType error = feature->SetValue(value.c_str());
    if (error != LrxErrorSuccess)
        throw Exception(Quoted(failure, value), error);
}

long long ReadInteger(const FeaturePtr& feature, const char* failure)
{
    long long value = 0;
    const LrxErrorType error = feature->GetValue(value);
    if (error != LrxErrorSuccess)
        throw Exception(failure, error);
    return value;
}

} // namespace

FileAccess::FileImpl::FileImpl(boost::shared_ptr<FeatureCollection> collection, const std::string& name)
    : m_collection(collection), m_name(name), m_open(false)
{
    if (!collection)
        throw KPX::System::Exception("No file access feature collection passed.");
}

FileAccess::FileImpl::~FileImpl()
{
    // The flag is set only by a successful Open and cleared only by a successful Close, so a file
    // whose Close threw is tried once more here.
    if (!m_open)
        return;
    // An exception leaving a destructor would end the program, so a failing close is dropped.
    try {
        ExecuteOperation("Close");
    } catch (...) {
    }
}

CameraPtr FileAccess::FileImpl::GetCamera() const
{
    return m_collection->GetCamera();
}

std::string FileAccess::FileImpl::GetName() const
{
    return m_name;
}

void FileAccess::FileImpl::SelectFile() const
{
    SelectEntry(m_collection->GetFileSelector(), m_name, "Could not select file \"%1%\".");
}

void FileAccess::FileImpl::SelectFileOperation(const std::string& operation) const
{
    // The file comes before the operation, so that the operation applies to this file even if
    // another file object selected its own in between.
    SelectFile();
    SelectEntry(m_collection->GetFileOperationSelector(), operation, "Could not select file operation \"%1%\".");
}

void FileAccess::FileImpl::SetOffset(long long offset) const
{
    SelectFile();
    const FeaturePtr feature = m_collection->GetFileAccessOffset();
    long long current = 0;
    // Right after an open the offset is normally 0 already, and a transfer from the start then
    // needs no write. An offset that cannot be read is simply written.
    if (feature->GetValue(current) == LrxErrorSuccess && current == offset)
        return;
    const LrxErrorType error = feature->SetValue(offset);
    if (error != LrxErrorSuccess)
        throw Exception("Could not set file offset.", error);
}

// Runs whatever is selected at the moment: file, operation, open mode, offset, length and buffer
// must be in place before the call.
void FileAccess::FileImpl::ExecuteOperation() const
{
    const FeaturePtr execute = m_collection->GetFileOperationExecute();
    LrxErrorType error = execute->RunCommand();
    if (error != LrxErrorSuccess)
        throw Exception("Could not execute file operation.", error);

    // The ten seconds start once RunCommand has returned. A steady clock keeps the limit right
    // when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + kCommandWait;
    std::chrono::milliseconds pause(1);
    for (;;) {
        bool done = true;
        error = execute->IsCommandDone(done);
        if (error == LrxErrorNotImplemented)
            break;  // the camera cannot tell: it finished within the command
        if (error != LrxErrorSuccess)
            throw Exception("Could not get file operation status.", error);
        if (done)
            break;
        // Tested after the done flag, so a command that finishes during the last pause still
        // counts as completed.
        if (std::chrono::steady_clock::now() >= deadline)
            throw KPX::System::Exception("File operation did not complete in time.");
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms: quick commands cost little time, slow
        // ones few queries.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }

    std::string status;
    error = ReadText(m_collection->GetFileOperationStatus(), status);
    if (error != LrxErrorSuccess)
        throw Exception("Could not get file operation status.", error);
    // A command can run without an error code and still have failed in the camera; only this text
    // tells.
    if (status != "Success")
        throw KPX::System::Exception(Quoted("Unsuccessful file operation execution (Status: %1%).", status));
}

void FileAccess::FileImpl::ExecuteOperation(const std::string& operation) const
{
    SelectFileOperation(operation);
    ExecuteOperation();
}

void FileAccess::FileImpl::Open(const std::string& mode)
{
    // Kept as one step because a retry must repeat all of it: the close in between leaves the
    // operation selector on "Close".
    const auto open = [&] {
        SelectFileOperation("Open");
        SelectEntry(m_collection->GetFileOpenMode(), mode, "Could not select file open mode \"%1%\".");
        ExecuteOperation();
    };
    try {
        open();
    } catch (const KPX::System::Exception&) {
        // A file that an earlier, broken transfer left open (its close failed
        // too, or its program ended) refuses to open until it is closed. When
        // a close succeeds the file was open: open it once more; otherwise
        // the open's own failure stands.
        const std::exception_ptr failure = std::current_exception();
        try {
            ExecuteOperation("Close");
        } catch (const KPX::System::Exception&) {
            // Rethrows the failure of the open, not that of the close, which would only say that
            // the file was not open.
            std::rethrow_exception(failure);
        }
        // Outside the inner try, so a failure of this second attempt reaches the caller as it is.
        open();
    }
    m_open = true;
}

void FileAccess::FileImpl::Close()
{
    ExecuteOperation("Close");
    // Reached only when the close succeeded; after a failure the flag stays set for the
    // destructor.
    m_open = false;
}

void FileAccess::FileImpl::Delete()
{
    ExecuteOperation("Delete");
}

std::uint64_t FileAccess::FileImpl::GetSize() const
{
    SelectFile();
    const long long size = ReadInteger(m_collection->GetFileSize(), "Could not get file size.");
    // Negative sizes are ruled out before the cast, which would turn them into huge ones.
    // 1073741824 bytes still pass, 1073741825 do not.
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileSize)
        throw KPX::System::Exception("Invalid file size found.");
    return static_cast<std::uint64_t>(size);
}

// Chooses the length of the next block, writes it to the camera and returns it. With a range of 1
// to 4 and 10 bytes to move, successive calls give 4, 4 and 2. `withCode` decides whether a
// failure to get the range carries the camera's error code: writing asks for it, reading does not.
long long FileAccess::FileImpl::BlockLength(std::uint64_t remaining, bool withCode) const
{
    long long minimum = 0;
    long long maximum = 0;
    const LrxErrorType error = m_collection->GetFileAccessLength()->GetRange(minimum, maximum);
    if (error != LrxErrorSuccess) {
        if (withCode)
            throw Exception("Could not get range of file access length.", error);
        throw KPX::System::Exception("Could not get range of file access length.");
    }
    // A block of no bytes would never finish the transfer.
    if (maximum < 1)
        throw KPX::System::Exception("Invalid range of file access length.");
    // Also hits a remainder: with a range of 4 to 4, 10 bytes give two blocks, and the last 2
    // bytes are refused after 8 have been moved.
    if (minimum > 0 && remaining < static_cast<std::uint64_t>(minimum))
        throw KPX::System::Exception("Block size too large for file access length minimum value.");
    // The API takes a block's byte count as 32 bits.
    const std::uint64_t limit =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(maximum), std::numeric_limits<unsigned int>::max());
    const long long length = static_cast<long long>(std::min(remaining, limit));
    const LrxErrorType set = m_collection->GetFileAccessLength()->SetValue(length);
    if (set != LrxErrorSuccess)
        throw Exception("Could not set file access length file operation.", set);
    return length;
}

// Expects the Write operation to be selected and the camera's offset to be at `start`. `data` may
// be null only when `size` is 0.
void FileAccess::FileImpl::WriteBlocks(const unsigned char* data, unsigned long size, long long start,
                                       const ObserverPtr& observer)
{
    Report(observer, 0.0);
    // The loop would not run for an empty block of data, and the observer would never hear of the
    // end.
    if (size == 0) {
        Report(observer, 1.0);
        return;
    }
    std::uint64_t remaining = size;
    long long expected = start;
    const FeaturePtr processStatus = m_collection->GetFileProcessStatus();
    while (remaining > 0) {
        CheckAbort(observer);
        // Length and buffer must both be set before the command runs, since the command takes its
        // block from them.
        const long long length = BlockLength(remaining, true);
        const LrxErrorType error =
            m_collection->GetFileAccessBuffer()->SetValue(data, static_cast<unsigned int>(length));
        if (error != LrxErrorSuccess)
            throw Exception("Could not write into access buffer.", error);
        ExecuteOperation();
        const long long result =
            ReadInteger(m_collection->GetFileOperationResult(), "Could not get file operation result.");
        if (result != length)
            throw KPX::System::Exception("Invalid size written by file operation.");
        const long long offset = ReadInteger(m_collection->GetFileAccessOffset(), "Could not get file offset.");
        // The camera moves the offset on by itself. An append from 100 with a block of 4 must find
        // 104 here, or the next block would land in the wrong place.
        if (offset != expected + result)
            throw KPX::System::Exception("Invalid file offset found.");
        remaining -= static_cast<std::uint64_t>(result);
        // For 10 bytes in blocks of 4 this gives 0.4, 0.8 and 1.0.
        Report(observer, 1.0 - static_cast<double>(remaining) / static_cast<double>(size));
        // The process status is an optional feature and may be null. After the last block there is
        // nothing left to cut short, so it is not asked.
        if (remaining > 0 && processStatus) {
            std::string status;
            // A status that cannot be read is ignored and the transfer goes on.
            // "UpdateNotRequired" ends it as a success, with the remaining bytes unsent.
            if (ReadText(processStatus, status) == LrxErrorSuccess && status == "UpdateNotRequired") {
                Report(observer, 1.0);
                return;
            }
        }
        data += length;
        expected = offset;
    }
}

void FileAccess::FileImpl::Write(const void* data, unsigned long size, ObserverPtr observer)
{
    if (size != 0 && !data)
        throw KPX::System::Exception("No data passed.");
    SelectFileOperation("Write");
    SetOffset(0);
    WriteBlocks(static_cast<const unsigned char*>(data), size, 0, observer);
}

void FileAccess::FileImpl::Write(const std::vector<unsigned char>& data, ObserverPtr observer)
{
    Write(data.empty() ? nullptr : data.data(), data.size(), observer);
}

void FileAccess::FileImpl::Append(const void* data, unsigned long size, ObserverPtr observer)
{
    if (size != 0 && !data)
        throw KPX::System::Exception("No data passed.");
    // The size is the offset just past the last byte: a file of 100 bytes is continued at 100.
    const long long start = static_cast<long long>(GetSize());
    SelectFileOperation("Write");
    SetOffset(start);
    WriteBlocks(static_cast<const unsigned char*>(data), size, start, observer);
}

void FileAccess::FileImpl::Append(const std::vector<unsigned char>& data, ObserverPtr observer)
{
    Append(data.empty() ? nullptr : data.data(), data.size(), observer);
}

// With a null buffer only the file size is stored in `size`. Otherwise `size` holds the buffer's
// capacity on entry and the number of bytes read on return; when the transfer throws it keeps the
// capacity, while the buffer may already be partly filled.
void FileAccess::FileImpl::Read(unsigned char* buffer, std::uint64_t* size, ObserverPtr observer) const
{
    if (!size)
        throw KPX::System::Exception("No size passed.");
    const std::uint64_t fileSize = GetSize();
    if (!buffer) {
        *size = fileSize;
        return;
    }
    // Refused before an operation is selected, so nothing is moved for a buffer that is too small.
    if (fileSize > *size)
        throw KPX::System::Exception("Not enough data passed.");
    Report(observer, 0.0);
    if (fileSize == 0) {
        Report(observer, 1.0);
        *size = 0;
        return;
    }
    SelectFileOperation("Read");
    SetOffset(0);
    std::uint64_t remaining = fileSize;
    long long expected = 0;
    std::vector<unsigned char> block;
    while (remaining > 0) {
        CheckAbort(observer);
        const long long length = BlockLength(remaining, false);
        ExecuteOperation();
        const long long result =
            ReadInteger(m_collection->GetFileOperationResult(), "Could not get file operation result.");
        if (result != length)
            throw KPX::System::Exception("Invalid size read by file operation.");
        // The command fills the buffer, so it can be fetched only after the execution.
        const LrxErrorType error = ReadRaw(m_collection->GetFileAccessBuffer(), block);
        if (error != LrxErrorSuccess)
            throw Exception("Could not read access buffer.", error);
        // Guards the copy below, which takes `length` bytes. A longer buffer is accepted and its
        // tail ignored.
        if (block.size() < static_cast<std::uint64_t>(length))
            throw KPX::System::Exception("Insufficient data read from access buffer.");
        std::memcpy(buffer, block.data(), static_cast<size_t>(length));
        const long long offset = ReadInteger(m_collection->GetFileAccessOffset(), "Could not get file offset.");
        if (offset != expected + length)
            throw KPX::System::Exception("Invalid file offset found.");
        remaining -= static_cast<std::uint64_t>(length);
        Report(observer, 1.0 - static_cast<double>(remaining) / static_cast<double>(fileSize));
        buffer += length;
        expected = offset;
    }
    *size = fileSize;
}

void FileAccess::FileImpl::Read(std::vector<unsigned char>& data, ObserverPtr observer) const
{
    std::uint64_t size = 0;
    Read(nullptr, &size, ObserverPtr());
    data.resize(static_cast<size_t>(size));
    // data() of an empty vector may be null, which the call below would take for a size query.
    if (size == 0)
        return;
    // The size is asked for again inside: a file that has grown since is refused, and one that has
    // shrunk is trimmed by the resize below.
    Read(data.data(), &size, observer);
    data.resize(static_cast<size_t>(size));
}

std::vector<unsigned char> FileAccess::FileImpl::Read(ObserverPtr observer) const
{
    std::vector<unsigned char> data;
    Read(data, observer);
    return data;
}

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
