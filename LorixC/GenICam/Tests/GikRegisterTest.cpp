// Registers: byte order and sign, ranges, caching and invalidation, addressing, masked, float,
// string and memory registers.
#include "GikRegister.h"

#include "GikNodeMapTest.h"
#include "GikTypedRegisters.h"

#include <cmath>
#include <limits>
#include <llk/ObjectList.h>

namespace gik::test {
namespace {

// Loads register nodes from Registers.xml and checks that values and device bytes turn into each
// other correctly. Tests place bytes on a simulated port with Poke, which goes past the nodes,
// then read or write by node name and compare the result with the port's memory, its read and
// write counts and its last address and length. Those counts show whether a value came from the
// cache or from the device. Since a poke does not drop a cached value, a test that changes bytes
// under a register already read must invalidate it first.
class RegisterTest : public NodeMapTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NodeMapTest::SetUp());
        ASSERT_EQ(LoadFile("Registers.xml"), kOK);
    }
};

// The same two bytes 0x12 0x34 give 0x1234 = 4660 big-endian and 0x3412 = 13330 little-endian.
// Signed registers extend from their own top bit, so the three bytes FF FF FE read as -2.
TEST_F(RegisterTest, ByteOrderAndSignTable)
{
    struct
    {
        const char* name;
        uint64_t address;
        std::vector<uint8_t> bytes;
        int64_t expected;
        uint64_t length;
    } const cases[] = {
        {"U16BE", 0x10, {0x12, 0x34}, 4660, 2},
        {"U16LE", 0x10, {0x12, 0x34}, 13330, 2},
        {"S16BE", 0x20, {0xFF, 0xFF}, -1, 2},
        {"S16BE", 0x20, {0x80, 0x00}, -32768, 2},
        {"S32", 0x30, {0xFE, 0xFF, 0xFF, 0xFF}, -2, 4},
        {"S64NC", 0x40, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -5, 8},
        {"U32", 0x60, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295, 4},
        {"U8", 0x68, {0xFE}, 254, 1},
        {"S24BE", 0x6C, {0xFF, 0xFF, 0xFE}, -2, 3},
        {"S24BE", 0x6C, {0x7F, 0xFF, 0xFF}, 8388607, 3},
    };
    for (const auto& c : cases) {
        pNode* node = Node(c.name);
        // S16BE and S24BE occur twice in the table. Without dropping the cached value, their
        // second row would get the first row's number.
        node->Invalidate(mRuntime);
        Settle();
        mPort->Poke(c.address, c.bytes);
        const int reads = mPort->mReads;
        EXPECT_EQ(GetInt(c.name), c.expected) << c.name;
        // One value costs exactly one port read of the register's full length, so even the
        // three-byte register is neither split nor padded to four.
        EXPECT_EQ(mPort->mReads, reads + 1) << c.name;
        EXPECT_EQ(mPort->mLastLength, c.length) << c.name;
    }
}

