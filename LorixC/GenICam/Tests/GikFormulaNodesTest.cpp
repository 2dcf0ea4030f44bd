// SwissKnife and converter nodes.
#include "GikFormulaNodes.h"

#include "GikNodeMapTest.h"

namespace gik::test {
namespace {

class FormulaNodesTest : public NodeMapTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NodeMapTest::SetUp());
        ASSERT_EQ(LoadFile("Formulas.xml"), kOK);
    }
    void Range(const char* name, double minimum, double maximum)
    {
        cValue* low = nullptr;
        cValue* high = nullptr;
        ASSERT_EQ(Node(name)->GetRange(mRuntime, &low, &high), kOK) << name;
        EXPECT_EQ(low->GetFloat(), minimum) << name;
        EXPECT_EQ(high->GetFloat(), maximum) << name;
    }
};

TEST_F(FormulaNodesTest, SwissKnifeValues)
{
    EXPECT_EQ(GetInt("Twice"), 15);
    EXPECT_EQ(GetFloat("Half"), 3.5);
    EXPECT_EQ(Get("Half")->Type(), cValue::kFloat);
    EXPECT_EQ(GetInt("IntHalf"), 3);
    EXPECT_EQ(GetFloat("Scaled"), 17.5);
    EXPECT_EQ(GetInt("Chained"), 16);
    EXPECT_EQ(GetResult("Broken"), kNoResult);
    EXPECT_EQ(Set("Twice", cValue::NewInt64(1)), kNotAccessible);
    EXPECT_FALSE(Node("Twice")->IsWritable(mRuntime));

    // A change of a variable drops the cached results along the chain.
    Settle();
    ASSERT_EQ(SetInt("A", 3), kOK);
    EXPECT_EQ(GetInt("Twice"), 7);
    EXPECT_EQ(GetInt("Chained"), 8);
}

TEST_F(FormulaNodesTest, SwissKnifeRangeIsSwappedWhenReversed)
{
    ASSERT_NO_FATAL_FAILURE(Range("Reverse", 90, 100));
    ASSERT_NO_FATAL_FAILURE(Range("Twice", 1, 21));
    ASSERT_NO_FATAL_FAILURE(Range("Scaled", 0, 25));
}

TEST_F(FormulaNodesTest, SwissKnifeCachingFollowsItsVariables)
{
    // Its own NoCache is ignored: all its variables cache.
    EXPECT_FALSE(Node("OwnNoCache")->IsNoCache());
    EXPECT_TRUE(Node("OverVolatile")->IsNoCache());
    mPort->PokeU32(0x10, 4);
    EXPECT_EQ(GetInt("OverVolatile"), 5);
    mPort->PokeU32(0x10, 8);
    EXPECT_EQ(GetInt("OverVolatile"), 9);
}

TEST_F(FormulaNodesTest, IntConverter)
{
    ASSERT_EQ(SetInt("Tenths", 5), kOK);
    EXPECT_EQ(mPort->Peek(0x20, 1)[0], 50);
    Node("Tenths")->Invalidate(mRuntime);
    EXPECT_EQ(GetInt("Tenths"), 5);
    ASSERT_NO_FATAL_FAILURE(Range("Tenths", 0, 25));
    EXPECT_EQ(SetInt("Tenths", 30), kOutOfRange);
    // On behalf of another node the range is not checked; the register still refuses 300.
    EXPECT_EQ(Set("Tenths", cValue::NewInt64(30), Node("A")), kOutOfRange);
    EXPECT_EQ(Set("Tenths", cValue::NewInt64(25), Node("A")), kOK);
    EXPECT_EQ(mPort->Peek(0x20, 1)[0], 250);
}

TEST_F(FormulaNodesTest, FloatConverter)
{
    cValue* three = cValue::NewInt64(3);
    ASSERT_EQ(Set("Gain", three), kOK);
    EXPECT_EQ(GetFloat("GainRaw"), 6.0);
    EXPECT_EQ(Get("Gain")->Type(), cValue::kFloat);
    EXPECT_EQ(GetFloat("Gain"), 3.0);
    ASSERT_NO_FATAL_FAILURE(Range("Gain", 0, 50));
    EXPECT_EQ(Set("Gain", cValue::NewFloat(50.5)), kOutOfRange);
    Settle();
    ASSERT_EQ(SetInt("GainRaw", 9), kOK);
    EXPECT_EQ(GetFloat("Gain"), 4.5);
    // A converter without formulas or pValue has nothing to compute.
    EXPECT_EQ(GetResult("Loose"), kNoResult);
    EXPECT_EQ(Set("Loose", cValue::NewFloat(1)), kNoResult);
}

