// Loading of register descriptions: errors, skipped elements, prefixes, first definitions,
// struct names, rewritten address formulas and finalization.
#include "GikEnumNode.h"
#include "GikNodeMapTest.h"
#include "GikRegister.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>
#include <llk/ObjectMap.h>
#include <llk/String.h>

namespace gik::test {
namespace {

// Adds a load step without finalization to the node map fixture, so a test can load several
// descriptions into one map or look at the result of Load by itself.
class LoaderTest : public NodeMapTest
{
protected:
    // Wraps the nodes in a complete document. The Root category is required, as the first row of
    // the error table shows, and the Device port gives registers something to refer to. Finalize
    // is left to the caller.
    uint32_t LoadOnly(const std::string& nodes, const char* prefix = nullptr, bool replace = false)
    {
        const std::string text = "<RegisterDescription><Category Name=\"Root\"/><Port Name=\"Device\"/>" +
                                 nodes + "</RegisterDescription>";
        // The second argument tells text from path: false means the string is the document itself,
        // true that it names a file.
        return mRuntime->Load(text.c_str(), false, prefix, replace);
    }
};

// Load refuses what it can judge from the document itself, such as a missing Root, an unknown
// element or an unusable length. Links to other nodes are resolved by Finalize, so a missing
// pValue target passes Load. Category lists are the exception: a pFeature that names nothing, or a
// category that lists itself, already fails in Load.
TEST_F(LoaderTest, LoadErrorTable)
{
    // The finalize column counts only where load is kOK; in the other rows it is a filler. The bit
    // rows stand on both sides of a limit: a register of 2 bytes has bits 0 to 15, so Bit 15 loads
    // and Bit 16 is refused. An LSB without an MSB is refused too.
    struct
    {
        const char* text;
        uint32_t load;
        uint32_t finalize;
    } const cases[] = {
        {"<RegisterDescription><Integer Name=\"A\"/></RegisterDescription>", kMalformedDescription, kOK},
        {"<RegisterDescription><Category "
         "Name=\"Root\"><pFeature>Nothing</pFeature></Category></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Integer Name=\"Root\"/></RegisterDescription>", kMalformedDescription, kOK},
        {"<Other/>", kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/>", kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><Widget Name=\"W\"/></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><Integer Name=\"A\"><pValue>B</pValue></Integer>"
         "</RegisterDescription>",
         kOK, kUnknownNode},
        {"<RegisterDescription><Category Name=\"Root\"/><IntReg "
         "Name=\"R\"><Address>0</Address><Length>4</Length>"
         "</IntReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><IntReg "
         "Name=\"R\"><Address>0</Address><Length>9</Length>"
         "<pPort>P</pPort></IntReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><Integer Name=\"P\"/><IntReg "
         "Name=\"R\"><Length>4</Length>"
         "<pPort>P</pPort></IntReg></RegisterDescription>",
         kOK, kMalformedDescription},
        // Nodes that read each other in a circle are refused or fail at run time, never recurse
        // without end.
        {"<RegisterDescription><Category Name=\"Root\"/><Integer Name=\"A\"><pValue>B</pValue></Integer>"
         "<Integer Name=\"B\"><pValue>A</pValue></Integer></RegisterDescription>",
         kOK, kMalformedDescription},
        {"<RegisterDescription><Category Name=\"Root\"/><MaskedIntReg Name=\"M\"><Length>4</Length>"
         "<pPort>P</pPort><LSB>7</LSB><MSB>4</MSB></MaskedIntReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><MaskedIntReg Name=\"M\"><Length>2</Length>"
         "<pPort>P</pPort><Endianess>BigEndian</Endianess><Bit>16</Bit></MaskedIntReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><MaskedIntReg Name=\"M\"><Length>2</Length>"
         "<pPort>P</pPort><LSB>3</LSB></MaskedIntReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"/><MaskedIntReg "
         "Name=\"M\"><Length>2</Length>"
         "<pPort>P</pPort><Endianess>BigEndian</Endianess><Bit>15</Bit></MaskedIntReg></RegisterDescription>",
         kOK, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><FloatReg Name=\"F\"><Length>2</Length>"
         "<pPort>P</pPort></FloatReg></RegisterDescription>",
         kMalformedDescription, kOK},
        // A memory register's invalidators must name nodes of the map.
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"/><Register Name=\"M\">"
         "<Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>P</pPort>"
         "<pInvalidator>Nowhere</pInvalidator></Register></RegisterDescription>",
         kOK, kMalformedDescription},
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"/><Integer Name=\"I\"/>"
         "<Register Name=\"M\"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>P</pPort><pInvalidator>I</pInvalidator></Register></RegisterDescription>",
         kOK, kOK},
        // A register length must be a number.
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"/><StringReg Name=\"S\">"
         "<Address>0</Address><Length>four</Length><pPort>P</pPort></StringReg></RegisterDescription>",
         kMalformedDescription, kOK},
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"P\"/><StringReg Name=\"S\">"
         "<Address>0</Address><Length>4 bytes</Length><pPort>P</pPort></StringReg></RegisterDescription>",
         kMalformedDescription, kOK},
        // A category that lists itself does not recurse without end.
        {"<RegisterDescription><Category Name=\"Root\"><pFeature>Loop</pFeature></Category>"
         "<Category Name=\"Loop\"><pFeature>Loop</pFeature></Category></RegisterDescription>",
         kMalformedDescription, kOK},
    };
    for (const auto& c : cases) {
        // A fresh map for each row, because nodes left by an earlier row could satisfy a link that
        // is meant to fail.
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        EXPECT_EQ(runtime->Load(c.text, false, nullptr, false), c.load) << c.text;
        // A map whose load failed is not finalized.
        if (c.load == kOK) {
            EXPECT_EQ(runtime->Finalize(), c.finalize) << c.text;
        }
    }
    // A file that cannot be opened gives the same code as a document that cannot be used.
    EXPECT_EQ(mRuntime->Load("/nonexistent/file.xml", true, nullptr, false), kMalformedDescription);
}

