// Integer, float, string, boolean, command and enumeration nodes.
#include "GikBoolNode.h"
#include "GikEnumNode.h"
#include "GikNodeMapTest.h"
#include "GikNumberNodes.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <llk/ObjectList.h>
#include <llk/String.h>

namespace gik::test {
namespace {

// The fixture loads ValueNodes.xml afresh for each test, so a value written by one test does not
// reach the next.
class ValueNodesTest : public NodeMapTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NodeMapTest::SetUp());
        ASSERT_EQ(LoadFile("ValueNodes.xml"), kOK);
    }
    // A failed ASSERT leaves only this helper, with the out pointers possibly unset. Callers wrap
    // it in ASSERT_NO_FATAL_FAILURE so that they stop before using them.
    void Range(const char* name, cValue** minimum, cValue** maximum)
    {
        ASSERT_EQ(Node(name)->GetRange(mRuntime, minimum, maximum), kOK);
    }
    cEnumNode* Mode() { return static_cast<cEnumNode*>(Node("Mode")); }
    cValue* Name(const char* text) { return cValue::NewFromText(text, false); }
};

// The rows run in order on the same nodes. For Stepped, -5 and 18446744073709551615 are multiples
// of the step 5, so it is the range that refuses them, while 17 lies inside the range and fails on
// the step.
TEST_F(ValueNodesTest, IntegerRangeAndIncrementTable)
{
    struct
    {
        const char* name;
        cValue* value;
        uint32_t result;
    } const cases[] = {
        {"Stepped", cValue::NewInt64(15), kOK},
        {"Stepped", cValue::NewInt64(17), kOutOfRange},
        {"Stepped", cValue::NewInt64(101), kOutOfRange},
        {"Stepped", cValue::NewInt64(-5), kOutOfRange},
        {"Stepped", cValue::NewUInt64(18446744073709551615ull), kOutOfRange},
        {"Stepped", cValue::NewInt64(100), kOK},
        // The distance from the minimum does not overflow.
        {"Wide", cValue::NewInt64(std::numeric_limits<int64_t>::max()), kOutOfRange},
        {"Wide", cValue::NewInt64(std::numeric_limits<int64_t>::max() - 1), kOK},
        {"Wide", cValue::NewInt64(std::numeric_limits<int64_t>::min() + 7), kOK},
        {"Wide", cValue::NewInt64(std::numeric_limits<int64_t>::min() + 3), kOutOfRange},
        // A step node that reads 0 has no grid to test against.
        {"NodeStepped", cValue::NewInt64(4), kOutOfRange},
        {"Linked", cValue::NewInt64(65536), kOutOfRange},
        {"Linked", cValue::NewInt64(65535), kOK},
        {"LinkedMax", cValue::NewInt64(51), kOutOfRange},
        {"LinkedMax", cValue::NewInt64(-1), kOutOfRange},
        {"LinkedMax", cValue::NewInt64(50), kOK},
    };
    // The Wide rows fit a step of 7 counted from the int64 minimum. Minimum plus 7 is one step up
    // and plus 3 falls between steps; maximum minus 1 is 2^64 - 2 up, a multiple of 7 that only an
    // unsigned distance can hold.
    for (const auto& c : cases)
        EXPECT_EQ(Set(c.name, c.value), c.result) << c.name << " " << c.value->GetInt64();
    // Of the Stepped rows 15 and then 100 were accepted, so 100 remains and the refused writes
    // left no mark.
    EXPECT_EQ(GetInt("Stepped"), 100);
}

