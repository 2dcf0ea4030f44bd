/*
 * Checks a map that cuts reads and writes at the borders of a table of address ranges and passes
 * each piece to a delegate. The delegate here moves no bytes: it records its calls and can fail a
 * chosen one, so the tests compare the recorded pieces, the result code and the length written
 * back. That length goes in as the bytes wanted and comes out as the bytes done. Expected codes
 * are 21 for a transfer that leaves the map and 12 for a missing pointer or an address in a gap.
 */
#include "llk/Registery.h"

#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One delegate call as comparable values. The buffer is held as a distance from the caller's
// buffer, so expected lists can be written without knowing a real address.
struct Call
{
    bool write;
    uint64_t start;
    uint64_t offset;
    ptrdiff_t bufferOffset; // from the caller's buffer
    uint64_t length;
    bool operator==(const Call& o) const
    {
        return write == o.write && start == o.start && offset == o.offset && bufferOffset == o.bufferOffset &&
               length == o.length;
    }
};

// Lets GoogleTest print a call when two lists differ. std::hex stays set on the stream, so all the
// numbers print in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << (c.write ? "W(" : "R(") << std::hex << c.start << ", " << c.offset << ", +"
               << c.bufferOffset << ", " << c.length << ")";
}

// Records every call; fails the call with the given number (1-based) when asked.
class RecordingDelegate : public llk::cRegistery::pDelegate
{
public:
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override
    {
        return Record(true, start, offset, buffer, length);
    }
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override
    {
        return Record(false, start, offset, buffer, length);
    }

    // Must be set before the first call, since Record subtracts it from each buffer pointer.
    const uint8_t* base = nullptr;
    // 0 fails nothing, because the list already holds at least one call when it is compared.
    unsigned failOnCall = 0;
    uint32_t failure = 0;
    std::vector<Call> calls;

private:
    uint32_t Record(bool write, uint64_t start, uint64_t offset, const void* buffer, uint64_t length)
    {
        // Recorded before the result is chosen, so a failed call is in the list too. The list's
        // size is the call number, and clearing the list restarts the numbering.
        calls.push_back({write, start, offset, static_cast<const uint8_t*>(buffer) - base, length});
        return calls.size() == failOnCall ? failure : 0;
    }
};

class Registery : public ::testing::Test
{
protected:
    llk::cAutoreleasePool mPool;
    // SetUp passes a count of 2, so the map ends at 0x1180 and the third range stays outside it.
    llk::cRegistery::tRange mRanges[3] = {{0x1000, 0x100}, {0x1100, 0x80}, {0x1180, 0x4}};
    RecordingDelegate mDelegate;
    uint8_t mBuffer[0x400] = {};
    llk::cRegistery* mRegistry = nullptr;

    void SetUp() override
    {
        mDelegate.base = mBuffer;
        mRegistry = llk::cRegistery::New(mRanges, 2, &mDelegate);
        ASSERT_NE(mRegistry, nullptr);
    }
};

TEST_F(Registery, SplitsTransfersAtRangeBorders)
{
    struct Case
    {
        const char* name;
        uint64_t address;
        uint64_t length;
        uint32_t code;
        uint64_t reported;
        std::vector<Call> calls; // as reads; the same pieces are expected for writes
    };
    // In the border case, 0x10F0 is offset 0xF0 of the first range, which has 0x10 bytes left; the
    // other 0x30 start at offset 0 of the second range and 0x10 into the buffer. A refused
    // transfer reaches the delegate with no piece at all, not even the part that would fit. In the
    // wrapping case, 0x1100 plus ~0 comes to 0x10FF in 64 bits, which would pass for an end inside
    // the map.
    const Case cases[] = {
        {"inside one range", 0x1010, 0x20, 0, 0x20, {{false, 0x1000, 0x10, 0, 0x20}}},
        {"across the border",
         0x10F0,
         0x40,
         0,
         0x40,
         {{false, 0x1000, 0xF0, 0, 0x10}, {false, 0x1100, 0, 0x10, 0x30}}},
        {"whole map",
         0x1000,
         0x180,
         0,
         0x180,
         {{false, 0x1000, 0, 0, 0x100}, {false, 0x1100, 0, 0x100, 0x80}}},
        {"last byte", 0x117F, 1, 0, 1, {{false, 0x1100, 0x7F, 0, 1}}},
        {"nothing asked", 0x1000, 0, 0, 0, {}},
        {"at the end", 0x1180, 4, 21, 0, {}},
        {"below the start", 0xFFF, 4, 21, 0, {}},
        {"past the end", 0x1100, 0x100, 21, 0, {}},
        {"one byte past the end", 0x10F0, 0x91, 21, 0, {}},
        {"length wraps", 0x1100, ~0ULL, 21, 0, {}},
    };
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (write ? " (write)" : " (read)"));
            mDelegate.calls.clear();
            // A fresh copy for each direction, as the call overwrites it.
            uint64_t length = c.length;
            const uint32_t code = write ? mRegistry->Write(c.address, mBuffer, &length)
                                        : mRegistry->Read(c.address, mBuffer, &length);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(length, c.reported);
            std::vector<Call> expected = c.calls;
            for (Call& call : expected)
                call.write = write;
            EXPECT_EQ(mDelegate.calls, expected);
        }
    }
}