TEST_F(LoaderTest, TruncatedDescriptionsFailCleanly)
{
    std::ifstream file(std::string(GIK_TESTDATA_DIR) + "/Camera.xml");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Without this check an unreadable file would give an empty text, the loop below would not run
    // once, and the test would pass without testing a thing.
    ASSERT_GT(text.size(), 1000u);
    // Cuts at many places, each into a fresh map; every one loads or fails with a code.
    for (size_t cut = 0; cut < text.size(); cut += text.size() / 61 + 1) {
        // Frees each map before the next cut, so that dozens of partly loaded cameras do not add
        // up in memory.
        llk::cAutoreleasePool pool;
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        // The step is the size divided by 61, plus one, so it is never 0 and gives at most 61
        // cuts. The cut stays below the size, so the part always lacks at least the last
        // character.
        const std::string part = text.substr(0, cut);
        uint32_t result = runtime->Load(part.c_str(), false, nullptr, false);
        // A cut text may get through Load, so Finalize has its say before the result is judged.
        if (result == kOK)
            result = runtime->Finalize();
        EXPECT_NE(result, kOK) << cut;
    }
}

// Categories may share categories: a node listed by several keeps the path of the category a
// walk of every path from Root reaches last.
TEST_F(LoaderTest, ANodeListedSeveralTimesKeepsThePathReachedLast)
{
    // In the fourth row Root lists C before A, and A lists F before C. The walk meets F at /C,
    // then at /A, then at /A/C, and the last one stays. In the last row F is met at /A/C, at /B/C
    // and finally at /B, because B lists F after C. The path leaves out Root, so a node that Root
    // lists itself has an empty path.
    const struct
    {
        const char* categories;
        const char* path;
    } cases[] = {
        {"<Category Name=\"Root\"><pFeature>A</pFeature><pFeature>B</pFeature></Category>"
         "<Category Name=\"A\"><pFeature>F</pFeature></Category><Category Name=\"B\"><pFeature>F</pFeature></Category>",
         "/B"},
        {"<Category Name=\"Root\"><pFeature>A</pFeature><pFeature>F</pFeature></Category>"
         "<Category Name=\"A\"><pFeature>F</pFeature></Category>",
         ""},
        {"<Category Name=\"Root\"><pFeature>A</pFeature><pFeature>C</pFeature></Category>"
         "<Category Name=\"A\"><pFeature>C</pFeature><pFeature>F</pFeature></Category>"
         "<Category Name=\"C\"><pFeature>F</pFeature></Category>",
         "/C"},
        {"<Category Name=\"Root\"><pFeature>C</pFeature><pFeature>A</pFeature></Category>"
         "<Category Name=\"A\"><pFeature>F</pFeature><pFeature>C</pFeature></Category>"
         "<Category Name=\"C\"><pFeature>F</pFeature></Category>",
         "/A/C"},
        {"<Category Name=\"Root\"><pFeature>A</pFeature><pFeature>B</pFeature></Category>"
         "<Category Name=\"A\"><pFeature>C</pFeature></Category><Category Name=\"B\"><pFeature>C</pFeature>"
         "<pFeature>F</pFeature></Category><Category Name=\"C\"><pFeature>F</pFeature></Category>",
         "/B"},
    };
    for (const auto& c : cases) {
        llk::cAutoreleasePool pool;
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        const std::string text = std::string("<RegisterDescription>") + c.categories +
                                 "<Integer Name=\"F\"><Value>1</Value></Integer></RegisterDescription>";
        // Only Load runs here: the category paths are already set before finalization.
        ASSERT_EQ(runtime->Load(text.c_str(), false, nullptr, false), kOK) << c.categories;
        pNode* node = runtime->FindNode("F", false);
        ASSERT_NE(node, nullptr);
        // Fatal, because the next line reads the text of the path.
        ASSERT_NE(node->GetCategoryPath(), nullptr) << c.categories;
        EXPECT_STREQ(node->GetCategoryPath()->Text(), c.path) << c.categories;
    }
}