TEST_F(ValueNodesTest, IntegerDefaultsAndRanges)
{
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    EXPECT_EQ(GetInt("Plain"), 0);
    // Without limits of its own an integer reports the whole int64 range.
    ASSERT_NO_FATAL_FAILURE(Range("Plain", &minimum, &maximum));
    EXPECT_EQ(minimum->GetInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(maximum->GetInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(GetInt("Hex"), 31);
    // The limits match the 0 to 65535 that the write table accepts for this node.
    ASSERT_NO_FATAL_FAILURE(Range("Linked", &minimum, &maximum));
    EXPECT_EQ(minimum->GetInt64(), 0);
    EXPECT_EQ(maximum->GetInt64(), 65535);
    ASSERT_NO_FATAL_FAILURE(Range("LinkedMax", &minimum, &maximum));
    EXPECT_EQ(minimum->GetInt64(), 0);
    EXPECT_EQ(maximum->GetInt64(), 50);
    cValue* increment = nullptr;
    ASSERT_EQ(Node("Stepped")->GetIncrement(mRuntime, &increment), kOK);
    EXPECT_EQ(increment->GetInt64(), 5);
    // Having no step is a success with a null increment, so callers must test the pointer as well
    // as the result. The variable still held the 5 from Stepped, which shows that null is really
    // written.
    ASSERT_EQ(Node("Plain")->GetIncrement(mRuntime, &increment), kOK);
    EXPECT_EQ(increment, nullptr);
}

// Each element is tried twice, once handed directly to its node class and once inside a whole
// description. A bad constant fails at both places; a link to a missing node passes both and is
// found out only by Finalize.
TEST_F(ValueNodesTest, LoadRefusesBadConstants)
{
    struct
    {
        const char* nodes;
        uint32_t result;
    } const cases[] = {
        {"<Integer Name=\"X\"><Value>abc</Value></Integer>", kBadConstant},
        {"<Float Name=\"X\"><Value>x</Value></Float>", kBadConstant},
        {"<Integer Name=\"X\"><pValue>Nowhere</pValue></Integer>", kUnknownNode},
    };
    for (const auto& c : cases) {
        // The node kind refuses the element with its code; the loader reports any node that
        // cannot be made as a malformed description.
        TiXmlDocument document;
        document.Parse(c.nodes);
        TiXmlElement* element = document.FirstChildElement();
        ASSERT_NE(element, nullptr);
        // The two arms have unrelated pointer types, so one is cast to pNode and the other then
        // converts to match.
        pNode* node = std::string(element->Value()) == "Integer"
                          ? static_cast<pNode*>(cIntegerNode::New(mRuntime, element))
                          : cFloatNode::New(mRuntime, element);
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        const std::string text = std::string("<RegisterDescription><Category Name=\"Root\"/>") + c.nodes +
                                 "</RegisterDescription>";
        uint32_t result = runtime->Load(text.c_str(), false, nullptr, false);
        if (result == kOK) {
            EXPECT_NE(node, nullptr);
            // Links are resolved here, not in Load: the pValue naming Nowhere loads without error
            // and gives kUnknownNode now.
            result = runtime->Finalize();
        } else {
            EXPECT_EQ(node, nullptr);
        }
        // The table holds the code of the node class. For kBadConstant the loader's own code is
        // expected instead, while kUnknownNode comes through from Finalize unchanged.
        EXPECT_EQ(result, c.result == kBadConstant ? kMalformedDescription : c.result) << c.nodes;
    }
}

// The stored column depends on the row order: a refused write must leave the value of the row
// before, so 2.5 leaves 1.5 and the number just above 2.0 leaves 1.75. That number is only about
// 4.4e-16 too high and is still refused.
TEST_F(ValueNodesTest, FloatToleranceTable)
{
    struct
    {
        const char* name;
        double value;
        uint32_t result;
        double stored;
    } const cases[] = {
        {"Unit", 2.5, kOutOfRange, 1.5},
        {"Unit", 1.75, kOK, 1.75},
        {"Unit", std::nextafter(2.0, 3.0), kOutOfRange, 1.75},
        {"Unit", 2.0, kOK, 2.0},
        {"NonNegative", -1e-17, kOK, 0.0},
        {"NonNegative", -1e-15, kOutOfRange, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Set(c.name, cValue::NewFloat(c.value)), c.result) << c.name << " " << c.value;
        // A value accepted by tolerance is stored as the limit itself: -1e-17 reads back as 0.0.
        // The tolerance below 0 is under 1e-15, as the next row is refused.
        EXPECT_EQ(GetFloat(c.name), c.stored) << c.name << " " << c.value;
    }
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    ASSERT_NO_FATAL_FAILURE(Range("NonNegative", &minimum, &maximum));
    // An upper limit that is not given reads as the largest finite double, not as infinity.
    EXPECT_EQ(maximum->GetFloat(), DBL_MAX);
}

TEST_F(ValueNodesTest, Strings)
{
    EXPECT_EQ(GetText("Label"), "hello");
    EXPECT_EQ(GetText("Blank"), "");
    ASSERT_EQ(Set("Label", cValue::NewFromText("world", false)), kOK);
    EXPECT_EQ(GetText("Label"), "world");
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    // A string has no range, and asking for one is an error, not an empty answer.
    EXPECT_EQ(Node("Label")->GetRange(mRuntime, &minimum, &maximum), kNoSuchOperation);
}

// Linked and Listener both end at Reg, so a write through the one must be seen through the other.
TEST_F(ValueNodesTest, WriteThroughLinkNotifiesOnce)
{
    Settle();
    ASSERT_EQ(SetInt("Linked", 7), kOK);
    EXPECT_EQ(GetInt("Reg"), 7);
    EXPECT_EQ(GetInt("Listener"), 7);
    // GetTerminal follows the links to the node that holds the value, here the register for both.
    EXPECT_EQ(Node("Linked")->GetTerminal(), Node("Reg"));
    EXPECT_EQ(Node("Listener")->GetTerminal(), Node("Reg"));
}

TEST_F(ValueNodesTest, Booleans)
{
    ASSERT_EQ(Set("Switch", cValue::NewBool(true)), kOK);
    EXPECT_EQ(GetInt("Target"), 5);
    EXPECT_TRUE(Get("Switch")->GetBool());
    // The reading is a comparison with the on value 5, not a test for non-zero: 3 and 7 both read
    // as false.
    for (int64_t other : {3, 7}) {
        ASSERT_EQ(SetInt("Target", other), kOK);
        EXPECT_FALSE(Get("Switch")->GetBool()) << other;
    }
    EXPECT_FALSE(Get("Bare")->GetBool());
    ASSERT_EQ(Set("Bare", cValue::NewBool(true)), kOK);
    EXPECT_TRUE(Get("Bare")->GetBool());
}

// A command counts as done once its target no longer holds the command value. Nothing resets the
// target of Start, so it stays pending after Execute, whereas DeviceStart ends when its register
// is cleared.
TEST_F(ValueNodesTest, Commands)
{
    auto* start = static_cast<cCommandNode*>(Node("Start"));
    bool done = false;
    ASSERT_EQ(start->IsDone(mRuntime, &done), kOK);
    EXPECT_TRUE(done);
    ASSERT_EQ(start->Execute(mRuntime), kOK);
    ASSERT_EQ(start->IsDone(mRuntime, &done), kOK);
    EXPECT_FALSE(done);
    // A command has no readable value of its own; its state is reached through IsDone.
    EXPECT_EQ(GetResult("Start"), kNotAccessible);

    auto* write = static_cast<cCommandNode*>(Node("WriteOnlyStart"));
    // IsDone has to read the target back, so a write-only one gives an error and no state.
    EXPECT_EQ(write->IsDone(mRuntime, &done), kNotAccessible);

    // The device clears its command register on its own; IsDone must see that past the cache.
    auto* device = static_cast<cCommandNode*>(Node("DeviceStart"));
    ASSERT_EQ(device->Execute(mRuntime), kOK);
    EXPECT_EQ(mPort->PeekU32(0x200), 1u);
    ASSERT_EQ(device->IsDone(mRuntime, &done), kOK);
    EXPECT_FALSE(done);
    // Poked behind the node map's back, so a cached 1 would still look pending.
    mPort->PokeU32(0x200, 0);
    const int reads = mPort->mReads;
    ASSERT_EQ(device->IsDone(mRuntime, &done), kOK);
    EXPECT_TRUE(done);
    // Exactly one port read: the cache was passed over, and the register was not read twice.
    EXPECT_EQ(mPort->mReads, reads + 1);
}

// Each row starts from the register left by the one before. Refused writes must not change it, so
// it stays 0 until Twin stores 2, and A then brings it back to 0.
TEST_F(ValueNodesTest, EnumerationWrites)
{
    struct
    {
        cValue* value;
        uint32_t result;
        int64_t stored;
    } const cases[] = {
        {cValue::NewFromText("B", false), kOutOfRange, 0}, // not available
        {cValue::NewInt64(1), kOutOfRange, 0},             // by value, not available
        {cValue::NewInt64(2), kOutOfRange, 0},             // first entry of value 2 is not implemented
        {cValue::NewFromText("Twin", false), kOK, 2},      // by name the second is found
        {cValue::NewFromText("A", false), kOK, 0},
        {cValue::NewInt64(3), kOutOfRange, 0}, // not implemented
        {cValue::NewFromText("Missing", false), kOutOfRange, 0},
        {cValue::NewInt64(0), kOK, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Set("Mode", c.value), c.result);
        EXPECT_EQ(mPort->PeekU32(0x300), uint32_t(c.stored));
    }
    bool available = true;
    ASSERT_EQ(Mode()->IsEntryAvailable(mRuntime, Name("B"), &available), kOK);
    EXPECT_FALSE(available);
    // Availability is looked up again at each write: the name refused in the first row is accepted
    // once this node reads 1.
    ASSERT_EQ(SetInt("BAvailable", 1), kOK);
    EXPECT_EQ(Set("Mode", Name("B")), kOK);
    EXPECT_EQ(mPort->PeekU32(0x300), 1u);
}

// Lookups ask whether an entry is implemented, not whether it is available. B is found by its
// value 1 although it cannot be written yet, while C is refused.
TEST_F(ValueNodesTest, EnumerationEntryLookups)
{
    int64_t number = 0;
    ASSERT_EQ(Mode()->GetEntryValue(mRuntime, Name("Twin"), &number), kOK);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(Mode()->GetEntryValue(mRuntime, Name("C"), &number), kOutOfRange);
    const char* name = nullptr;
    ASSERT_EQ(Mode()->GetEntryName(mRuntime, cValue::NewInt64(1), &name), kOK);
    EXPECT_STREQ(name, "B");
    // The search by value stops at the first entry of value 2, which is not implemented, and does
    // not go on to Twin.
    EXPECT_EQ(Mode()->GetEntryName(mRuntime, cValue::NewInt64(2), &name), kOutOfRange);

    const char* description = nullptr;
    const char* display = nullptr;
    ASSERT_EQ(Mode()->GetEntryNames(mRuntime, Name("A"), &name, &description, &display), kOK);
    EXPECT_STREQ(display, "Mode A");
    // A missing description is null, so callers must check it, whereas a missing display name
    // falls back to the entry's name, as B shows below.
    EXPECT_EQ(description, nullptr);
    ASSERT_EQ(Mode()->GetEntryNames(mRuntime, Name("B"), &name, &description, &display), kOK);
    EXPECT_STREQ(display, "B");

    uint32_t visibility = 0;
    const char* toolTip = nullptr;
    const char* nameSpace = nullptr;
    ASSERT_EQ(Mode()->GetEntryTexts(mRuntime, Name("A"), &visibility, &toolTip, &nameSpace), kOK);
    EXPECT_EQ(visibility, 3u);
    EXPECT_STREQ(nameSpace, "Standard");
    // The variables still hold 3 and Standard from entry A, so 0 and Custom show that the call
    // fills them in for B too.
    ASSERT_EQ(Mode()->GetEntryTexts(mRuntime, Name("B"), &visibility, &toolTip, &nameSpace), kOK);
    EXPECT_EQ(visibility, 0u);
    EXPECT_STREQ(nameSpace, "Custom");
}

// B is listed while it is not available, because only unimplemented entries are left out. The
// names keep one fixed order, and Hidden stands before Twin, which is why a search for value 2
// meets Hidden first.
TEST_F(ValueNodesTest, EnumerationEntryListFollowsImplementedState)
{
    auto names = [&] {
        llk::cObjectList* list = nullptr;
        // EXPECT is used because ASSERT returns without a value and would not compile in a lambda
        // that returns a string.
        EXPECT_EQ(Mode()->GetAvailableEntries(mRuntime, &list), kOK);
        std::string joined;
        for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            const char* text = nullptr;
            static_cast<cValue*>(list->ObjectAt(i))->GetString(&text);
            joined += std::string(text) + " ";
        }
        return joined;
    };
    EXPECT_EQ(names(), "A B Twin ");
    // One node governs both Hidden and C, so they appear and vanish together. Setting it back to 0
    // shows that the longer list is not kept.
    ASSERT_EQ(SetInt("CImplemented", 1), kOK);
    EXPECT_EQ(names(), "A B Hidden Twin C ");
    ASSERT_EQ(SetInt("CImplemented", 0), kOK);
    EXPECT_EQ(names(), "A B Twin ");
}

// In row order: an enumeration with neither a value nor a link, one without entries, one whose
// entry value is no number, and a command without a command value.
TEST_F(ValueNodesTest, EnumerationLoadErrors)
{
    struct
    {
        const char* nodes;
        uint32_t result;
    } const cases[] = {
        {"<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry></Enumeration>",
         kUnknownNode},
        {"<Enumeration Name=\"E\"><Value>0</Value></Enumeration>", kMalformedDescription},
        {"<Enumeration Name=\"E\"><Value>0</Value><EnumEntry "
         "Name=\"A\"><Value>x</Value></EnumEntry></Enumeration>",
         kBadConstant},
        {"<Command Name=\"C\"><Value>0</Value></Command>", kUnknownNode},
    };
    for (const auto& c : cases) {
        // Each description gets a runtime of its own, so a refused load cannot affect the next row
        // or the fixture's map.
        cRuntime* runtime = cRuntime::New(false);
        ASSERT_NE(runtime, nullptr);
        runtime->Prepare();
        const std::string text = std::string("<RegisterDescription><Category Name=\"Root\"/>") + c.nodes +
                                 "</RegisterDescription>";
        EXPECT_EQ(runtime->Load(text.c_str(), false, nullptr, false), kMalformedDescription) << c.nodes;
    }
}

// A feature directly under the root has an empty path, and nested categories are joined with
// slashes. Passing true to FindNode limits the search to features, so Plain, which exists but is
// in no category, is not found.
TEST_F(ValueNodesTest, CategoriesGiveFeaturePaths)
{
    ASSERT_NE(mRuntime->FindNode("Stepped", true), nullptr);
    EXPECT_STREQ(mRuntime->FindNode("Stepped", true)->GetCategoryPath()->Text(), "");
    EXPECT_STREQ(Node("Linked")->GetCategoryPath()->Text(), "/Controls");
    EXPECT_STREQ(Node("Mode")->GetCategoryPath()->Text(), "/Controls/Sub");
    EXPECT_EQ(mRuntime->FindNode("Plain", true), nullptr);
    // The three are Stepped, Linked and Mode.
    EXPECT_EQ(mRuntime->GetFeatures()->Count(), 3u);
    // A feature marks the nodes it reads through as referenced.
    EXPECT_TRUE(Node("Reg")->IsReferenced());
}

} // namespace
} // namespace gik::test
