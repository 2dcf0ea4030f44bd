/*
 * Serves register reads and writes from a byte array, in the role of a device. Read and Write
 * first record the access, then give way to a forced failure, then check the bounds, and only
 * after that touch the memory. Poke and Peek reach the same bytes without leaving a trace in the
 * counters.
 */
#include "GikTestPort.h"

#include <cstring>

namespace gik::test {

cTestPort* cTestPort::New()
{
    return FinishNew(new cTestPort, kOK);
}

uint32_t cTestPort::Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred)
{
    // Counted before any check, so failed reads show up in mReads too.
    ++mReads;
    mLastAddress = address;
    mLastLength = length;
    if (mFailWith != 0)
        return mFailWith;
    if (!Inside(address, length))
        return kOutside;
    // Matched by the start address of the read. The count goes up before the copy, so a word poked
    // to 4 reads 5.
    if (mCounters.count(address) != 0)
        PokeU32(address, PeekU32(address) + 1);
    std::memcpy(buffer, mMemory.data() + address, length);
    if (mClearedOnRead.count(address) != 0)
        PokeU32(address, 0);
    if (transferred != nullptr)
        *transferred = length;
    return kOK;
}

uint32_t cTestPort::Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred)
{
    ++mWrites;
    mLastAddress = address;
    mLastLength = length;
    if (mFailWith != 0)
        return mFailWith;
    if (!Inside(address, length))
        return kOutside;
    std::memcpy(mMemory.data() + address, buffer, length);
    if (transferred != nullptr)
        *transferred = length;
    return kOK;
}

void cTestPort::Poke(uint64_t address, std::vector<uint8_t> bytes)
{
    // A range that does not fit is dropped whole, never written in part.
    if (Inside(address, bytes.size()))
        std::memcpy(mMemory.data() + address, bytes.data(), bytes.size());
}

std::vector<uint8_t> cTestPort::Peek(uint64_t address, uint64_t length) const
{
    if (!Inside(address, length))
        return {};
    return std::vector<uint8_t>(mMemory.begin() + long(address), mMemory.begin() + long(address + length));
}

void cTestPort::PokeU32(uint64_t address, uint32_t value)
{
    Poke(address, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

uint32_t cTestPort::PeekU32(uint64_t address) const
{
    std::vector<uint8_t> bytes = Peek(address, 4);
    // The top byte is widened before its shift because a promoted int would overflow from 0x80 up.
    // A word outside the memory reads 0.
    return bytes.size() == 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24 : 0;
}

} // namespace gik::test