// Categories nest at most 64 deep below Root on every path, also on a path that reaches a category
// walked before by a shorter one.
TEST_F(LoaderTest, CategoriesReachedAgainDeeperStillKeepTheLimit)
{
    // Root lists Chain1 and Shared; Chain1 to Chain<chain> each list the next, the last Shared;
    // Shared heads a chain of four more.
    auto description = [](int chain) {
        // Root names Shared a second time directly, so it has both a path of length one and the
        // long path through the chain.
        std::string text = "<RegisterDescription><Category Name=\"Root\"><pFeature>Chain1</pFeature>"
                           "<pFeature>Shared</pFeature></Category>";
        for (int i = 1; i <= chain; ++i) {
            // The last link of the chain leads to Shared instead of another chain category, which
            // joins the two paths.
            const std::string next = i < chain ? "Chain" + std::to_string(i + 1) : "Shared";
            text += "<Category Name=\"Chain" + std::to_string(i) + "\"><pFeature>" + next + "</pFeature></Category>";
        }
        text += "<Category Name=\"Shared\"><pFeature>Below1</pFeature></Category>";
        for (int i = 1; i <= 4; ++i) {
            // Below4 lists the plain integer F, so F ends the path and is not a category level
            // itself.
            const std::string next = i < 4 ? "Below" + std::to_string(i + 1) : "F";
            text += "<Category Name=\"Below" + std::to_string(i) + "\"><pFeature>" + next + "</pFeature></Category>";
        }
        return text + "<Integer Name=\"F\"><Value>1</Value></Integer></RegisterDescription>";
    };
    // Through the chain, Shared lies at depth chain + 1 and the last category four below it.
    for (const auto& [chain, result] : {std::pair{59, kOK}, std::pair{60, kMalformedDescription}}) {
        llk::cAutoreleasePool pool;
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        // With a chain of 59, Shared lies at depth 60 and Below4 at 64, which is just allowed.
        // With 60 they lie at 61 and 65, one too deep.
        EXPECT_EQ(runtime->Load(description(chain).c_str(), false, nullptr, false), result) << chain;
    }
}

// The tags are never closed, so the text is malformed in either case. What matters is that the
// call returns an error at all and does not run out of stack on the way.
TEST_F(LoaderTest, DeepNestingIsRefusedBeforeTheParse)
{
    // Parsed, this would recurse 40,000 levels deep inside TinyXML and exhaust the stack.
    std::string deep = "<RegisterDescription>";
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    EXPECT_EQ(mRuntime->Load(deep.c_str(), false, nullptr, false), kMalformedDescription);
    // The same text goes through the file path of Load too, since the depth has to be checked
    // there as well.
    const std::string path = ::testing::TempDir() + "/gik-deep.xml";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before Load opens it.
    std::ofstream(path) << deep;
    EXPECT_EQ(mRuntime->Load(path.c_str(), true, nullptr, false), kMalformedDescription);
    std::remove(path.c_str());
    // Markup TinyXML reads as no element (here inside a numeric entity) does not count.
    std::string swallowed;
    for (int i = 0; i < 1000; ++i)
        swallowed += "<a>";
    // Counting every opening tag would find a thousand levels here and refuse a document that is
    // really flat.
    EXPECT_EQ(
        LoadOnly("<Integer Name=\"A\"><Value>1</Value><ToolTip>&#x" + swallowed + "x41;</ToolTip></Integer>"),
        kOK);
}