// An outside write is held to the converter's own range even where its value
// node would take what FormulaTo makes of it: 259 and 300 lie past the range
// (0 to 250) but give 25 and 15, which the nodes below accept.
TEST_F(FormulaNodesTest, ConverterChecksAnOutsideWriteAgainstItsOwnRange)
{
    ASSERT_NO_FATAL_FAILURE(Range("CoarseTenths", 0, 250));
    ASSERT_NO_FATAL_FAILURE(Range("LevelTwentieths", 0, 250));
    EXPECT_EQ(SetInt("CoarseTenths", 259), kOutOfRange);
    EXPECT_EQ(GetInt("Coarse"), 3);
    EXPECT_EQ(Set("LevelTwentieths", cValue::NewFloat(300)), kOutOfRange);
    EXPECT_EQ(GetFloat("Level"), 3.0);
    // Inside the range the write goes through.
    ASSERT_EQ(SetInt("CoarseTenths", 250), kOK);
    EXPECT_EQ(GetInt("Coarse"), 25);
    ASSERT_EQ(Set("LevelTwentieths", cValue::NewFloat(250)), kOK);
    EXPECT_EQ(GetFloat("Level"), 12.5);
    // On behalf of another node the range is not checked.
    ASSERT_EQ(SetInt("CoarseTenths", 100), kOK);
    EXPECT_EQ(Set("CoarseTenths", cValue::NewInt64(259), Node("A")), kOK);
    EXPECT_EQ(GetInt("Coarse"), 25);
}

TEST_F(FormulaNodesTest, UnknownVariableAndBadConstants)
{
    struct
    {
        const char* nodes;
        bool loads;
        uint32_t result;
    } const cases[] = {
        {"<IntSwissKnife Name=\"S\"><pVariable "
         "Name=\"X\">Nowhere</pVariable><Formula>X</Formula></IntSwissKnife>",
         true, kUnknownNode},
        {"<IntSwissKnife Name=\"S\"><Variable Name=\"X\">abc</Variable><Formula>X</Formula></IntSwissKnife>",
         false, kMalformedDescription},
        {"<IntSwissKnife Name=\"S\"><Formula>(1+</Formula></IntSwissKnife>", false, kMalformedDescription},
        {"<IntConverter Name=\"C\"><pValue>Nowhere</pValue><FormulaTo>FROM</FormulaTo></IntConverter>", true,
         kUnknownNode},
    };
    for (const auto& c : cases) {
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        const std::string text = std::string("<RegisterDescription><Category Name=\"Root\"/>") + c.nodes +
                                 "</RegisterDescription>";
        uint32_t result = runtime->Load(text.c_str(), false, nullptr, false);
        EXPECT_EQ(result == kOK, c.loads) << c.nodes;
        if (result == kOK)
            result = runtime->Finalize();
        EXPECT_EQ(result, c.result) << c.nodes;
    }
}

// A converter over a node without a range (a string, a Boolean) has no range either: asking for it,
// and a write from outside, which is checked against it, give 7, not the other node's 105.
using ConverterRangeTest = NodeMapTest;

TEST_F(ConverterRangeTest, OverANodeWithoutRangeGivesNoResult)
{
    ASSERT_EQ(LoadNodes("<String Name=\"Text\"><Value>5</Value></String><Boolean Name=\"Flag\"/>"
                        "<IntConverter Name=\"OverText\"><pValue>Text</pValue><FormulaTo>FROM</FormulaTo>"
                        "<FormulaFrom>TO</FormulaFrom></IntConverter>"
                        "<Converter Name=\"OverFlag\"><pValue>Flag</pValue><FormulaTo>FROM</FormulaTo>"
                        "<FormulaFrom>TO</FormulaFrom></Converter>",
                        "OverText OverFlag"),
              kOK);
    for (const char* name : {"OverText", "OverFlag"}) {
        cValue* low = nullptr;
        cValue* high = nullptr;
        EXPECT_EQ(Node(name)->GetRange(mRuntime, &low, &high), kNoResult) << name;
        EXPECT_EQ(SetInt(name, 1), kNoResult) << name;
    }
}

} // namespace
} // namespace gik::test
