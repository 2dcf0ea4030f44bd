// An in-memory port for the node engine's tests: 64 KiB of bytes that counts accesses and can be
// made to fail or to refuse writes.
#pragma once

#include "GikPort.h"

#include <cstdint>
#include <set>
#include <vector>

namespace gik::test {

class cTestPort : public pPort
{
public:
    static constexpr uint64_t kSize = 0x10000;
    // Accesses outside the memory fail with this code.
    static constexpr uint32_t kOutside = 21;

    // Autoreleased.
    static cTestPort* New();

    bool IsWritable() override { return !mReadOnly; }
    bool IsReadable() override { return !mNothingToRead; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override;

    // Bytes poked or peeked without counting.
    void Poke(uint64_t address, std::vector<uint8_t> bytes);
    std::vector<uint8_t> Peek(uint64_t address, uint64_t length) const;
    void PokeU32(uint64_t address, uint32_t value); // little-endian
    uint32_t PeekU32(uint64_t address) const;

    // Four-byte words whose reads change them, as device registers may: a counter counts up
    // before each read, a word cleared on read reads 0 after it.
    std::set<uint64_t> mCounters;
    std::set<uint64_t> mClearedOnRead;

    int mReads = 0;
    int mWrites = 0;
    uint64_t mLastAddress = 0;
    uint64_t mLastLength = 0;
    uint32_t mFailWith = 0; // non-zero: every access fails with it
    bool mReadOnly = false;
    bool mNothingToRead = false; // as a port over event data before the first event

private:
    bool Inside(uint64_t address, uint64_t length) const
    {
        return address < kSize && length <= kSize - address;
    }

    std::vector<uint8_t> mMemory = std::vector<uint8_t>(kSize, 0);
};

} // namespace gik::test