// Tests the limit from both sides: 64 groups around a node load, 65 do not.
TEST_F(LoaderTest, GroupsNestedBeyondTheLimitAreRefused)
{
    // Builds the given number of open groups, one integer inside, and as many closing tags, so the
    // depth is the only thing that varies.
    auto nested = [](int depth, const char* name) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<Group Comment=\"g\">";
        text += std::string("<Integer Name=\"") + name + "\"><Value>1</Value></Integer>";
        for (int i = 0; i < depth; ++i)
            text += "</Group>";
        return text;
    };
    // The two calls use different names because they load into the same map, where a repeated name
    // would be a redefinition.
    EXPECT_EQ(LoadOnly(nested(64, "AtTheLimit")), kOK);
    EXPECT_EQ(LoadOnly(nested(65, "BeyondIt")), kMalformedDescription);
}

// Two plain integers that point at each other are refused by Finalize, as the error table shows.
// The circles here run through an address, a formula variable and an availability link; they load
// and finalize, so the end of the recursion has to come when a node is read.
TEST_F(LoaderTest, CircularReadsEndWithAnError)
{
    ASSERT_EQ(
        LoadNodes(
            "<IntReg Name=\"Self\"><pAddress>Self</pAddress><Length>4</Length><pPort>Device</pPort>"
            "</IntReg>"
            "<IntSwissKnife Name=\"Loop\"><pVariable Name=\"X\">LoopValue</pVariable><Formula>X+1</Formula>"
            "</IntSwissKnife><Integer Name=\"LoopValue\"><pValue>Loop</pValue></Integer>"
            "<Integer Name=\"P\"><Value>1</Value><pIsAvailable>Q</pIsAvailable></Integer>"
            "<Integer Name=\"Q\"><Value>1</Value><pIsAvailable>P</pIsAvailable></Integer>",
            "Self Loop LoopValue P Q"),
        kOK);
    // Every entry into a circle has to fail. Loop and LoopValue are two ways into the same one.
    for (const char* name : {"Self", "Loop", "LoopValue"})
        EXPECT_NE(GetResult(name), kOK) << name;
    // P is available if Q is, and Q if P is. The answer to that circle is "not readable", without
    // an error code.
    EXPECT_FALSE(Node("P")->IsReadable(mRuntime));
}

// Skipping is limited to known element names: an element such as Widget, which the engine does not
// know, makes the whole load fail.
TEST_F(LoaderTest, ElementsTheEngineDoesNotEvaluateAreSkipped)
{
    ASSERT_EQ(LoadNodes("<IntKey Name=\"K\"/><ConfRom Name=\"C\"/><TextDesc Name=\"T\"/><Node Name=\"N\"/>"
                        "<AdvFeatureLock Name=\"L\"/><SmartFeature Name=\"S\"/><DcamLock Name=\"D\"/>"
                        "<Integer Name=\"A\"><Value>4</Value></Integer>",
                        "A"),
              kOK);
    // The node after the skipped ones is still loaded, so skipping goes on with the next element
    // and does not end the document.
    EXPECT_EQ(GetInt("A"), 4);
    EXPECT_EQ(mRuntime->FindNode("K", false), nullptr);
}

