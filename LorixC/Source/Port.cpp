/*
 * Carries register reads, writes and description fetches either to a GenTL port of a producer or
 * to a delegate inside the library. On a direct port the register transfers note their result, and
 * after the first time-out later ones fail at once without entering the producer. Fetching a
 * description takes two calls, one without a buffer for the length and one with a buffer of that
 * size; it neither tests nor sets the dead flag. Register arrays are converted between big-endian
 * and host order in place.
 */
#include "Port.h"

#include "DescriptionLocation.h"
#include "Producer.h"
#include "llk/ByteOrder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace lrx {

namespace {

constexpr int32_t kTimeout = -1011;
constexpr int32_t kBadLocation = 4;
// A description read that a lossy link still fails after the producer's own retries of each
// packet is read again as a whole.
constexpr int kDescriptionReadAttempts = 3;

uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// The lower 32 bits of an element: its first four bytes in memory on this little-endian host.
uint32_t* Word(uint64_t* element)
{
    return reinterpret_cast<uint32_t*>(element);
}

// One stacked entry per register, over the lower word of its element; false without memory.
bool StackOf(const uint64_t* addresses, uint64_t* values, uint32_t count,
             std::vector<PORT_REGISTER_STACK_ENTRY>* entries)
{
    try {
        entries->resize(count);
    } catch (...) {
        return false;
    }
    // The entries point into values, so that array must outlive the stacked call, and a read
    // writes straight into the caller's elements.
    for (uint32_t i = 0; i < count; ++i)
        (*entries)[i] = PORT_REGISTER_STACK_ENTRY{addresses[i], Word(&values[i]), 4};
    return true;
}

} // namespace

// --- cDirectPort ---

cDirectPort* cDirectPort::Create(cProducer* producer, void* portHandle, bool readOnly)
{
    // A null producer fails the setup, so the methods can use mProducer without testing it.
    return llk::tFactory::Make<cDirectPort>([&](cDirectPort* port) {
        port->mProducer = producer;
        port->mHandle = portHandle;
        port->mReadOnly = readOnly;
        return producer ? llk::kOK : llk::kNoMemory;
    });
}

// Passes the code through and latches the port dead on a time-out; nothing here clears the flag
// again.
int32_t cDirectPort::Note(int32_t result)
{
    if (result == kTimeout)
        mDead.store(true);
    return result;
}

uint32_t cDirectPort::Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    // Spares the caller another full time-out on a device that stopped answering. transferred is
    // left untouched on this path.
    if (mDead.load())
        return static_cast<uint32_t>(kTimeout);
    size_t size = length;
    int32_t result = 0;
    mProducer->GCReadPort(mHandle, address, buffer, &size, &result);
    if (transferred)
        *transferred = size;
    return static_cast<uint32_t>(Note(result));
}

uint32_t cDirectPort::Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred)
{
    if (mDead.load())
        return static_cast<uint32_t>(kTimeout);
    size_t size = length;
    int32_t result = 0;
    mProducer->GCWritePort(mHandle, address, buffer, &size, &result);
    if (transferred)
        *transferred = size;
    return static_cast<uint32_t>(Note(result));
}

int32_t cDirectPort::ReadRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count,
                                   uint32_t* done)
{
    if (mDead.load())
        return kTimeout;
    std::vector<PORT_REGISTER_STACK_ENTRY> entries;
    if (!StackOf(addresses, values, count, &entries))
        return llk::kNoMemory;
    size_t number = count;
    int32_t result = 0;
    mProducer->GCReadPortStacked(mHandle, entries.data(), &number, &result);
    // A number above the request would take the loop below past the end of values.
    if (number > count)
        number = count;
    // Only the registers reported as read are converted. The bytes 00 00 05 DC arrive as
    // 0xDC050000 on this host and become 0x000005DC, which is 1500.
    for (size_t i = 0; i < number; ++i)
        *Word(&values[i]) = Swap32(*Word(&values[i]));
    if (done)
        *done = static_cast<uint32_t>(number);
    return Note(result);
}

