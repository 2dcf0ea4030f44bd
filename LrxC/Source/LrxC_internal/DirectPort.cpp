/*
 * Gives feature code access to a producer's port and loads the port's description through it. Read
 * and Write both go through Guarded, which keeps the dead state and its start time, so a time-out
 * in one also holds off the other. LoadDescription settles scheme, file name, address and length
 * in that order, asking the producer for each and falling back to the port's URL. It then hands
 * the loader either a file name or the bytes it fetched with Read.
 */
#include "DirectPort.h"

#include "DescriptionLocation.h"
#include "InfoText.h"
#include "Producer.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>

namespace lrx {

namespace {

// The monotonic clock keeps the hold-off right when the system's wall clock is changed.
uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// A fixed-size piece of URL information; false when the producer cannot tell it.
template <typename T> bool UrlInfo(cProducer* producer, PORT_HANDLE port, URL_INFO_CMD cmd, T* value)
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof(T);
    return producer->GCGetPortURLInfo(port, 0, cmd, &type, value, &size);
}

// A location the parser reads is read whole.
static_assert(kMaxInfoText == kMaxLocationLength + 1, "location texts and their NUL");

bool UrlInfoText(cProducer* producer, PORT_HANDLE port, URL_INFO_CMD cmd, std::string* text)
{
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code) {
            return producer->GCGetPortURLInfo(port, 0, cmd, type, buffer, size, code);
        },
        false);
    // An empty name counts as not told, so the caller falls back to the URL.
    if (answer.result != eInfoText::kRead)
        return false;
    *text = answer.Text();
    return true;
}

// Looks at the third character from the end: 'z' for "cam.zip", 'x' for "cam.xml". The name must
// have at least three characters, which LoadDescription checks first.
bool EndsZipped(const std::string& name)
{
    const char c = name[name.size() - 3];
    return c == 'z' || c == 'Z';
}

} // namespace

cDirectPort* cDirectPort::Create(cProducer* producer, PORT_HANDLE port, bool readOnly, uint32_t deadHoldOffMs)
{
    return llk::tFactory::Make<cDirectPort>([&](cDirectPort* p) {
        p->mProducer = producer;
        p->mPort = port;
        p->mReadOnly = readOnly;
        p->mHoldOffMs = deadHoldOffMs;
        return producer ? llk::kOK : llk::kInvalidArgument;
    });
}

int32_t cDirectPort::GetPortUrl(cProducer* producer, PORT_HANDLE port, std::string* url)
{
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE*, void* buffer, size_t* size, GC_ERROR* code) {
            return producer->GCGetPortURL(port, static_cast<char*>(buffer), size, code);
        },
        false);
    if (answer.result == eInfoText::kNoMemory)
        return 2;
    if (answer.result != eInfoText::kRead)
        return 4;
    *url = answer.Text();
    return 0;
}

// Runs the access unless the port is in its hold-off. With a time-out at 5000 ms and a hold-off of
// 1000, accesses up to 5999 get GC_ERR_TIMEOUT at once and the one at 6000 reaches the producer.
// Another time-out restarts the period and a success ends the dead state; a different error
// changes neither, so the next access is tried too.
template <typename Access> int32_t cDirectPort::Guarded(Access access)
{
    if (mDead && MonotonicMs() - mDeadSinceMs < mHoldOffMs)
        return GC_ERR_TIMEOUT;
    GC_ERROR code = GC_ERR_SUCCESS;
    access(&code);
    if (code == GC_ERR_TIMEOUT) {
        mDead = true;
        mDeadSinceMs = MonotonicMs();
    } else if (code == GC_ERR_SUCCESS) {
        mDead = false;
    }
    return code;
}