// A constant step of 0 gives no grid: the node loads as if it had no step. A negative step is a
// step: a value is on its grid when its distance from the minimum divides by it.
TEST_F(LoaderTest, ConstantStepsOfZeroAreAbsentAndNegativeOnesKept)
{
    // The names at the end are passed as features. Negative and Stepped have a Min of 0, from
    // which their grids are counted.
    ASSERT_EQ(
        LoadNodes(
            "<Integer Name=\"Zero\"><Value>1</Value><Inc>0</Inc></Integer>"
            "<Integer Name=\"Negative\"><Value>0</Value><Min>0</Min><Max>99</Max><Inc>-5</Inc></Integer>"
            "<Float Name=\"FloatZero\"><Value>1</Value><Inc>0.0</Inc></Float>"
            "<Float Name=\"FloatNegative\"><Value>1</Value><Inc>-0.5</Inc></Float>"
            "<Float Name=\"FloatStep\"><Value>1</Value><Inc>0.5</Inc></Float>"
            "<Integer Name=\"Stepped\"><Value>0</Value><Min>0</Min><Max>99</Max><Inc>3</Inc></Integer>",
            "Zero Negative FloatZero FloatNegative FloatStep Stepped"),
        kOK);
    for (const char* name : {"Zero", "FloatZero"}) {
        // Starts as a non-null marker that is never dereferenced. Finding null afterwards proves
        // that GetIncrement wrote it; a null start value would prove nothing.
        cValue* increment = reinterpret_cast<cValue*>(uintptr_t{1});
        ASSERT_NE(mRuntime->FindNode(name, true), nullptr) << name;
        EXPECT_EQ(Node(name)->GetIncrement(mRuntime, &increment), kOK) << name;
        EXPECT_EQ(increment, nullptr) << name;
    }
    // With a step of 0 taken literally, no distance could be divided by it; here any value is
    // accepted.
    EXPECT_EQ(SetInt("Zero", 7), kOK);
    EXPECT_EQ(GetInt("Zero"), 7);
    EXPECT_EQ(Set("FloatZero", cValue::NewFloat(2.25)), kOK);
    EXPECT_DOUBLE_EQ(GetFloat("FloatZero"), 2.25);
    const struct
    {
        const char* name;
        double step;
    } steps[] = {{"Negative", -5}, {"FloatNegative", -0.5}, {"FloatStep", 0.5}};
    // The step comes back with its sign, so a caller that needs a distance has to take the
    // absolute value itself.
    for (const auto& step : steps) {
        cValue* increment = nullptr;
        ASSERT_EQ(Node(step.name)->GetIncrement(mRuntime, &increment), kOK) << step.name;
        ASSERT_NE(increment, nullptr) << step.name;
        EXPECT_DOUBLE_EQ(increment->GetFloat(), step.step) << step.name;
    }
    // 17 - 0 leaves a remainder of 2 when divided by 5, so it is off the grid, and the refused
    // write leaves the old value 0 in place. 15 is three steps from the minimum and is accepted.
    EXPECT_EQ(SetInt("Negative", 17), kOutOfRange);
    EXPECT_EQ(GetInt("Negative"), 0);
    EXPECT_EQ(SetInt("Negative", 15), kOK);
    EXPECT_EQ(GetInt("Negative"), 15);
    // 100 lies on the grid but above the maximum of 99, so the range is checked in addition to the
    // step.
    EXPECT_EQ(SetInt("Negative", 100), kOutOfRange);
    // Floats are not held to their step.
    EXPECT_EQ(Set("FloatNegative", cValue::NewFloat(0.3)), kOK);
    // 4 leaves a remainder of 1 when divided by 3, while 6 is two full steps.
    EXPECT_EQ(SetInt("Stepped", 4), kOutOfRange);
    EXPECT_EQ(SetInt("Stepped", 6), kOK);
}

