// An IPort over 64 KiB of memory for the node interface's tests; it can be made read-only or
// to raise a given exception on every access.
#pragma once

#include "NodeExceptions.h"
#include "NodeInterfaces.h"

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace lrx::nodes::test {

class cMemoryPort : public GenApi::IPort
{
public:
    GenApi::EAccessMode GetAccessMode() const override { return mReadOnly ? GenApi::RO : GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        ++mReads;
        Check(address, length);
        if (mCounters.count(address) != 0)
            PokeU32(uint64_t(address), PeekU32(uint64_t(address)) + 1);
        std::memcpy(buffer, mMemory.data() + address, size_t(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        ++mWrites;
        Check(address, length);
        std::memcpy(mMemory.data() + address, buffer, size_t(length));
    }
    void PokeU32(uint64_t address, uint32_t value) { std::memcpy(mMemory.data() + address, &value, 4); }
    uint32_t PeekU32(uint64_t address) const
    {
        uint32_t value;
        std::memcpy(&value, mMemory.data() + address, 4);
        return value;
    }

    std::vector<uint8_t> mMemory = std::vector<uint8_t>(0x10000, 0);
    std::function<void()> mRaise; // set: every access calls it first
    std::set<int64_t> mCounters;  // four-byte words that count up before each read
    bool mReadOnly = false;
    int mReads = 0;
    int mWrites = 0;

private:
    void Check(int64_t address, int64_t length)
    {
        if (mRaise)
            mRaise();
        if (address < 0 || length < 0 || uint64_t(address) + uint64_t(length) > mMemory.size())
            throw GenICam::InvalidArgumentException("outside the memory");
    }
};

} // namespace lrx::nodes::test