int32_t cDirectPort::Read(uint64_t address, size_t length, void* buffer, size_t* done)
{
    // During the hold-off this lambda does not run, so *done keeps its old value. Otherwise it
    // gets the size the producer left, also after an error.
    return Guarded([&](GC_ERROR* code) {
        size_t size = length;
        mProducer->GCReadPort(mPort, address, buffer, &size, code);
        if (done)
            *done = size;
    });
}

int32_t cDirectPort::Write(uint64_t address, size_t length, const void* data, size_t* done)
{
    return Guarded([&](GC_ERROR* code) {
        size_t size = length;
        mProducer->GCWritePort(mPort, address, data, &size, code);
        if (done)
            *done = size;
    });
}

int32_t cDirectPort::LoadDescription(pDescriptionLoader* features, const char* portName)
{
    if (!features)
        return 4;
    try {
        std::string url;
        bool haveUrl = false;
        // Fetches the URL at most once successfully; the later fallbacks reuse the text, and a
        // failed fetch is tried again.
        const auto readUrl = [&]() {
            if (haveUrl)
                return 0;
            const int32_t code = GetPortUrl(mProducer, mPort, &url);
            haveUrl = code == 0;
            return code;
        };

        int32_t scheme = URL_SCHEME_LOCAL;
        if (!UrlInfo(mProducer, mPort, URL_INFO_SCHEME, &scheme)) {
            int32_t code = readUrl();
            bool isFile = false;
            if (code == 0)
                code = DescriptionSchemeOf(url, &isFile);
            if (code != 0)
                return code;
            scheme = isFile ? URL_SCHEME_FILE : URL_SCHEME_LOCAL;
        }
        std::string name;
        if (UrlInfoText(mProducer, mPort, URL_INFO_FILENAME, &name)) {
            // The producer's own name may carry escapes as the URL does.
            const int32_t code = PercentDecoded(name, &name);
            if (code != 0)
                return code;
        } else {
            int32_t code = readUrl();
            if (code == 0)
                code = DescriptionFileNameOf(url, &name);
            if (code != 0)
                return code;
        }
        if (name.size() < 3)
            return 4;
        const bool zipped = EndsZipped(name);

        // A file description is loaded by name alone, without any access to the port.
        if (scheme == URL_SCHEME_FILE)
            return zipped ? features->LoadZipFile(name.c_str(), portName) : features->LoadXmlFile(name.c_str(), portName);
        if (scheme != URL_SCHEME_LOCAL)
            return 4;

        uint64_t address = 0, length = 0;
        const bool haveAddress = UrlInfo(mProducer, mPort, URL_INFO_FILE_REGISTER_ADDRESS, &address);
        const bool haveLength = UrlInfo(mProducer, mPort, URL_INFO_FILE_SIZE, &length);
        // Only the missing value is taken from the URL: if the producer tells the address but not
        // the size, its address stays and the length is the URL's.
        if (!haveAddress || !haveLength) {
            const int32_t code = readUrl();
            if (code != 0)
                return code;
            const tDescriptionLocation location = ParseDescriptionLocation(url.c_str());
            if (location.result != 0)
                return location.result;
            address = haveAddress ? address : location.address;
            length = haveLength ? length : location.length;
        }
        // The length comes from the device: it is held whole in memory, so it is capped, and the
        // range it names must not wrap the address space.
        if (!IsDescriptionRangeUsable(address, length))
            return 4;
        // The extra byte holds the NUL that LoadXmlText needs, since it gets no length; zipped
        // data is passed with its size instead.
        std::unique_ptr<char[]> buffer(new char[length + 1]);
        // Goes through the hold-off like any read, so loading shortly after a time-out fails at
        // once with GC_ERR_TIMEOUT.
        const int32_t read = Read(address, static_cast<size_t>(length), buffer.get(), nullptr);
        if (read != 0)
            return read;
        if (zipped)
            return features->LoadZipData(buffer.get(), static_cast<size_t>(length), portName);
        buffer[length] = '\0';
        return features->LoadXmlText(buffer.get(), portName);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

} // namespace lrx