// Features made in any order are listed in name order; the entries of an enumeration keep their
// document order between other elements.
TEST_F(LoaderTest, FeaturesAreListedByNameAndEntriesInDocumentOrder)
{
    constexpr int kCount = 40;
    std::string nodes = "<Enumeration Name=\"Mode\"><Value>0</Value>";
    for (int i = 0; i < kCount; ++i) {
        // A Description follows each entry, so the entries are not direct neighbours in the
        // document.
        nodes += "<EnumEntry Name=\"M" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
                 "</Value></EnumEntry><Description>between</Description>";
    }
    nodes += "</Enumeration>";
    std::string features = "Mode";
    for (int i = 0; i < kCount; ++i) {
        // 7 and 40 have no common divisor: every number below 40 comes once.
        char name[8];
        // The zero padding makes text order equal to number order; without it F10 would sort
        // before F2. The names are made in the order F00, F07, F14 and so on, so a list in
        // creation order would fail the check.
        std::snprintf(name, sizeof name, "F%02d", i * 7 % kCount);
        nodes +=
            std::string("<Integer Name=\"") + name + "\"><Value>" + std::to_string(i) + "</Value></Integer>";
        features += std::string(" ") + name;
    }
    ASSERT_EQ(LoadNodes(nodes, features), kOK);
    llk::cObjectList* listed = mRuntime->GetFeatures();
    // The 40 integers and the enumeration itself.
    ASSERT_EQ(listed->Count(), uint32_t(kCount + 1));
    for (int i = 0; i < kCount; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        EXPECT_STREQ(static_cast<pNode*>(listed->ObjectAt(uint32_t(i)))->NameText(), name);
    }
    // "M" sorts after "F", so Mode closes the list although it comes first both in the document
    // and in the feature string.
    EXPECT_STREQ(static_cast<pNode*>(listed->ObjectAt(kCount))->NameText(), "Mode");
    // The cast is unchecked and relies on Mode having been loaded from an Enumeration element.
    auto* mode = static_cast<cEnumNode*>(Node("Mode"));
    for (int i = 0; i < kCount; ++i) {
        const char* entry = nullptr;
        // Looks the entry up by its value: value i has to lead to the name M followed by i for all
        // 40 entries.
        ASSERT_EQ(mode->GetEntryName(mRuntime, cValue::NewInt64(i), &entry), kOK);
        EXPECT_EQ(std::string(entry), "M" + std::to_string(i));
    }
}

// A feature marks every register it is indexed through, a chain of them included; marking it
// unreferenced and then referenced again reaches the whole chain each time.
TEST_F(LoaderTest, MarksReachEveryRegisterOfAnIndexChain)
{
    // Builds a chain in which R4 is indexed by R3, R3 by R2, and so on down to R0, which has no
    // index.
    std::string nodes;
    for (int i = 0; i < 5; ++i) {
        nodes += "<IntReg Name=\"R" + std::to_string(i) + "\"><Address>0x100</Address>" +
                 (i > 0 ? "<pIndex>R" + std::to_string(i - 1) + "</pIndex>" : "") +
                 "<Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>";
    }
    nodes +=
        "<IntReg Name=\"Apart\"><Address>0x200</Address><Length>4</Length><pPort>Device</pPort></IntReg>";
    // Only R2 and R4 are features. R0, R1 and R3 can get their marks solely through the index
    // links.
    ASSERT_EQ(LoadNodes(nodes, "R2 R4"), kOK);
    for (const char* name : {"R0", "R1", "R2", "R3", "R4"})
        EXPECT_TRUE(Node(name)->IsReferenced()) << name;
    // A register that no feature leads to stays unmarked, so the marks above do not come from
    // merely being in the map.
    EXPECT_FALSE(Node("Apart")->IsReferenced());
    // Registers addressed through a node stay marked; the first of the chain is not.
    Node("R4")->SetReferenced(false);
    EXPECT_TRUE(Node("R1")->IsReferenced());
    EXPECT_FALSE(Node("R0")->IsReferenced());
    // R1 still has its mark at this point while R0 has lost it. A walk that stopped at the first
    // register already marked would not get as far as R0.
    Node("R4")->SetReferenced(true);
    EXPECT_TRUE(Node("R0")->IsReferenced());
}

// Both descriptions define A but link it to different nodes, so a link or value kept from before
// Clear would show as 6 instead of 9.
TEST_F(LoaderTest, ClearedMapLoadsAgainLikeAFreshOne)
{
    const std::string nodes =
        "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><Value>6</Value>"
        "</Integer>";
    ASSERT_EQ(LoadNodes(nodes, "A"), kOK);
    EXPECT_EQ(GetInt("A"), 6);
    ASSERT_EQ(mRuntime->Clear(), kOK);
    EXPECT_EQ(mRuntime->FindNode("A", false), nullptr);
    ASSERT_EQ(LoadNodes("<Integer Name=\"A\"><pValue>C</pValue></Integer><Integer Name=\"C\"><Value>9</Value>"
                        "</Integer>",
                        "A"),
              kOK);
    // The count shows that the earlier A was taken out of the feature list, and the next check
    // that the listed object is the new node.
    ASSERT_EQ(mRuntime->GetFeatures()->Count(), 1u);
    EXPECT_EQ(mRuntime->GetFeatures()->ObjectAt(0), mRuntime->FindNode("A", false));
    EXPECT_NE(mRuntime->FindNode("A", true), nullptr);
    cValue* value = nullptr;
    ASSERT_EQ(Node("A")->GetValue(mRuntime, &value, nullptr), kOK);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetInt64(), 9);
    // A link to a node the new description lacks fails as in a fresh map.
    ASSERT_EQ(mRuntime->Clear(), kOK);
    // B existed in the first description. The link can fail only if Clear has really removed that
    // node.
    EXPECT_EQ(LoadNodes("<Integer Name=\"A\"><pValue>B</pValue></Integer>", "A"), kUnknownNode);
}

