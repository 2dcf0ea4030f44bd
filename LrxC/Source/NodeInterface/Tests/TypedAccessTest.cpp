// Typed reads and writes through the node interface, node facts, and the exception raised for
// each refusal.
#include "NodeMapFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;

// Reads and writes typed nodes through the interface and compares the results with the bytes in
// the memory port, in both directions: a test pokes a register and reads the node, or sets the
// node and peeks at the register. Other tests check what nodes say about themselves, how
// categories and selectors link them, and which exception each refused access raises. Each fixture
// test starts with a freshly loaded map over zeroed memory. The last test builds its own small map
// to count port reads.
class TypedAccess : public NodeMapFixture
{
};

TEST_F(TypedAccess, IntegersReadAndWriteThroughTheirRegisters)
{
    mPort.PokeU32(0x0, 640);
    auto* width = Node<IInteger>("Width");
    EXPECT_EQ(width->GetValue(), 640);
    width->SetValue(1024);
    // Checks the register itself, since reading the node back would not show that the write
    // reached the port.
    EXPECT_EQ(mPort.PeekU32(0x0), 1024u);
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 4096);
    EXPECT_EQ(width->GetIncMode(), fixedIncrement);
    EXPECT_EQ(width->GetInc(), 16);
    EXPECT_EQ(width->GetUnit(), "px");
    EXPECT_EQ(width->GetRepresentation(), PureNumber);
    // Text goes through the same node as numbers do; 32 is within 16 to 4096 and a multiple of the
    // increment 16.
    width->FromString("32");
    EXPECT_EQ(width->GetValue(), 32);
}

TEST_F(TypedAccess, FloatsBooleansStringsCommandsAndRegisters)
{
    auto* gain = Node<IFloat>("Gain");
    gain->SetValue(6.5);
    EXPECT_DOUBLE_EQ(gain->GetValue(), 6.5);
    EXPECT_EQ(gain->GetRepresentation(), Logarithmic);
    EXPECT_EQ(gain->GetUnit(), "dB");
    EXPECT_EQ(gain->GetIncMode(), noIncrement);

    auto* enabled = Node<IBoolean>("Enabled");
    enabled->SetValue(true);
    EXPECT_EQ(mPort.PeekU32(0x30), 1u);
    enabled->FromString("false");
    EXPECT_FALSE(enabled->GetValue());

    auto* name = Node<IString>("Name");
    name->SetValue("cam1");
    EXPECT_EQ(name->GetValue(), "cam1");
    EXPECT_EQ(name->GetMaxLength(), 7);

    auto* start = Node<ICommand>("Start");
    start->Execute();
    EXPECT_EQ(mPort.PeekU32(0x34), 1u);
    // The command counts as running while its register still holds the written 1. The test then
    // plays the device and clears it to 0, which makes the command done.
    EXPECT_FALSE(start->IsDone());
    mPort.PokeU32(0x34, 0);
    EXPECT_TRUE(start->IsDone());

    // A command register that cannot be read back is done once executed.
    auto* stop = Node<ICommand>("Stop");
    stop->Execute();
    EXPECT_EQ(mPort.PeekU32(0x38), 1u);
    EXPECT_TRUE(stop->IsDone());

    auto* raw = Node<IRegister>("Raw");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    raw->Set(bytes, 4);
    uint8_t back[4] = {};
    raw->Get(back, 4);
    EXPECT_TRUE(std::equal(bytes, bytes + 4, back));
    EXPECT_EQ(raw->GetLength(), 4);
    raw->FromString("0x0a0b0c0d");
    // The text gives the bytes in address order, 0a 0b 0c 0d. PeekU32 copies them into a host
    // integer, and on a little-endian host the first byte is the lowest, giving 0x0d0c0b0a.
    EXPECT_EQ(mPort.PeekU32(0x40), 0x0d0c0b0au);
}