int32_t cDirectPort::WriteRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count,
                                    uint32_t* done)
{
    if (mDead.load())
        return kTimeout;
    std::vector<PORT_REGISTER_STACK_ENTRY> entries;
    if (!StackOf(addresses, values, count, &entries))
        return llk::kNoMemory;
    // Done after StackOf, so running out of memory leaves the values unswapped. The entries
    // already point at these words, so the producer sends the converted bytes.
    for (uint32_t i = 0; i < count; ++i)
        *Word(&values[i]) = Swap32(*Word(&values[i]));
    size_t number = count;
    int32_t result = 0;
    mProducer->GCWritePortStacked(mHandle, entries.data(), &number, &result);
    // Swapped back over the full count whatever the result was, so the caller finds its values as
    // it passed them.
    for (uint32_t i = 0; i < count; ++i)
        *Word(&values[i]) = Swap32(*Word(&values[i]));
    if (done)
        *done = static_cast<uint32_t>(number > count ? count : number);
    return Note(result);
}

int32_t cDirectPort::GetDescription(void* buffer, uint64_t* length, bool* zip)
{
    size_t size = 0;
    if (!mProducer->GCGetPortURL(mHandle, nullptr, &size) || size == 0 || size > 4096)
        return kBadLocation;
    std::vector<char> url(size + 1, '\0');
    size_t filled = size;
    if (!mProducer->GCGetPortURL(mHandle, url.data(), &filled))
        return 0;
    url[size] = '\0';
    tDescriptionLocation location;
    if (ParseDescriptionLocation(url.data(), &location) != 0)
        return kBadLocation;
    if (zip)
        *zip = location.zip;
    if (location.kind == tDescriptionLocation::kLocal) {
        if (!location.valid)
            return 0;
        if (buffer) {
            // Never past the buffer the caller sized.
            const uint64_t room = *length > 0 ? *length - 1 : 0;
            int32_t result = 0;
            char* text = static_cast<char*>(buffer);
            for (int attempt = 0; attempt < kDescriptionReadAttempts; ++attempt) {
                // One byte is kept for the terminator: a length of 1001 from the query gives room
                // 1000, and a text of 1000 bytes gets its zero at index 1000. wanted is set anew
                // in each attempt, as a failed read may have changed it.
                size_t wanted = location.length < room ? location.length : room;
                result = 0;
                // Called directly and not through Read: a time-out there would mark the port dead,
                // and the next attempt would fail without reaching the device.
                if (mProducer->GCReadPort(mHandle, location.address, buffer, &wanted, &result) && result == 0) {
                    text[wanted < room ? wanted : room] = '\0';
                    break;
                }
                // A failed call that left no code still has to count as a failure in the test
                // after the loop.
                if (result == 0)
                    result = GC_ERR_ERROR;
                // Only a transfer can go better the next time.
                if (result != GC_ERR_TIMEOUT && result != GC_ERR_IO)
                    break;
            }
            // A description that could not be read is no empty description: the camera's
            // opening fails with the read's code. A read that failed part way may have filled
            // the front of the buffer: the text stays empty, never a cut document.
            if (result != 0) {
                if (*length > 0)
                    text[0] = '\0';
                return result;
            }
        }
        *length = location.length + 1;
        return 0;
    }
    FILE* file = std::fopen(location.path.c_str(), "rb");
    if (!file)
        return kBadLocation;
    struct stat info
    {
    };
    // fopen can open a directory for reading too, so the kind of file is checked as well as its
    // size.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) ||
        uint64_t(info.st_size) > kMaximumDescription) {
        std::fclose(file);
        return kBadLocation;
    }
    if (buffer) {
        // At most the buffer sized from the earlier query, even if the file grew since.
        const uint64_t room = *length > 0 ? *length - 1 : 0;
        const size_t read = std::fread(buffer, 1, room, file);
        static_cast<char*>(buffer)[read] = '\0';
    }
    *length = uint64_t(info.st_size) + 1;
    std::fclose(file);
    return 0;
}

// --- cPseudoPort ---

cPseudoPort* cPseudoPort::Create(int32_t portId, pDelegate* delegate, bool readOnly)
{
    return llk::tFactory::Make<cPseudoPort>([&](cPseudoPort* port) {
        port->mId = portId;
        port->mDelegate = delegate;
        port->mReadOnly = readOnly;
        return delegate ? llk::kOK : llk::kNoMemory;
    });
}

uint32_t cPseudoPort::Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    // The port keeps no register data of its own; mId tells the delegate which port is meant, so
    // one delegate can serve several.
    return static_cast<uint32_t>(mDelegate->Read(mId, address, length, buffer, transferred));
}

uint32_t cPseudoPort::Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred)
{
    return static_cast<uint32_t>(mDelegate->Write(mId, address, length, buffer, transferred));
}

int32_t cPseudoPort::GetDescription(void* buffer, uint64_t* length, bool* zip)
{
    return mDelegate->GetDescription(mId, buffer, length, zip);
}

} // namespace lrx