// The four loads add to one map, which is finalized once at the end. Root and Device come with
// each load, so repeated definitions must be accepted in themselves.
TEST_F(LoaderTest, FirstDefinitionWinsUnlessReplacing)
{
    ASSERT_EQ(LoadOnly("<Integer Name=\"A\"><Value>1</Value></Integer>"), kOK);
    ASSERT_EQ(LoadOnly("<Integer Name=\"A\"><Value>2</Value></Integer>"), kOK);
    ASSERT_EQ(LoadOnly("<Integer Name=\"B\"><Value>1</Value></Integer>"), kOK);
    // The last argument turns on replacing, so B takes its second value 2, whereas A above keeps
    // its first value 1.
    ASSERT_EQ(LoadOnly("<Integer Name=\"B\"><Value>2</Value></Integer>", nullptr, true), kOK);
    ASSERT_EQ(mRuntime->Finalize(), kOK);
    EXPECT_EQ(GetInt("A"), 1);
    EXPECT_EQ(GetInt("B"), 2);
}

// The prefix goes in front of names without a separator, and links inside the description follow
// it: ChunkA finds ChunkB and reads 6. If only the names were changed, the link to B would fail in
// Finalize.
TEST_F(LoaderTest, PrefixQualifiesNamesAndReferences)
{
    ASSERT_EQ(
        LoadOnly(
            "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><Value>6</Value></Integer>",
            "Chunk"),
        kOK);
    ASSERT_EQ(mRuntime->Finalize(), kOK);
    EXPECT_EQ(GetInt("ChunkA"), 6);
    // The unprefixed name is not kept as an alias.
    EXPECT_EQ(mRuntime->FindNode("A", false), nullptr);
}

// The struct register takes its name from its Comment with a "$" in front. "$S" already belongs to
// the integer, so the register gets a number and becomes "$S_2".
TEST_F(LoaderTest, StructRegisterNamesAvoidTakenOnes)
{
    ASSERT_EQ(
        LoadNodes("<Integer Name=\"$S\"/><StructReg Comment=\"S\"><Address>0</Address><Length>4</Length>"
                  "<AccessMode>RW</AccessMode><pPort>Device</pPort><StructEntry Name=\"E\"><Bit>0</Bit>"
                  "</StructEntry></StructReg>"),
        kOK);
    EXPECT_NE(mRuntime->FindNode("$S_2", false), nullptr);
}