TEST_F(TypedAccess, EnumerationEntriesAreNodes)
{
    auto* mode = Node<IEnumeration>("Mode");
    node_vector entries;
    mode->GetEntries(entries);
    // All four entries are listed, including the second, which is not available, and the fourth,
    // which is not implemented.
    ASSERT_EQ(entries.size(), 4u);
    // An entry's node name is built from the enumeration and the entry, here Mode and Off, so that
    // entries of different enumerations do not clash in the map.
    EXPECT_EQ(entries[0]->GetName(), "EnumEntry_Mode_Off");
    EXPECT_EQ(entries[2]->GetDisplayName(), "Always");
    EXPECT_EQ(entries[1]->GetAccessMode(), NA);
    EXPECT_EQ(entries[3]->GetAccessMode(), NI);
    EXPECT_EQ(entries[0]->GetPrincipalInterfaceType(), intfIEnumEntry);
    EXPECT_FALSE(entries[0]->IsFeature());
    // Compares pointers: looking an entry up by name gives the same node object as the
    // enumeration's list.
    EXPECT_EQ(mRef._GetNode("EnumEntry_Mode_Continuous"), entries[2]);

    mode->FromString("Continuous");
    // The symbolic name is turned into the entry's number, so Continuous puts 2 in the register.
    EXPECT_EQ(mPort.PeekU32(0x10), 2u);
    EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "Continuous");
    ASSERT_NE(mode->GetEntryByName("Once"), nullptr);
    EXPECT_EQ(mode->GetEntryByName("Once")->GetValue(), 1);
    // Looking up an unknown name or number gives null and does not throw, unlike setting an
    // unknown name with FromString.
    EXPECT_EQ(mode->GetEntryByName("Sometimes"), nullptr);
    EXPECT_EQ(mode->GetEntry(0)->GetSymbolic(), "Off");
    EXPECT_EQ(mode->GetEntry(9), nullptr);
    mode->SetIntValue(0);
    EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "Off");
}

TEST_F(TypedAccess, ValidValueSetsMakeAListIncrement)
{
    auto* binning = Node<IInteger>("Binning");
    EXPECT_EQ(binning->GetIncMode(), listIncrement);
    EXPECT_EQ(binning->GetListOfValidValues(false), (int64_autovector_t{1, 2, 4, 8}));
    // With true the list is cut to the node's bounds, so 8 drops out; with false the whole set is
    // returned.
    EXPECT_EQ(binning->GetListOfValidValues(true), (int64_autovector_t{1, 2, 4}));
    binning->SetValue(4);
    // 3 lies between the allowed 2 and 4, so the refusal comes from the set and not from the
    // minimum or maximum.
    EXPECT_THROW(binning->SetValue(3), GenICam::OutOfRangeException);
    // A node with a fixed increment has no value set and gives an empty list.
    EXPECT_EQ(Node<IInteger>("Width")->GetListOfValidValues(), int64_autovector_t{});
}