// Eight bytes of 0xFF would be -1 in a signed type, so the value must carry the unsigned type and
// not merely the right bits.
TEST_F(RegisterTest, UnsignedEightBytesReadAsUnsigned)
{
    mPort->Poke(0x50, std::vector<uint8_t>(8, 0xFF));
    cValue* value = Get("U64");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type(), cValue::kUInt64);
    EXPECT_EQ(value->GetUInt64(), std::numeric_limits<uint64_t>::max());
    // Big-endian puts 0x80 in the top byte and 1 in the lowest, a number above the signed 64-bit
    // maximum.
    mPort->Poke(0x78, {0x80, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(Get("U64BE")->GetUInt64(), 0x8000000000000001ull);
}

// Rows sit on or just past each limit, and some catch a check made after conversion. 5000000000
// cut to 32 bits is 705032704, which would fit S32, and -0.5 truncated is 0, which would fit U32.
// For U64, -1 and the largest value share the same bits, so the sign has to be looked at first.
TEST_F(RegisterTest, WriteRangeTable)
{
    struct
    {
        const char* name;
        cValue* value;
        uint32_t result;
    } const cases[] = {
        {"S16BE", cValue::NewInt64(-32769), kOutOfRange},
        {"S16BE", cValue::NewInt64(32768), kOutOfRange},
        {"S16BE", cValue::NewInt64(-32768), kOK},
        {"S32", cValue::NewInt64(2147483648), kOutOfRange},
        {"S32", cValue::NewInt64(-2147483649), kOutOfRange},
        {"S32", cValue::NewInt64(5000000000), kOutOfRange},
        {"S32", cValue::NewInt64(-2147483648), kOK},
        {"U32", cValue::NewInt64(-1), kOutOfRange},
        {"U32", cValue::NewFloat(-0.5), kOutOfRange},
        {"U32", cValue::NewInt64(4294967296), kOutOfRange},
        {"U32", cValue::NewUInt64(4294967295), kOK},
        {"U8", cValue::NewInt64(256), kOutOfRange},
        {"U8", cValue::NewInt64(255), kOK},
        {"S64NC", cValue::NewUInt64(9223372036854775808ull), kOutOfRange},
        {"S64NC", cValue::NewFloat(1e30), kOutOfRange},
        {"S64NC", cValue::NewInt64(std::numeric_limits<int64_t>::min()), kOK},
        {"U64", cValue::NewInt64(-1), kOutOfRange},
        {"U64", cValue::NewUInt64(std::numeric_limits<uint64_t>::max()), kOK},
    };
    for (const auto& c : cases) {
        const int writes = mPort->mWrites;
        EXPECT_EQ(Set(c.name, c.value), c.result) << c.name << " " << c.value->GetFloat();
        // A refused value must not reach the port at all; an accepted one takes a single write.
        EXPECT_EQ(mPort->mWrites, writes + (c.result == kOK ? 1 : 0)) << c.name;
    }
}

// With n bytes the range is 0 to 2^(8n)-1 unsigned and -2^(8n-1) to 2^(8n-1)-1 signed. For S24BE,
// n is 3, which gives -8388608 to 8388607.
TEST_F(RegisterTest, RangesFollowSignAndLength)
{
    struct
    {
        const char* name;
        double minimum;
        double maximum;
    } const cases[] = {
        {"U16BE", 0, 65535}, {"S16BE", -32768, 32767},     {"S32", -2147483648.0, 2147483647.0},
        {"U8", 0, 255},      {"S24BE", -8388608, 8388607}, {"U64", 0, 18446744073709551615.0},
    };
    for (const auto& c : cases) {
        cValue* minimum = nullptr;
        cValue* maximum = nullptr;
        ASSERT_EQ(Node(c.name)->GetRange(mRuntime, &minimum, &maximum), kOK);
        EXPECT_EQ(minimum->GetFloat(), c.minimum) << c.name;
        // Limits are compared as doubles. The top of U64 has no exact double and rounds to 2^64 on
        // both sides, so the two still match.
        EXPECT_EQ(maximum->GetFloat(), c.maximum) << c.name;
    }
}

TEST_F(RegisterTest, WritesUseTheRegistersByteOrder)
{
    ASSERT_EQ(SetInt("S16BE", 32767), kOK);
    // Peeking three bytes for a two-byte register shows that the write stopped at its end: 32767
    // is 7F FF, and the next byte is still 0.
    EXPECT_EQ(mPort->Peek(0x20, 3), (std::vector<uint8_t>{0x7F, 0xFF, 0x00}));
    EXPECT_EQ(mPort->mLastLength, 2u);
    ASSERT_EQ(SetInt("S24BE", -2), kOK);
    EXPECT_EQ(mPort->Peek(0x6C, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(GetInt("S24BE"), -2);
}

TEST_F(RegisterTest, CachingModes)
{
    // Cached: the second read stays off the device.
    mPort->PokeU32(0x60, 7);
    EXPECT_EQ(GetInt("U32"), 7);
    // Counted after the first read has filled the cache, so any further device access shows up as
    // a difference.
    int reads = mPort->mReads;
    EXPECT_EQ(GetInt("U32"), 7);
    EXPECT_EQ(mPort->mReads, reads);

    // NoCache: every read goes to the device.
    mPort->Poke(0x40, {5, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(GetInt("S64NC"), 5);
    EXPECT_EQ(GetInt("S64NC"), 5);
    // Both S64NC reads reached the port, while the repeated U32 read above added nothing.
    EXPECT_EQ(mPort->mReads, reads + 2);

    // A write-through register hands out the written value; a write-around one reads again.
    ASSERT_EQ(SetInt("U32", 9), kOK);
    reads = mPort->mReads;
    EXPECT_EQ(GetInt("U32"), 9);
    EXPECT_EQ(mPort->mReads, reads);
    ASSERT_EQ(SetInt("WriteAround", 11), kOK);
    mPort->PokeU32(0x80, 12); // the device changed what was written
    EXPECT_EQ(GetInt("WriteAround"), 12);
    // The single extra read belongs to WriteAround. U32 answered 9 from what was written.
    EXPECT_EQ(mPort->mReads, reads + 1);
}

TEST_F(RegisterTest, InvalidatorsDropTheCachedValue)
{
    EXPECT_TRUE(Node("Invalidated")->HasInvalidator());
    mPort->PokeU32(0x88, 1);
    EXPECT_EQ(GetInt("Invalidated"), 1);
    mPort->PokeU32(0x88, 2);
    // The poke changed the device without any node hearing of it, so the cache still answers with
    // the old 1. Only the write to Trigger below makes the 2 visible.
    EXPECT_EQ(GetInt("Invalidated"), 1);
    Settle();
    ASSERT_EQ(SetInt("Trigger", 5), kOK);
    EXPECT_EQ(GetInt("Invalidated"), 2);
}

TEST_F(RegisterTest, PortWritesNotifyThePortsDependents)
{
    // The watcher hangs on the port node, not on U32, so it can only hear of the write by way of
    // the port.
    TiXmlElement element("Integer");
    element.SetAttribute("Name", "PortWatcher");
    cTestNode* watcher = nullptr;
    ASSERT_EQ(cTestNode::Make(mRuntime, &element, &watcher), kOK);
    pNode* port = Node("Device");
    ASSERT_EQ(port->AddDependent(watcher), kOK);
    Settle();
    ASSERT_EQ(SetInt("U32", 3), kOK);
    EXPECT_EQ(watcher->mNotified, 1);
    // Kind 1 is what an invalidation carries; a register write broadcast would be kind 2.
    EXPECT_EQ(watcher->mLastKind, 1);
    // A failed write tells nobody.
    Settle();
    // The port's own error code must come back unchanged from the write, and the watcher's count
    // must stay at 1.
    mPort->mFailWith = 77;
    EXPECT_EQ(SetInt("U32", 4), 77u);
    EXPECT_EQ(watcher->mNotified, 1);
}

TEST_F(RegisterTest, CachingOffInTheRuntimeReadsEveryTime)
{
    // Passing true turns caching off for the whole runtime, so even U32, which caches in the
    // fixture's runtime, has to go to the device.
    cRuntime* runtime = cRuntime::New(true);
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->Prepare(), kOK);
    const std::string path = std::string(GIK_TESTDATA_DIR) + "/Registers.xml";
    ASSERT_EQ(runtime->Load(path.c_str(), true, nullptr, false), kOK);
    // This runtime shares the fixture's port, so the reads it causes are counted in the same
    // mReads.
    ASSERT_EQ(runtime->AddPort("Device", mPort), kOK);
    ASSERT_EQ(runtime->Finalize(), kOK);
    pNode* node = runtime->FindNode("U32", false);
    cValue* value = nullptr;
    ASSERT_EQ(node->GetValue(runtime, &value, nullptr), kOK);
    ASSERT_EQ(node->GetValue(runtime, &value, nullptr), kOK);
    // The count is absolute, not a difference: it also requires that loading and finalizing either
    // runtime reads nothing from the device.
    EXPECT_EQ(mPort->mReads, 2);
}

TEST_F(RegisterTest, WriteInvalidatesEveryOverlappingRegister)
{
    mPort->PokeU32(0x2000, 1);
    mPort->PokeU32(0x2004, 2);
    // These first reads fill the caches. Without them, the later read count could not tell a
    // dropped value from one never held.
    EXPECT_EQ(GetInt("At2000B"), 1);
    EXPECT_EQ(GetInt("At2002"), 0);
    EXPECT_EQ(GetInt("At2004"), 2);
    EXPECT_EQ(GetInt("At2000Watcher"), 1);
    Settle();

    // A four-byte write at 0x2000 covers 0x2000 and 0x2002, not 0x2004.
    ASSERT_EQ(SetInt("At2000A", 0x00050003), kOK);
    const int reads = mPort->mReads;
    EXPECT_EQ(GetInt("At2000B"), 0x00050003);
    EXPECT_EQ(GetInt("At2002"), 5);
    EXPECT_EQ(GetInt("At2004"), 2);
    // Two reads for three registers: At2000B and At2002 were dropped, and At2004 still answers
    // from its cache.
    EXPECT_EQ(mPort->mReads, reads + 2);
    // The dependents of the invalidated register heard of it.
    EXPECT_TRUE(mRuntime->GetTouched()->Contains(Node("At2000Watcher")) ||
                Node("At2000Watcher")->GetCategoryPath() == nullptr);
}

// The addresses fit a base of 0x1000 and a starting index of 3: a step of 4 gives 0x1000 + 3 * 4 =
// 0x100C, and a step of 1 gives 0x1003. With the index at 1, the first becomes 0x1004.
TEST_F(RegisterTest, IndexTimesOffset)
{
    mPort->PokeU32(0x100C, 0x44);
    mPort->Poke(0x1003, {0x33});
    mPort->PokeU32(0x1010, 0x22);
    EXPECT_EQ(GetInt("Indexed"), 0x44);
    EXPECT_EQ(mPort->mLastAddress, 0x100Cu);
    EXPECT_EQ(GetInt("IndexedNoOffset"), 0x33);
    EXPECT_EQ(mPort->mLastAddress, 0x1003u);
    EXPECT_EQ(GetInt("ConstIndexed"), 0x22);

    // Changing the index drops the cached value: the next read goes to the new address.
    Settle();
    ASSERT_EQ(SetInt("Selector", 1), kOK);
    // The new address holds a different number from the old one, so a stale cached 0x44 cannot
    // pass for a fresh read.
    mPort->PokeU32(0x1004, 0x55);
    EXPECT_EQ(GetInt("Indexed"), 0x55);
    EXPECT_EQ(mPort->mLastAddress, 0x1004u);
}

TEST_F(RegisterTest, ReadOnlyWithoutAccessModeAndPortFailures)
{
    EXPECT_FALSE(Node("ReadOnly")->IsWritable(mRuntime));
    EXPECT_EQ(SetInt("ReadOnly", 1), kNotAccessible);

    mPort->PokeU32(0x60, 3);
    mPort->mFailWith = 0xDEAD;
    // U32 has not been read yet in this test, so no cached value can hide the port's error.
    EXPECT_EQ(GetResult("U32"), 0xDEADu);
    EXPECT_EQ(SetInt("U32", 4), 0xDEADu);
    mPort->mFailWith = 0;
    EXPECT_EQ(GetInt("U32"), 3); // the failed write cached nothing

    mPort->mReadOnly = true;
    // Writability depends on the port as well as the register: U32 accepts writes elsewhere, but
    // not through a read-only port.
    EXPECT_FALSE(Node("U32")->IsWritable(mRuntime));
    EXPECT_EQ(SetInt("U32", 4), kNotAccessible);
    EXPECT_EQ(mPort->PeekU32(0x60), 3u);

    // A port with nothing to read makes its registers unreadable until it has.
    mPort->mNothingToRead = true;
    // U32 was read successfully just above, yet it turns unreadable, so the port's state counts
    // and not only an earlier good read.
    EXPECT_FALSE(Node("U32")->IsReadable(mRuntime));
    mPort->mNothingToRead = false;
    EXPECT_TRUE(Node("U32")->IsReadable(mRuntime));
    EXPECT_EQ(GetInt("U32"), 3);
}

TEST_F(RegisterTest, MaskedFields)
{
    mPort->PokeU32(0x90, 0xA5);
    // Nibble is bits 4 to 7, so 0xA5 gives 0xA = 10. Writing 3 must keep the low four bits, which
    // turns 0xA5 into 0x35.
    EXPECT_EQ(GetInt("Nibble"), 10);
    ASSERT_EQ(SetInt("Nibble", 3), kOK);
    EXPECT_EQ(mPort->PeekU32(0x90), 0x35u);
    // Unlike a plain register, which refuses a value that is too large, a masked field keeps the
    // low bits: 0x13 becomes 3.
    ASSERT_EQ(SetInt("Nibble", 0x13), kOK); // excess bits dropped
    EXPECT_EQ(mPort->PeekU32(0x90), 0x35u);

    // Big-endian bit numbers count from the top of the register, whatever its length.
    mPort->Poke(0xA0, {0x80, 0, 0, 0});
    // Bit 0 is the highest bit of the four-byte register here, the one set in 0x80000000.
    EXPECT_TRUE(Get("BigBit0")->GetBool());
    mPort->Poke(0xA4, {0x12, 0x34});
    EXPECT_EQ(GetInt("BigLowByte2"), 0x34);
    mPort->Poke(0xA8, {0xAB, 0, 0, 0, 0, 0, 0, 0x01});
    EXPECT_EQ(GetInt("BigTopByte8"), 0xAB);
    ASSERT_EQ(SetInt("BigTopByte8", 0xCD), kOK);
    // Only the field's byte changes; the 0x01 at the far end shows that the rest of the register
    // was written back as it was.
    EXPECT_EQ(mPort->Peek(0xA8, 8), (std::vector<uint8_t>{0xCD, 0, 0, 0, 0, 0, 0, 0x01}));

    // Signed fields extend from their own top bit.
    mPort->PokeU32(0xB0, 0xFFF);
    // All twelve bits are set, so bit 11 is the sign and the field is -1. With 0x7FF that bit is
    // clear and the value stays 2047.
    EXPECT_EQ(GetInt("Signed12"), -1);
    mPort->PokeU32(0xB0, 0x7FF);
    Node("Signed12")->Invalidate(mRuntime);
    EXPECT_EQ(GetInt("Signed12"), 2047);
    mPort->PokeU32(0xB4, 0x8000);
    // The field is the second byte up, so 0x8000 holds 0x80 = -128, and writing -2 puts 0xFE
    // there.
    EXPECT_EQ(GetInt("Signed8"), -128);
    ASSERT_EQ(SetInt("Signed8", -2), kOK);
    EXPECT_EQ(mPort->PeekU32(0xB4), 0xFE00u);
    EXPECT_EQ(static_cast<pRegisterNode*>(Node("Signed12"))->GetLength(mRuntime), 2u);
}

TEST_F(RegisterTest, FloatRegisters)
{
    ASSERT_EQ(Set("Float4", cValue::NewFloat(0.1)), kOK);
    // Four bytes cannot hold 0.1 exactly. The value handed out after the write must be the one
    // rounded to single precision, not the double passed in.
    EXPECT_EQ(GetFloat("Float4"), double(0.1f));
    ASSERT_EQ(Set("Float8BE", cValue::NewFloat(-2.5)), kOK);
    // As a double, -2.5 is 0xC004000000000000, so big-endian order starts with C0 04.
    EXPECT_EQ(mPort->Peek(0xC8, 2), (std::vector<uint8_t>{0xC0, 0x04}));
    // Drops the written value, so the next read has to decode the device's bytes.
    Node("Float8BE")->Invalidate(mRuntime);
    EXPECT_EQ(GetFloat("Float8BE"), -2.5);
}

TEST_F(RegisterTest, StringRegisters)
{
    mPort->Poke(0xD0, {'A', 'B', 'C', 0, 'x', 'x', 'x', 'x'});
    // Text ends at the first zero byte; the x characters behind it are not part of the value.
    EXPECT_EQ(GetText("Text8"), "ABC");
    // Eight characters and a terminator need nine bytes, one more than the register has. The 9 is
    // a result code, not that size: four characters in a four-byte register give it too.
    EXPECT_EQ(Set("Text8", cValue::NewFromText("12345678", false)), 9u);
    EXPECT_EQ(Set("Text8", cValue::NewInt64(1)), kNoSuchOperation);
    ASSERT_EQ(Set("Text8", cValue::NewFromText("XY", false)), kOK);
    // Only the text and its terminator are sent, three bytes for XY, so the register's remaining
    // bytes keep their old contents.
    EXPECT_EQ(mPort->mLastLength, 3u);
    EXPECT_EQ(mPort->Peek(0xD0, 8), (std::vector<uint8_t>{'X', 'Y', 0, 0, 'x', 'x', 'x', 'x'}));
    EXPECT_EQ(GetText("Text8"), "XY");
    // Eight characters without terminator read whole.
    mPort->Poke(0xD0, {'1', '2', '3', '4', '5', '6', '7', '8'});
    Node("Text8")->Invalidate(mRuntime);
    EXPECT_EQ(GetText("Text8"), "12345678");
}

// A string register whose length is another register's value reads and writes that many bytes,
// and a new length reaches it.
TEST_F(RegisterTest, StringRegisterWithLinkedLength)
{
    mPort->Poke(0x3500, {4, 0, 0, 0});
    mPort->Poke(0x3400, {'a', 'b', 'c', 'd', 'e', 'f', 0});
    // With a length of 4 the text is cut at four bytes, although the device's text goes on.
    EXPECT_EQ(GetText("TextSized"), "abcd");
    EXPECT_EQ(Set("TextSized", cValue::NewFromText("wxyz", false)), 9u);
    ASSERT_EQ(Set("TextSize", cValue::NewInt64(8)), kOK);
    Settle();
    // The write to TextSize also dropped the cached abcd. Eight bytes are now allowed, and the
    // zero after f ends the text.
    EXPECT_EQ(GetText("TextSized"), "abcdef");
    ASSERT_EQ(Set("TextSized", cValue::NewFromText("wxyz", false)), kOK);
    EXPECT_EQ(mPort->mLastLength, 5u);
    // A length beyond what a string may hold is refused, not allocated.
    mPort->Poke(0x3500, {0xFF, 0xFF, 0xFF, 0xFF});
    // The poke went past TextSize, so its cached 8 must go before the new length can take effect.
    Node("TextSize")->Invalidate(mRuntime);
    Settle();
    cValue* value = nullptr;
    EXPECT_EQ(Node("TextSized")->GetValue(mRuntime, &value, nullptr), kNoMemory);
}

TEST_F(RegisterTest, MemoryNodes)
{
    auto* memory = static_cast<pRegisterNode*>(Node("Memory"));
    auto* other = static_cast<pRegisterNode*>(Node("OtherMemory"));
    EXPECT_EQ(memory->GetLength(mRuntime), 16u);
    EXPECT_EQ(other->GetLength(mRuntime), 256u);
    cValue* value = nullptr;
    // A memory node has no single value to give; its contents are reached through Read and Write
    // with a byte count.
    EXPECT_EQ(memory->GetValue(mRuntime, &value, nullptr), kNotSupported);

    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Transfers may be shorter than the node: 4 of its 16 bytes, starting at its own address 0xE0.
    ASSERT_EQ(memory->Write(mRuntime, 4, bytes, nullptr), kOK);
    uint8_t back[4] = {};
    ASSERT_EQ(memory->Read(mRuntime, 4, back, nullptr), kOK);
    EXPECT_EQ(mPort->mLastAddress, 0xE0u);
    EXPECT_EQ(back[3], 4);

    // A memory node hears of any register write, and of its invalidator.
    TiXmlElement element("Integer");
    element.SetAttribute("Name", "Watcher");
    cTestNode* watcher = nullptr;
    ASSERT_EQ(cTestNode::Make(mRuntime, &element, &watcher), kOK);
    ASSERT_EQ(memory->AddDependent(watcher), kOK);
    Settle();
    ASSERT_EQ(SetInt("U32", 1), kOK);
    // U32 lies at 0x60, outside this node's bytes. Value registers are dropped only on overlap,
    // but a memory node reacts to the write anyway.
    EXPECT_EQ(watcher->mNotified, 1);
    Settle();
    ASSERT_EQ(SetInt("Trigger", 2), kOK);
    EXPECT_EQ(watcher->mNotified, 2);

    mPort->mReadOnly = true;
    // The direct Write path honours a read-only port too, not just setting a value.
    EXPECT_EQ(memory->Write(mRuntime, 4, bytes, nullptr), kNotAccessible);
}

// Registers whose length another node gives.
class LinkedLengthTest : public NodeMapTest
{
};

// A length beyond 32 bits reads as the largest one, not as its low bits: a string that long is
// refused instead of read four bytes long.
TEST_F(LinkedLengthTest, LengthsBeyond32BitsReadAsTheLargestLength)
{
    // 0x100000004 is 2^32 + 4, chosen because its low 32 bits form a believable length of 4. Both
    // a plain register and a string register take their length from it.
    ASSERT_EQ(LoadNodes("<Integer Name=\"Huge\"><Value>0x100000004</Value></Integer>"
                        "<Register Name=\"Block\"><Address>0x100</Address><pLength>Huge</pLength>"
                        "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register>"
                        "<StringReg Name=\"Text\"><Address>0x200</Address><pLength>Huge</pLength>"
                        "<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>",
                        "Block Text"),
              kOK);
    EXPECT_EQ(static_cast<pRegisterNode*>(Node("Block"))->GetLength(mRuntime), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<pRegisterNode*>(Node("Text"))->GetLength(mRuntime), 0xFFFFFFFFu);
    cValue* value = nullptr;
    EXPECT_EQ(Node("Text")->GetValue(mRuntime, &value, nullptr), kNoMemory);
}

// A register of length 0 still sits at its address: a write there drops its cached value.
TEST_F(LinkedLengthTest, AWriteAtAnEmptyRegistersAddressInvalidatesIt)
{
    // Word covers 0x300 to 0x303, while Empty starts at 0x300 and covers no bytes. A test for
    // shared bytes alone would find no overlap between them.
    ASSERT_EQ(LoadNodes("<IntReg Name=\"Word\"><Address>0x300</Address><Length>4</Length>"
                        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
                        "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                        "<StringReg Name=\"Empty\"><Address>0x300</Address><pLength>Zero</pLength>"
                        "<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>",
                        "Word Empty"),
              kOK);
    EXPECT_EQ(GetText("Empty"), "");
    const int reads = mPort->mReads;
    EXPECT_EQ(GetText("Empty"), "");
    // An empty text counts as a cached value like any other, so the second read stays off the
    // device.
    EXPECT_EQ(mPort->mReads, reads);
    ASSERT_EQ(SetInt("Word", 1), kOK);
    EXPECT_EQ(GetText("Empty"), "");
    // Even a read of no bytes goes to the port and is counted, which is how the test sees that the
    // write dropped the cached text.
    EXPECT_EQ(mPort->mReads, reads + 1);
}

} // namespace
} // namespace gik::test