TEST_F(Registery, DelegateFailureEndsTheTransfer)
{
    mDelegate.failOnCall = 2;
    mDelegate.failure = 4;
    uint64_t length = 0x40;
    // The delegate's code comes back unchanged, and only the finished first piece of 0x10 bytes is
    // reported.
    EXPECT_EQ(mRegistry->Read(0x10F0, mBuffer, &length), 4u);
    EXPECT_EQ(length, 0x10u);
    EXPECT_EQ(mDelegate.calls.size(), 2u);

    mDelegate.calls.clear();
    mDelegate.failOnCall = 1;
    length = 0x40;
    EXPECT_EQ(mRegistry->Write(0x10F0, mBuffer, &length), 4u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(mDelegate.calls.size(), 1u);
}

TEST_F(Registery, NullBuffers)
{
    uint64_t length = 0x40;
    EXPECT_EQ(mRegistry->Write(0x1000, nullptr, &length), 12u);
    EXPECT_EQ(length, 0u);
    length = 0x40;
    // The address is judged before the buffer: outside the map a null buffer gets 21, not 12.
    EXPECT_EQ(mRegistry->Write(0x2000, nullptr, &length), 21u);

    length = 0x140;
    // A read without a buffer succeeds and reports its full length across both ranges, but never
    // calls the delegate. A write without one is refused.
    EXPECT_EQ(mRegistry->Read(0x1000, nullptr, &length), 0u);
    EXPECT_EQ(length, 0x140u);
    EXPECT_TRUE(mDelegate.calls.empty());

    EXPECT_EQ(mRegistry->Read(0x1000, mBuffer, nullptr), 12u);
}

TEST_F(Registery, FindRangeAndTableChangedInPlace)
{
    uint32_t index = 99;
    EXPECT_TRUE(mRegistry->FindRange(0x10FF, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(mRegistry->FindRange(0x1100, &index));
    EXPECT_EQ(index, 1u);
    // On a miss the index is set to the number of ranges, so it must not be used without checking
    // the result.
    EXPECT_FALSE(mRegistry->FindRange(0x1180, &index));
    EXPECT_EQ(index, 2u);

    // The table is the caller's: a range grown before use counts.
    mRanges[1].length = 0x84;
    // The second range now ends at 0x1184, so the four bytes at 0x1180, refused with 21 under the
    // original table, are inside.
    uint64_t length = 4;
    EXPECT_EQ(mRegistry->Read(0x1180, mBuffer, &length), 0u);
    EXPECT_EQ(length, 4u);
}

TEST_F(Registery, GapBetweenRangesIsNoRange)
{
    llk::cRegistery::tRange gapped[2] = {{0x0, 0x10}, {0x20, 0x10}};
    llk::cRegistery* registry = llk::cRegistery::New(gapped, 2, &mDelegate);
    ASSERT_NE(registry, nullptr);
    uint64_t length = 4;
    // 0x14 lies between the map's first and last address but in no range, which gives 12 rather
    // than 21.
    EXPECT_EQ(registry->Read(0x14, mBuffer, &length), 12u);
    EXPECT_TRUE(mDelegate.calls.empty());
    length = 0x20;
    // A gap is met only when the transfer gets there: the 8 bytes from 0x8 to 0xF are done and
    // reported before 0x10 stops it.
    EXPECT_EQ(registry->Read(0x8, mBuffer, &length), 12u);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(mDelegate.calls.size(), 1u);
}

// A table whose ranges overlap is refused when the map is made: an address in
// two ranges would be served by the first. The order of the table is the
// caller's (a transfer goes on in it).
TEST_F(Registery, OverlappingRangesAreRefused)
{
    // An empty range covers no address and may share its start with a neighbour. In the
    // out-of-order overlap, 0x102 falls within 0x100 to 0x103 although another range stands
    // between the two in the table, so comparing neighbours alone would miss it.
    const struct
    {
        const char* name;
        std::vector<llk::cRegistery::tRange> ranges;
        bool made;
    } cases[] = {
        {"adjacent", {{0x0, 0x10}, {0x10, 0x10}}, true},
        {"with a gap", {{0x0, 0x10}, {0x20, 0x10}}, true},
        {"empty range between", {{0x0, 0x10}, {0x10, 0}, {0x10, 4}}, true},
        {"one byte shared", {{0x0, 0x10}, {0xF, 0x10}}, false},
        {"inside the one before", {{0x38, 0x100}, {0xA0, 4}}, false},
        {"same start", {{0x0, 4}, {0x0, 8}}, false},
        {"out of address order", {{0x20, 0x10}, {0x0, 0x10}}, true},
        {"overlap further down", {{0x0, 4}, {0x4, 4}, {0x8, 8}, {0xC, 4}}, false},
        {"overlap out of order", {{0x100, 4}, {0x0, 8}, {0x102, 2}}, false},
        {"a range holding an earlier one", {{0x10, 4}, {0x0, 0x100}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        llk::cRegistery* registry =
            llk::cRegistery::New(c.ranges.data(), uint32_t(c.ranges.size()), &mDelegate);
        EXPECT_EQ(registry != nullptr, c.made);
    }
}

TEST_F(Registery, SetUpAndClass)
{
    EXPECT_EQ(llk::cRegistery::New(mRanges, 0, &mDelegate), nullptr);
    EXPECT_EQ(llk::cRegistery::New(nullptr, 2, &mDelegate), nullptr);
    EXPECT_EQ(llk::cRegistery::New(mRanges, 2, nullptr), nullptr);
    EXPECT_EQ(mRegistry->ClassCode(), 56u);
    EXPECT_STREQ(mRegistry->ClassName(), "cRegistery");
    // Init on a map that New has already made answers 8.
    EXPECT_EQ(mRegistry->Init(), 8u);
}

} // namespace