TEST_F(TypedAccess, EveryRefusalRaisesItsKind)
{
    auto* width = Node<IInteger>("Width");
    auto* model = Node<IString>("Model");
    auto* mode = Node<IEnumeration>("Mode");
    auto* absent = Node<IInteger>("Absent");
    auto* name = Node<IString>("Name");
    auto* raw = Node<IRegister>("Raw");
    // Twice the length of the four-byte register, so that the case asking for 8 bytes is refused
    // for its length while the buffer itself would be big enough.
    uint8_t bytes[8] = {};
    const struct
    {
        const char* what;
        std::function<void()> call;
        const char* kind;
    } cases[] = {
        {"above the maximum", [&] { width->SetValue(8192); }, "OutOfRangeException"},
        {"off the increment", [&] { width->SetValue(17); }, "OutOfRangeException"},
        {"write a read-only node", [&] { model->SetValue("x"); }, "AccessException"},
        {"read an unimplemented node", [&] { absent->GetValue(); }, "AccessException"},
        {"unavailable entry", [&] { mode->FromString("Once"); }, "OutOfRangeException"},
        {"unknown entry", [&] { mode->FromString("Sometimes"); }, "InvalidArgumentException"},
        {"text too long", [&] { name->SetValue("far too long"); }, "OutOfRangeException"},
        {"not a number", [&] { width->FromString("wide"); }, "InvalidArgumentException"},
        {"register length", [&] { raw->Get(bytes, 8); }, "OutOfRangeException"},
        {"value of a category",
         [&] { dynamic_cast<IValue*>(mRef._GetNode("Acquisition"))->FromString("1"); }, "LogicalErrorException"},
        {"register text", [&] { raw->FromString("0xzz"); }, "InvalidArgumentException"},
        {"port raises a timeout",
         [&] {
             // The raise stays set once this case has run, so every later port access in this test
             // would throw too. Keep the case last. Delay is used because nothing has read it
             // before in this test, so its value has to come from the port.
             mPort.mRaise = [] { throw GenICam::TimeoutException("no answer"); };
             Node<IInteger>("Delay")->GetValue();
         },
         "TimeoutException"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const GenICam::GenericException& e) {
            // rfind with position 0 tests only the start of the text, so what() must begin with
            // the name of the exception kind. The catch takes the common base so that a wrong kind
            // is reported with its message.
            EXPECT_EQ(std::string(e.what()).rfind(c.kind, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

TEST_F(TypedAccess, AFailedPortReadLeavesTheNextAccessClean)
{
    mPort.mRaise = [] { throw GenICam::AccessException("refused"); };
    EXPECT_THROW(Node<IInteger>("Delay")->GetValue(), GenICam::AccessException);
    // Lets the port answer again. Reading 7 next shows that neither the earlier exception nor a
    // value from the failed read was kept.
    mPort.mRaise = nullptr;
    mPort.PokeU32(0x4, 7);
    EXPECT_EQ(Node<IInteger>("Delay")->GetValue(), 7);
}

TEST_F(TypedAccess, NodeFacts)
{
    auto* width = mRef._GetNode("Width");
    EXPECT_EQ(width->GetToolTip(), "Width of the image");
    EXPECT_EQ(width->GetDisplayName(), "Width");
    EXPECT_EQ(width->GetPrincipalInterfaceType(), intfIInteger);
    EXPECT_TRUE(width->IsFeature());
    EXPECT_FALSE(mRef._GetNode("WidthReg")->IsFeature());
    EXPECT_EQ(mRef._GetNode("Delay")->GetVisibility(), Expert);
    EXPECT_EQ(mRef._GetNode("Gain")->GetVisibility(), Guru);
    EXPECT_EQ(mRef._GetNode("Delay")->GetNameSpace(), Custom);
    EXPECT_EQ(mRef._GetNode("Start")->GetCachingMode(), NoCache);
    EXPECT_EQ(width->GetCachingMode(), WriteThrough);
    EXPECT_EQ(mRef._GetNode("Model")->GetAccessMode(), RO);
    EXPECT_EQ(width->GetAccessMode(), RW);
    EXPECT_EQ(mRef._GetNode("Device")->GetPrincipalInterfaceType(), intfIPort);
    EXPECT_EQ(mRef._GetNode("Mode")->GetPrincipalInterfaceType(), intfIEnumeration);
    EXPECT_EQ(mRef._GetNode("Raw")->GetPrincipalInterfaceType(), intfIRegister);

    // "No polling time" is not a polling time of 0.
    EXPECT_EQ(mRef._GetNode("Temperature")->GetPollingTime(), -1);
    EXPECT_EQ(mRef._GetNode("SensorB")->GetPollingTime(), 200);
    node_vector children;
    mRef._GetNode("TemperatureReg")->GetChildren(children, ctInvalidatingChildren);
    std::vector<std::string> names;
    for (INode* child : children)
        names.push_back(child->GetName());
    // Sorted so that the test does not depend on the order in which the children are returned.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SensorA", "SensorB"}));

    auto* selector = dynamic_cast<ISelector*>(mRef._GetNode("Selector"));
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->IsSelector());
    value_vector selected;
    selector->GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "Selected");
    // Width can be cast to ISelector as well, so a successful cast does not make a node a
    // selector; only IsSelector tells.
    EXPECT_FALSE(dynamic_cast<ISelector*>(width)->IsSelector());
}

TEST_F(TypedAccess, CategoriesFormATreeFromRoot)
{
    auto* root = Node<ICategory>("Root");
    value_vector features;
    root->GetFeatures(features);
    ASSERT_EQ(features.size(), 4u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "Acquisition");
    EXPECT_EQ(features[0]->GetNode()->GetPrincipalInterfaceType(), intfICategory);
    EXPECT_EQ(features[0]->GetNode()->GetDisplayName(), "Acquisition Control");
    auto* trigger = Node<ICategory>("Trigger");
    // The same vector is passed again without clearing. The size of 1 afterwards shows that
    // GetFeatures replaces the contents and does not append to the four from Root.
    trigger->GetFeatures(features);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "Delay");
    EXPECT_TRUE(mRef._GetNode("Trigger")->IsFeature());
    EXPECT_EQ(mRef._GetNode("Root")->GetNameSpace(), Standard);

    node_vector nodes;
    mRef._GetNodes(nodes);
    // Counts over all nodes of the map, so Root itself is among the five categories.
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [](INode* n) { return n->GetPrincipalInterfaceType() == intfICategory; }),
              5);
}