// The parts of an address are added up: 0x1000 + 0x10 + 0x100 = 0x1110. The sum is worked out by a
// node the loader makes itself.
TEST_F(LoaderTest, MultiPartAddressesBecomeGeneratedFormulas)
{
    ASSERT_EQ(LoadNodes("<Integer Name=\"Base\"><Value>0x10</Value></Integer>"
                        "<Integer Name=\"base2\"><Value>0x100</Value></Integer>"
                        "<IntReg Name=\"R\"><Address>0x1000</Address><pAddress>Base</pAddress>"
                        "<pAddress>base2</pAddress><Length>4</Length>"
                        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
                        "<IntReg Name=\"Single\"><pAddress>Base</pAddress><Length>4</Length>"
                        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"),
              kOK);
    mPort->PokeU32(0x1110, 77);
    EXPECT_EQ(GetInt("R"), 77);
    // Checks the address the port was really asked for, besides the value that came back from it.
    EXPECT_EQ(mPort->mLastAddress, 0x1110u);
    // Single has one pAddress and nothing to add, so it reads straight at the value of Base, 0x10.
    mPort->PokeU32(0x10, 5);
    EXPECT_EQ(GetInt("Single"), 5);

    // The generated node is the only extra node, and its name is free.
    uint32_t generated = 0;
    llk::cObjectMap* nodes = mRuntime->GetNodes();
    for (uint32_t i = 0; i < nodes->Count(); ++i) {
        const char* name = static_cast<pNode*>(nodes->ObjectAt(i, nullptr))->NameText();
        // rfind with position 0 tries only the start of the name, so this is a test for the
        // prefix.
        generated += std::string(name).rfind("GeneratedNode_", 0) == 0 ? 1 : 0;
    }
    // One node for R and none for Single: a formula is generated only where several parts have to
    // be joined.
    EXPECT_EQ(generated, 1u);
}

TEST_F(LoaderTest, EmbeddedSwissKnifesBecomeAddressNodes)
{
    // The formula stands inside the register and gives its address. Its name is written with
    // spaces around it, and the lookup of "Inner" below shows that they are dropped.
    ASSERT_EQ(
        LoadNodes("<Integer Name=\"Index\"><Value>2</Value></Integer>"
                  "<IntReg Name=\"R\"><IntSwissKnife Name=\" Inner \"><pVariable Name=\"I\">Index</pVariable>"
                  "<Formula>0x2000 + I*4</Formula></IntSwissKnife><Length>4</Length>"
                  "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"),
        kOK);
    // Index is 2, so the address is 0x2000 + 2*4 = 0x2008.
    mPort->PokeU32(0x2008, 9);
    EXPECT_EQ(GetInt("R"), 9);
    EXPECT_NE(mRuntime->FindNode("Inner", false), nullptr);
    // Unusable address texts are refused.
    cRuntime* runtime = cRuntime::New(false);
    // A separate map, because the one of the fixture already has a register called R.
    runtime->Prepare();
    EXPECT_EQ(runtime->Load(
                  "<RegisterDescription><Category Name=\"Root\"/><IntReg Name=\"R\"><Address>12a</Address>"
                  "<pAddress>X</pAddress><Length>4</Length><pPort>P</pPort></IntReg></RegisterDescription>",
                  false, nullptr, false),
              kMalformedDescription);
}

// The hook gets the parsed document before any node is made from it. Elements it adds are loaded
// like the others, and a result other than 0 ends the load and is returned to the caller.
TEST_F(LoaderTest, LoadHookSeesAndMayRefuseTheDocument)
{
    // The hook captures nothing and reaches its state through the context pointer, so this object
    // has to live as long as loads may call the hook.
    struct tSeen
    {
        int calls = 0;
        uint32_t answer = 0;
    } seen;
    mRuntime->SetLoadHook(
        [](cRuntime*, TiXmlElement* description, void* context) {
            auto* state = static_cast<tSeen*>(context);
            ++state->calls;
            // A local element is enough here, as InsertEndChild puts a copy of it into the
            // document.
            TiXmlElement extra("Integer");
            extra.SetAttribute("Name", "Patched");
            description->InsertEndChild(extra);
            return state->answer;
        },
        &seen);
    ASSERT_EQ(LoadOnly(""), kOK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_NE(mRuntime->FindNode("Patched", false), nullptr);
    // Changes the answer for the next load only through the shared state; the hook itself stays
    // installed.
    seen.answer = 42;
    // The code comes back unchanged, so a hook can use codes of its own.
    EXPECT_EQ(LoadOnly(""), 42u);
}

// A port that nothing stands behind is no error in Finalize. It shows later: the port counts as
// not implemented, and a register on it cannot be accessed.
TEST_F(LoaderTest, PortsBindAtFinalization)
{
    ASSERT_EQ(LoadOnly("<Port Name=\"Missing\"/><IntReg Name=\"R\"><Address>0</Address><Length>4</Length>"
                       "<pPort>Missing</pPort></IntReg>"),
              kOK);
    ASSERT_EQ(mRuntime->Finalize(), kOK);
    pNode* port = Node("Missing");
    EXPECT_FALSE(port->IsImplemented(mRuntime));
    cValue* value = nullptr;
    // Reading the port itself gives a different code from reading a register through it, since a
    // port has no value to read.
    EXPECT_EQ(port->GetValue(mRuntime, &value, nullptr), kNoSuchOperation);
    EXPECT_EQ(GetResult("R"), kNotAccessible);
}

} // namespace
} // namespace gik::test
