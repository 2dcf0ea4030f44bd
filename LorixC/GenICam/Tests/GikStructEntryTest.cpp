// Struct entries: bit fields of one register sharing its cached value.
#include "GikStructEntry.h"

#include "GikNodeMapTest.h"

#include <llk/String.h>

namespace gik::test {
namespace {

// The fixture loads Structs.xml into the node map for each test; the tests then compare the
// entries' values with the raw words in the port's memory.
class StructEntryTest : public NodeMapTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function, so this wrapper
        // keeps the load from running on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(NodeMapTest::SetUp());
        ASSERT_EQ(LoadFile("Structs.xml"), kOK);
    }
};

TEST_F(StructEntryTest, FieldsReadAndWriteThroughTheRegister)
{
    // In 0x1F the low four bits give FieldA 15 and bit 4 gives FlagB true.
    mPort->PokeU32(0x40, 0x1F);
    EXPECT_EQ(GetInt("FieldA"), 15);
    EXPECT_TRUE(Get("FlagB")->GetBool());
    Settle();
    // Writing one field keeps its neighbours: 0x1F with FieldA 2 becomes 0x12, bit 4 still set.
    // Four unsigned bits hold 0 to 15, so 16 and -1 are refused.
    ASSERT_EQ(SetInt("FieldA", 2), kOK);
    EXPECT_EQ(mPort->PeekU32(0x40), 0x12u);
    EXPECT_EQ(SetInt("FieldA", 16), kOutOfRange);
    EXPECT_EQ(SetInt("FieldA", -1), kOutOfRange);
    Settle();
    ASSERT_EQ(Set("FlagB", cValue::NewBool(false)), kOK);
    EXPECT_EQ(mPort->PeekU32(0x40), 0x02u);
    // On behalf of another node the excess bits are dropped without error.
    Settle();
    // 0x1F is cut to 0xF; a leaked fifth bit would set FlagB and leave 0x1F in the register.
    ASSERT_EQ(Set("FieldA", cValue::NewInt64(0x1F), Node("FlagB")), kOK);
    EXPECT_EQ(mPort->PeekU32(0x40), 0x0Fu);
}

TEST_F(StructEntryTest, EntriesShareTheRegistersCache)
{
    mPort->PokeU32(0x40, 0x10);
    ASSERT_EQ(SetInt("FieldA", 5), kOK);
    // Counted after the write, so an unchanged count shows that FlagB came from the value cached
    // by writing FieldA.
    const int reads = mPort->mReads;
    EXPECT_TRUE(Get("FlagB")->GetBool());
    EXPECT_EQ(mPort->mReads, reads);
}

TEST_F(StructEntryTest, SignedFieldsExtendFromTheirTopBit)
{
    // Bits 8 to 15 hold 0x80, -128 in eight bits; bits 16 to 27 hold 0xFFF, -1 in twelve.
    mPort->PokeU32(0x40, 0x0FFF8000);
    EXPECT_EQ(GetInt("Signed8"), -128);
    EXPECT_EQ(GetInt("Signed12"), -1);
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    ASSERT_EQ(Node("Signed12")->GetRange(mRuntime, &minimum, &maximum), kOK);
    EXPECT_EQ(minimum->GetInt64(), -2048);
    EXPECT_EQ(maximum->GetInt64(), 2047);
    Settle();
    ASSERT_EQ(SetInt("Signed12", -2048), kOK);
    // The top four bits stay clear: spilled sign bits would give 0xF800 here.
    EXPECT_EQ(mPort->PeekU32(0x40) >> 16, 0x800u);
    EXPECT_EQ(SetInt("Signed12", 2048), kOutOfRange);
}

TEST_F(StructEntryTest, BigEndianBitsCountFromTheRegistersTop)
{
    // Read big-endian the bytes form 0x8034, so TopBit is set and LowByte is 0x34. Little-endian
    // they would form 0x3480, with the top bit clear.
    mPort->Poke(0x50, {0x80, 0x34});
    EXPECT_TRUE(Get("TopBit")->GetBool());
    EXPECT_EQ(GetInt("LowByte"), 0x34);
}

TEST_F(StructEntryTest, StructRegistersGetGeneratedNames)
{
    EXPECT_NE(mRuntime->FindNode("$Packed", false), nullptr);
    EXPECT_NE(mRuntime->FindNode("$BigPacked", false), nullptr);
    EXPECT_EQ(Node("FieldA")->GetTerminal(), mRuntime->FindNode("$Packed", false));
    EXPECT_STREQ(Node("FieldA")->GetCategoryPath()->Text(), "");
}

TEST_F(StructEntryTest, EntryLoadErrors)
{
    // The register is four bytes long, so bit 31 is its last and 32 the first to be refused.
    struct
    {
        const char* entry;
    } const cases[] = {
        {"<StructEntry Name=\"E\"/>"},                                      // neither Bit nor LSB/MSB
        {"<StructEntry Name=\"E\"><LSB>0</LSB></StructEntry>"},             // MSB missing
        {"<StructEntry Name=\"E\"><LSB>5</LSB><MSB>2</MSB></StructEntry>"}, // LSB above MSB
        {"<StructEntry Name=\"E\"><Bit>32</Bit></StructEntry>"},            // beyond the register
        {"<StructEntry Name=\"E\"><Bit>x</Bit></StructEntry>"},
        {"<StructEntry><Bit>1</Bit></StructEntry>"}, // no Name
    };
    for (const auto& c : cases) {
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        const std::string text =
            std::string(
                "<RegisterDescription><Category Name=\"Root\"/><StructReg Comment=\"S\"><Address>0</Address>"
                "<Length>4</Length><pPort>Device</pPort>") +
            c.entry + "</StructReg></RegisterDescription>";
        EXPECT_EQ(runtime->Load(text.c_str(), false, nullptr, false), kMalformedDescription) << c.entry;
    }
}

} // namespace
} // namespace gik::test