TEST_F(TypedAccess, SelectedRegistersFollowTheirSelector)
{
    // Two neighbouring words, 0x58 and 0x5C, hold the values for the selector's settings 0 and 1.
    // Selected is read before and after the selector changes, so a value kept from the first read
    // would show up as 10 instead of 11.
    mPort.PokeU32(0x58, 10);
    mPort.PokeU32(0x58 + 4, 11);
    auto* selected = Node<IInteger>("Selected");
    EXPECT_EQ(selected->GetValue(), 10);
    Node<IInteger>("Selector")->SetValue(1);
    EXPECT_EQ(selected->GetValue(), 11);
}

// A counter register that is not cached, summed with itself by a formula, reads the same
// through the interface whichever node is read: the sum itself, or a formula or an integer over
// it. Each read reads the register twice, once per use.
TEST(UncachedRegisters, ReadTheSameByAnyPath)
{
    const std::string xml =
        "<RegisterDescription><Category Name=\"Root\"><pFeature>Sum</pFeature><pFeature>OverSum</pFeature>"
        "<pFeature>ValueOfSum</pFeature></Category><Port Name=\"Device\"/>"
        "<IntReg Name=\"Counter\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<Cachable>NoCache</Cachable><pPort>Device</pPort></IntReg>"
        "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"X\">Counter</pVariable><pVariable Name=\"Y\">Counter"
        "</pVariable><Formula>X+Y</Formula></IntSwissKnife>"
        "<IntSwissKnife Name=\"OverSum\"><pVariable Name=\"S\">Sum</pVariable><Formula>S</Formula></IntSwissKnife>"
        "<Integer Name=\"ValueOfSum\"><pValue>Sum</pValue></Integer></RegisterDescription>";
    cMemoryPort port;
    // The port raises this word by one before each read that starts at its address, so every
    // additional read shows in the value.
    port.mCounters = {0x10};
    CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    ASSERT_TRUE(map._Connect(&port, "Device"));
    std::vector<std::pair<int64_t, int>> seen;
    for (const char* name : {"Sum", "OverSum", "ValueOfSum"}) {
        auto* node = dynamic_cast<IInteger*>(map._GetNode(name));
        ASSERT_NE(node, nullptr) << name;
        // Restarts the counter for each node. From 0 the two reads give 1 and 2, so the sum is 3.
        // Without the reset the next node would get 3 and 4, and the values could not be compared.
        port.PokeU32(0x10, 0);
        // mReads is a running total for the port, so only the difference belongs to this GetValue.
        const int reads = port.mReads;
        const int64_t value = node->GetValue();
        seen.emplace_back(value, port.mReads - reads);
    }
    // Only the first pair is checked against a fixed read count. The other two are compared with
    // it whole, so they must match in value and in number of reads.
    EXPECT_EQ(seen[0].second, 2);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
}

} // namespace
} // namespace lrx::nodes::test
