// Feature persistence of a module over a node map served by a pseudo port: selector chains and
// their groups, refused selector graphs, integer ranges, the passes of a load and its check pass,
// value comparison, number formats under another process locale, and a save -> load round trip.
#include "Actor.h"
#include "FeaturePersisters.h"
#include "LrxError.h"
#include "Features.h"
#include "PseudoPort.h"
#include "SettingsRequests.h"
#include "SettingsTestSupport.h"
#include "SettingsXmlFileDomDeserializer.h"
#include "SettingsXmlFileSerializer.h"
#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <unistd.h>

namespace {

using namespace lrx::FeaturePersistence;
using settings_test::tLinesLogger;
using settings_test::tRecordingVisitor;
using settings_test::tTempDirectory;

// A signed little-endian register of four bytes on port P. `extra` goes in after the address and
// carries, for instance, an index that moves the address or the ban on caching.
std::string IntReg(const std::string& name, const std::string& address, const std::string& extra = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address>" + extra +
           "<Length>4</Length><AccessMode>RW</AccessMode><pPort>P</pPort><Sign>Signed</Sign>"
           "<Endianess>LittleEndian</Endianess></IntReg>";
}

// The names in `features` become entries of the Root category. Nodes that are defined but not
// listed, such as ModeReg, only back other nodes and do not appear in a save. The port's name P is
// the one Load connects.
std::string Description(const std::vector<std::string>& features, const std::string& nodes)
{
    std::string text = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Module" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1"><Category Name="Root">)";
    for (const auto& f : features)
        text += "<pFeature>" + f + "</pFeature>";
    return text + "</Category><Port Name=\"P\"/>" + nodes + "</RegisterDescription>";
}

// Two selectors A (enumeration) and B (integer 0..2) select X; BSel (bool) selects Y; ISel
// (2..11 step 3) selects Z; plain values of every type; a look-up table, a never-persisted
// name and a register that ignores writes.
const std::string kModule = Description(
    {"Width", "Gain", "Name", "Mode", "Flag", "A", "B", "X", "BSel", "Y", "ISel", "Z", "LUTValue", "AccessLength",
     "Stuck"},
    IntReg("Width", "0x0") +
        R"(<FloatReg Name="Gain"><Address>0x8</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>P</pPort><Endianess>LittleEndian</Endianess></FloatReg>
<StringReg Name="Name"><Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>P</pPort></StringReg>
<Enumeration Name="Mode"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>
<Boolean Name="Flag"><pValue>FlagReg</pValue></Boolean>
<Enumeration Name="A"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>1</Value></EnumEntry><pValue>AReg</pValue><pSelected>X</pSelected></Enumeration>
<Integer Name="B"><pValue>BReg</pValue><Min>0</Min><Max>2</Max><pSelected>X</pSelected></Integer>
<IntSwissKnife Name="XIndex"><pVariable Name="VA">AReg</pVariable><pVariable Name="VB">BReg</pVariable><Formula>VA*3+VB</Formula></IntSwissKnife>
<Boolean Name="BSel"><pValue>BSelReg</pValue><pSelected>Y</pSelected></Boolean>
<Integer Name="ISel"><pValue>ISelReg</pValue><Min>2</Min><Max>11</Max><Inc>3</Inc><pSelected>Z</pSelected></Integer>
)" + IntReg("ModeReg", "0x20") +
        IntReg("FlagReg", "0x24") + IntReg("AReg", "0x28") + IntReg("BReg", "0x2C") + IntReg("BSelReg", "0x30") +
        IntReg("ISelReg", "0x34") + IntReg("LUTValue", "0x38") + IntReg("AccessLength", "0x3C") +
        IntReg("Stuck", "0x40", "<Cachable>NoCache</Cachable>") +
        IntReg("X", "0x100", "<pIndex Offset=\"4\">XIndex</pIndex>") +
        IntReg("Y", "0x140", "<pIndex Offset=\"4\">BSelReg</pIndex>") +
        IntReg("Z", "0x160", "<pIndex Offset=\"4\">ISelReg</pIndex>"));

// Registers and description behind a pseudo port; writes to `stuck` are dropped.
class tRegisters : public lrx::cPseudoPort::pDelegate
{
public:
    // Asked twice: without a buffer it tells the size with the terminator, and with one it copies
    // the text. A buffer that is too small is refused before anything is copied.
    int32_t GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped) override
    {
        *zipped = false;
        if (!buffer) {
            *size = description.size() + 1;
            return 0;
        }
        if (*size < description.size() + 1)
            return 18;
        std::memcpy(buffer, description.c_str(), description.size() + 1);
        return 0;
    }
    int32_t Read(uint32_t, uint64_t address, size_t length, void* buffer, size_t*) override
    {
        // The memory has 0x200 bytes. An access that would end beyond them fails as a whole and is
        // not cut short.
        if (address + length > memory.size())
            return -1015;
        std::memcpy(buffer, memory.data() + address, length);
        return 0;
    }
    int32_t Write(uint32_t, uint64_t address, size_t length, const void* data, size_t*) override
    {
        if (address + length > memory.size())
            return -1015;
        // Counted before the look at `stuck`, so a dropped write counts too. The key is the
        // address where the write starts: the eight bytes of Gain count once, under 0x8.
        ++writes[address];
        if (stuck.count(address) == 0)
            std::memcpy(memory.data() + address, data, length);
        return 0;
    }
    // Copies bytes in the host's order, which matches the registers' little-endian layout on a
    // little-endian machine.
    int32_t Get(uint64_t address) const
    {
        int32_t value;
        std::memcpy(&value, memory.data() + address, 4);
        return value;
    }
    // Changes the memory behind the node map's back. A value the map has cached stays as it was
    // until InvalidateNode is called for it.
    void Set(uint64_t address, int32_t value) { std::memcpy(memory.data() + address, &value, 4); }
    void SetDouble(uint64_t address, double value) { std::memcpy(memory.data() + address, &value, 8); }
    double GetDouble(uint64_t address) const
    {
        double value;
        std::memcpy(&value, memory.data() + address, 8);
        return value;
    }

    std::string description;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x200, 0);
    // The address of the register named Stuck. The call succeeds all the same, so a load notices
    // only when it reads the value back.
    std::set<uint64_t> stuck{0x40};
    std::map<uint64_t, int> writes;
};

// Carries the registers, the node map over them and one settings file. A test saves with Save and
// looks at the result through Saved, or writes a file with WriteModule and loads it with Apply.
class FeaturePersistence : public ::testing::Test
{
protected:
    // The steps build on each other: the description is read through the port, and the map is
    // realized before it is connected. A failed assertion leaves just this function, hence the
    // ASSERT_NO_FATAL_FAILURE around the calls.
    void Load(const std::string& description)
    {
        registers.description = description;
        ASSERT_EQ(lrx::cPseudoPort::Create(1, &registers, false, &port), 0);
        lrx::FeaturesFactory::Instance().Create(&features);
        ASSERT_EQ(features->CreateNodeMap(), 0);
        ASSERT_EQ(features->LoadDescription("P", port), 0);
        ASSERT_EQ(features->Realize(), 0);
        ASSERT_EQ(features->Connect(), 0);
    }
    void SetUp() override { logger.level = 4; }
    // The node map goes before the port it reads through. Some tests call this midway to start
    // over, and then set `port` to null themselves so that the old port is not released a second
    // time.
    void TearDown() override
    {
        features.reset();
        if (port)
            port->Release();
    }
    // Saves the module as a transport layer's element: the save's code.
    int32_t Save(uint32_t persistType = 2)
    {
        SettingsXmlFileSerializer writer(&logger, file.c_str());
        writer.BeginDocument();
        writer.WriteSettings(LrxFeaturePersistSettings{persistType, 1, 5, 4});
        LrxTransportLayerInfo info{};
        info.idString = "TL";
        info.modelName = "M";
        writer.BeginTransportLayer(info);
        SaveRequestContext request;
        request.writer = &writer;
        request.logger = &logger;
        request.filter = FilterForPersistType(persistType);
        // The code is kept until the element and the document are closed, so that the file can be
        // read back even after a refused save.
        const int32_t code = lrx::pActor::SaveFeatures(&request, features.get());
        writer.EndTransportLayer();
        writer.EndDocument();
        return code;
    }
    // One line for each call of the visitor. GE, GI and GB open the group of an enumeration,
    // integer or boolean selector with its value, and G- closes it; E, I, B, F and S are plain
    // values, and X marks a feature that the filter kept out.
    std::vector<std::string> Saved()
    {
        SettingsXmlFileDomDeserializer reader(&logger, file.c_str());
        tRecordingVisitor visitor;
        reader.VisitCurrentModule(&visitor);
        return visitor.calls;
    }
    // A passLimit of 0 leaves the number of passes to MaxIterations in the file. The module kind
    // decides which element of the file is read; the default goes with TransportLayer.
    int32_t Apply(uint32_t passLimit, uint32_t moduleKind = 0x20000007)
    {
        SettingsXmlFileDomDeserializer reader(&logger, file.c_str());
        LoadRequestContext request;
        request.reader = &reader;
        request.logger = &logger;
        request.filter = FilterForPersistType(2);
        request.passLimit = passLimit;
        return lrx::pActor::ApplyFeatureSettings(&request, features.get(), moduleKind);
    }
    // Replaces the file that Save writes to and Apply reads, so each call starts from a fresh
    // document.
    void Write(const std::string& content, uint32_t maxIterations = 5)
    {
        dir.File("s.xml", "<ModuleSettings><SettingsStruct><PersistType Value=\"2\"/><MaxIterations Value=\"" +
                              std::to_string(maxIterations) +
                              "\"/><LoggingLevel Value=\"4\"/></SettingsStruct>" + content + "</ModuleSettings>");
    }
    void WriteModule(const std::string& content, uint32_t maxIterations = 5)
    {
        Write("<TransportLayer Id=\"TL\" Model=\"M\">" + content + "</TransportLayer>", maxIterations);
    }
    bool Logged(const std::string& line) const { return logger.Count(line) > 0; }

    llk::cAutoreleasePool pool;
    tTempDirectory dir;
    // Made from `dir`, which therefore has to be declared before it.
    std::string file = dir.path + "/s.xml";
    tLinesLogger logger;
    tRegisters registers;
    lrx::cPseudoPort* port = nullptr;
    std::unique_ptr<lrx::IFeatures> features;
};

TEST_F(FeaturePersistence, SaveWritesSelectorChainsInNameOrder)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    registers.Set(0x0, 640);
    registers.Set(0x28, 0); // A Off
    registers.Set(0x2C, 1); // B 1
    // X lies at 0x100 + 4 * (A * 3 + B). With A On (1) and B 2 that is index 5, address 0x114 and
    // value 105.
    for (int i = 0; i < 6; ++i)
        registers.Set(0x100 + 4 * i, 100 + i);
    registers.Set(0x140, 7);
    registers.Set(0x144, 8);
    registers.Set(0x34, 5);
    ASSERT_EQ(Save(), 0);
    // B's groups nest inside A's: every value of B below each value of A.
    std::vector<std::string> chained = {"TL TL M"};
    for (const char* a : {"Off", "On"}) {
        chained.push_back(std::string("GE A ") + a);
        // The second letter tells On from Off: On moves the index by 3, so its three values are
        // 103, 104 and 105.
        for (int b = 0; b < 3; ++b)
            chained.insert(chained.end(), {"GI B " + std::to_string(b),
                                           "I X " + std::to_string(100 + (a[1] == 'n' ? 3 : 0) + b), "G-"});
        chained.push_back("G-");
    }
    // A and ISel appear with the values set above, Off and 5, although the walk moved them. B
    // appears with 2, the last value of its walk, and not with the 1 set above. The filtered names
    // come after all the others.
    chained.insert(chained.end(),
                   {"E A Off", "I B 2", "GB BSel 0", "I Y 7", "G-", "GB BSel 1", "I Y 8", "G-", "B BSel 0", "B Flag 0",
                    "F Gain 0", "GI ISel 2", "I Z 0", "G-", "GI ISel 5", "I Z 0", "G-", "GI ISel 8", "I Z 0", "G-",
                    "GI ISel 11", "I Z 0", "G-", "I ISel 5", "E Mode Off", "S Name ", "I Stuck 0", "I Width 640",
                    "X AccessLength 1", "X LUTValue 1", "END"});
    EXPECT_EQ(Saved(), chained);
    // The save leaves each selector on its last value.
    EXPECT_EQ(registers.Get(0x28), 1);
    EXPECT_EQ(registers.Get(0x34), 11);
}

// Saves known values, spoils the memory, loads into a new node map and compares the registers
// themselves, which leaves the node map's own view out of the check.
TEST_F(FeaturePersistence, SaveThenLoadRestoresEveryValue)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    registers.Set(0x0, 640);
    registers.SetDouble(0x8, 2.5);
    std::memcpy(registers.memory.data() + 0x10, "camera", 6);
    registers.Set(0x20, 1);
    registers.Set(0x24, 1);
    for (int i = 0; i < 6; ++i)
        registers.Set(0x100 + 4 * i, 100 + i);
    // Z is indexed by the value of ISel itself, so there are 12 cells, of which a walk from 2 to
    // 11 in steps of 3 reaches four.
    for (int i = 0; i < 12; ++i)
        registers.Set(0x160 + 4 * i, -i);
    registers.Set(0x140, 7);
    registers.Set(0x144, 8);
    ASSERT_EQ(Save(), 0);
    const std::vector<uint8_t> saved = registers.memory;
    // The pattern differs from byte to byte. Stuck keeps its saved 0: a spoiled value there could
    // not be written back, and the load would end with -40.
    for (size_t i = 0; i < 0x1A0; ++i) {
        if (i < 0x40 || i >= 0x44) // not the register that ignores writes
            registers.memory[i] = uint8_t(i * 7 + 1);
    }
    // The pattern would leave the selectors and Mode with values outside their ranges and entries.
    // These are valid, and A and Mode differ from what was saved.
    registers.Set(0x28, 1);  // A On
    registers.Set(0x2C, 0);  // B 0
    registers.Set(0x34, 2);  // ISel 2
    registers.Set(0x30, 0);  // BSel false
    registers.Set(0x20, 0);  // Mode Off
    // A new node map, so that nothing is read from a cache.
    TearDown();
    port = nullptr;
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    ASSERT_EQ(Apply(5), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(registers.memory.data() + 0x10), "camera");
    // Width, both halves of the double in Gain, Mode and Flag. The saved bytes are put together
    // with the lowest first, as the registers store them.
    for (uint64_t address : {0x0, 0x8, 0xC, 0x20, 0x24})
        EXPECT_EQ(registers.Get(address), int32_t(saved[address] | saved[address + 1] << 8 | saved[address + 2] << 16 |
                                                   saved[address + 3] << 24))
            << address;
    for (uint64_t address = 0x100; address < 0x118; address += 4)
        EXPECT_EQ(registers.Get(address), 100 + int32_t(address - 0x100) / 4);
    for (uint64_t address : {0x140, 0x144})
        EXPECT_EQ(registers.Get(address), address == 0x140 ? 7 : 8);
    // The cells between these four are in no group of the file, so they keep the pattern and are
    // not compared.
    for (int i : {2, 5, 8, 11})
        EXPECT_EQ(registers.Get(0x160 + 4 * i), -i);
    EXPECT_EQ(registers.Get(0x28), 0); // A's value from before the save
}

// Each case gives the module another description whose selectors form a loop or too long a chain.
// The save must name the reason in the log and leave an element without features.
TEST_F(FeaturePersistence, SelectorGraphsThatCannotBeOrderedAnswer7AndWriteNothing)
{
    std::string deep;
    std::vector<std::string> deepNames;
    // A chain of 23 selectors, S100 to S122, each selecting the next and the last one selecting X.
    // There is no loop in it; the length alone gets it refused.
    for (int i = 0; i < 23; ++i) {
        const std::string name = "S" + std::to_string(100 + i);
        const std::string next = i == 22 ? "X" : "S" + std::to_string(101 + i);
        deepNames.push_back(name);
        deep += "<Integer Name=\"" + name + "\"><Value>0</Value><pSelected>" + next + "</pSelected></Integer>";
    }
    deepNames.push_back("X");
    struct tCase
    {
        const char* name;
        std::string description;
        const char* message;
    } cases[] = {
        {"cycle",
         Description({"SA", "SB", "X"}, R"(<Integer Name="SA"><Value>0</Value><pSelected>SB</pSelected><pSelected>X</pSelected></Integer>
<Integer Name="SB"><Value>0</Value><pSelected>SA</pSelected></Integer>)" + IntReg("X", "0x0")),
         "1 Selector 'SA' selects itself (possibly indirectly)"},
        {"cycle below a root",
         Description({"A0", "R", "SA", "SB"}, R"(<Integer Name="R"><Value>0</Value><pSelected>SA</pSelected></Integer>
<Integer Name="SA"><Value>0</Value><pSelected>SB</pSelected></Integer>
<Integer Name="SB"><Value>0</Value><pSelected>SA</pSelected><pSelected>A0</pSelected></Integer>)" + IntReg("A0", "0x0")),
         "1 Circular selector dependency for feature 'SB'"},
        {"self", Description({"S"}, R"(<Integer Name="S"><Value>0</Value><pSelected>S</pSelected></Integer>)"),
         "1 Feature 'S' selects itself"},
        {"too deep", Description(deepNames, deep + IntReg("X", "0x0")), "1 Maximum selector depth exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts over with a new node map and port. The port is set to null because TearDown
        // releases it without clearing the pointer.
        TearDown();
        port = nullptr;
        logger.lines.clear();
        ASSERT_NO_FATAL_FAILURE(Load(c.description));
        EXPECT_EQ(Save(), 7);
        EXPECT_TRUE(Logged(c.message)) << ::testing::PrintToString(logger.lines);
        // The element is opened and closed, with nothing in between: the graph was refused before
        // the first value was written.
        EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "END"}));
        WriteModule(R"(<Feature Name="X" Type="Int" Value="3"/>)");
        // A load refuses the graph as well. This module has no X, and the answer is still 7, the
        // code for the graph.
        if (std::string(c.name) == "self") {
            EXPECT_EQ(Apply(5), 7);
        }
    }
}

// The count is the span divided by the step, plus one: from 2 to 11 by 3 gives 9 / 3 + 1 = 4. The
// largest count accepted is 10000.
TEST_F(FeaturePersistence, IntegerRangeCounts)
{
    EXPECT_EQ(IntRangeValueCount(2, 11, 3), 4u);
    EXPECT_EQ(IntRangeValueCount(0, 9999, 1), 10000u);
    EXPECT_EQ(IntRangeValueCount(5, 5, 1), 1u);
    // The span is 2^64 - 1, too wide for a signed 64-bit difference. Divided by 2^63 - 1 it goes
    // twice with 1 left over, which makes 3 values.
    EXPECT_EQ(IntRangeValueCount(INT64_MIN, INT64_MAX, INT64_MAX), 3u);
    EXPECT_EQ(IntRangeValueCount(INT64_MAX - 10, INT64_MAX, 4), 3u);
    // In turn: one value too many at 10001, the widest range at step 1, a maximum below the
    // minimum, and steps of 0 and -1.
    const struct
    {
        int64_t minimum, maximum, increment;
        const char* message;
    } refused[] = {
        {0, 10000, 1, "non persistable int range [min = 0, maxInclusive=10000, increment=1]"},
        {INT64_MIN, INT64_MAX, 1,
         "non persistable int range [min = -9223372036854775808, maxInclusive=9223372036854775807, increment=1]"},
        {5, 4, 1, "non persistable int range [min = 5, maxInclusive=4, increment=1]"},
        {0, 10, 0, "non persistable int range [min = 0, maxInclusive=10, increment=0]"},
        {0, 10, -1, "non persistable int range [min = 0, maxInclusive=10, increment=-1]"},
    };
    for (const auto& r : refused) {
        try {
            IntRangeValueCount(r.minimum, r.maximum, r.increment);
            ADD_FAILURE() << r.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), r.message);
        }
    }
}

// The range 0 to 10000 has one value more than the limit. The selector and the feature below it
// are left out with a log line, and the save still answers 0 and writes W.
TEST_F(FeaturePersistence, RangeOf10001ValuesIsRefusedAndTheSaveGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Load(Description(
        {"R", "V", "W"},
        R"(<Integer Name="R"><pValue>RReg</pValue><Min>0</Min><Max>10000</Max><pSelected>V</pSelected></Integer>)" +
            IntReg("RReg", "0x0") + IntReg("V", "0x4") + IntReg("W", "0x8"))));
    registers.Set(0x8, 9);
    ASSERT_EQ(Save(), 0);
    EXPECT_TRUE(Logged("3 Could not persist selector 'R'; none of the selected features are present"));
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "I W 9", "END"}));
    // No write at all: the range is judged before the selector is moved for the first time.
    EXPECT_EQ(registers.writes.count(0x0), 0u);
}

TEST_F(FeaturePersistence, IntegerSelectorAtTheEdgesOfItsRangeNeverOverflows)
{
    ASSERT_NO_FATAL_FAILURE(Load(Description(
        {"R", "V"},
        R"(<Integer Name="R"><pValue>RReg</pValue><Min>-2147483648</Min><Max>2147483647</Max><Inc>2147483647</Inc><pSelected>V</pSelected></Integer>)" +
            IntReg("RReg", "0x0") + IntReg("V", "0x4"))));
    // From -2147483648 in steps of 2147483647 come -1 and then 2147483646. One more step would
    // pass the maximum and no longer fit the 32-bit register, so the walk has to end there.
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "GI R -2147483648", "I V 0", "G-", "GI R -1", "I V 0", "G-",
                                                 "GI R 2147483646", "I V 0", "G-", "I R 0", "END"}));
}

// A negative step makes the same grid as its magnitude from the minimum (a value is on it when its
// distance from the minimum divides by the step): the selector is walked over that grid.
TEST_F(FeaturePersistence, IntegerSelectorWithANegativeStepWalksItsGrid)
{
    ASSERT_NO_FATAL_FAILURE(Load(Description(
        {"R", "V"},
        R"(<Integer Name="R"><pValue>RReg</pValue><Min>0</Min><Max>7</Max><Inc>-3</Inc><pSelected>V</pSelected></Integer>)" +
            IntReg("RReg", "0x0") + IntReg("V", "0x4"))));
    // With a step of magnitude 3 the values are 0, 3 and 6, since 9 lies beyond the maximum of 7.
    // The selector itself is saved with the 0 it had before the walk.
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "GI R 0", "I V 0", "G-", "GI R 3", "I V 0", "G-",
                                                 "GI R 6", "I V 0", "G-", "I R 0", "END"}));
}

// A load makes up to the given number of writing passes and then one that only compares. Stuck
// takes a write in each pass and never changes, so its write count is the number of passes made.
TEST_F(FeaturePersistence, PassLimitAndCheckPass)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    struct tCase
    {
        const char* name;
        std::string content;
        // With passLimit 0 the second number counts: 0 and 2 give two writing passes. When both
        // are 0, only the comparison is left, and the result depends on whether the value already
        // fits.
        uint32_t passLimit, maxIterations;
        int32_t result;
        int stuckWrites, widthWrites;
    } cases[] = {
        {"value that never sticks", R"(<Feature Name="Stuck" Type="Int" Value="5"/>)", 3, 5, -40, 3, 0},
        {"document's limit", R"(<Feature Name="Stuck" Type="Int" Value="5"/>)", 0, 2, -40, 2, 0},
        {"no writing pass, different", R"(<Feature Name="Stuck" Type="Int" Value="5"/>)", 0, 0, -40, 0, 0},
        {"no writing pass, equal", R"(<Feature Name="Stuck" Type="Int" Value="0"/>)", 0, 0, 0, 0, 0},
        {"one pass that writes", R"(<Feature Name="Width" Type="Int" Value="7"/>)", 1, 5, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registers.writes.clear();
        // The case that writes Width needs it to differ from 7. The cached value is dropped as
        // well, because Set does not go through the node map.
        registers.Set(0x0, 0);
        features->InvalidateNode("Width");
        logger.lines.clear();
        WriteModule(c.content, c.maxIterations);
        EXPECT_EQ(Apply(c.passLimit), c.result);
        // Looking up an address that was not written adds it with the count 0, which is what the
        // cases without writes expect.
        EXPECT_EQ(registers.writes[0x40], c.stuckWrites);
        EXPECT_EQ(registers.writes[0x0], c.widthWrites);
        EXPECT_EQ(Logged("3 1 unexpected values remaining after finishing all iterations"), c.result == -40);
    }
    EXPECT_EQ(registers.Get(0x0), 7);
}

// One file with many faults at once: unknown names, wrong types, selectors missing or without
// anything to select, and an entry that does not exist. Each is logged, and the one sound group at
// the end must still take effect.
TEST_F(FeaturePersistence, LoadProblemsAreLoggedAndPassedOver)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    WriteModule(R"(<Feature Name="Nope" Type="Int" Value="1"/><Feature Name="X" Type="Int" Value="1"/>
<Feature Name="Width" Type="Float" Value="1"/><Feature Name="Stuck" Type="Int" Value="1"/>
<SelectorGroup Name="Mode" Type="Enum" Value="On"><Feature Name="Width" Type="Int" Value="3"/></SelectorGroup>
<SelectorGroup Name="Gone" Type="Int" Value="1"/>
<SelectorGroup Name="B" Type="Int" Value="1"><Feature Name="X" Type="Int" Value="4"/></SelectorGroup>
<SelectorGroup Name="A" Type="Int" Value="1"/>
<SelectorGroup Name="A" Type="Enum" Value="Nothing"/>
<SelectorGroup Name="A" Type="Enum" Value="On"><SelectorGroup Name="B" Type="Int" Value="2"><Feature Name="X" Type="Int" Value="9"/></SelectorGroup></SelectorGroup>)");
    EXPECT_EQ(Apply(2), -40);
    // Two writing passes and the comparison make three rounds, so a problem met in each is logged
    // three times. X without its full set of selectors occurs twice in the file, hence 3 * 2. The
    // group problems of Mode, Gone and the integer A appear once. The first pass changes Stuck and
    // X, the second has just Stuck left.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"3 feature \"Nope\" not present in module", 1},
        {"3 not all selectors of feature \"X\" have been set", 3 * 2},
        {"3 feature \"Width\" has different types in module and input", 3},
        {"3 selector \"Mode\" has no non-ignored selected features in target module", 1},
        {"3 selector \"Gone\" not available in target module", 1},
        {"3 type of selector \"A\" differs in input and target module", 1},
        {"3 error setting feature \"A\": -11", 3},
        {"4 2 modifications with 2 iterations remaining", 1},
        {"4 1 modifications with 1 iterations remaining", 1},
    };
    for (const auto& [line, count] : expected)
        EXPECT_EQ(logger.Count(line), count) << line;
    // A On and B 2 give index 1 * 3 + 2 = 5. Width stays 0, because one entry has the wrong type
    // and the other sits in the group of Mode, which selects nothing.
    EXPECT_EQ(registers.Get(0x100 + 4 * 5), 9); // X at A On, B 2
    EXPECT_EQ(registers.Get(0x0), 0);
}

// A value that already equals the one in the file is not written, and the write counts show what
// passes as equal. At 1000.0 a float off by 0.009 is equal and one off by 0.02 is not; 0 and 1e-39
// are equal too. For strings a common beginning is not enough: "abcdef" is overwritten by "abc".
TEST_F(FeaturePersistence, ValueComparison)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    struct tCase
    {
        const char* name;
        std::function<void()> prepare;
        std::string content;
        int writes; // to the value's address
        uint64_t address;
    } cases[] = {
        {"float within tolerance", [&] { registers.SetDouble(0x8, 1000.009); }, R"(<Feature Name="Gain" Type="Float" Value="1000.0"/>)", 0, 0x8},
        {"float beyond tolerance", [&] { registers.SetDouble(0x8, 1000.02); }, R"(<Feature Name="Gain" Type="Float" Value="1000.0"/>)", 1, 0x8},
        {"tiny floats", [&] { registers.SetDouble(0x8, 0.0); }, R"(<Feature Name="Gain" Type="Float" Value="1e-39"/>)", 0, 0x8},
        {"equal string", [&] { std::memcpy(registers.memory.data() + 0x10, "abc\0", 4); }, R"(<Feature Name="Name" Type="String" Value="abc"/>)", 0, 0x10},
        {"longer current string", [&] { std::memcpy(registers.memory.data() + 0x10, "abcdef\0", 7); }, R"(<Feature Name="Name" Type="String" Value="abc"/>)", 1, 0x10},
        {"equal enum", [&] { registers.Set(0x20, 1); }, R"(<Feature Name="Mode" Type="Enum" Value="On"/>)", 0, 0x20},
        {"different bool", [&] { registers.Set(0x24, 0); }, R"(<Feature Name="Flag" Type="Bool" Value="yes"/>)", 1, 0x24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The preparations change the memory directly, so a value cached from the case before
        // would be compared in place of the new one.
        for (const char* name : {"Gain", "Name", "Mode", "Flag"})
            features->InvalidateNode(name);
        registers.writes.clear();
        WriteModule(c.content);
        EXPECT_EQ(Apply(5), 0);
        EXPECT_EQ(registers.writes[c.address], c.writes);
    }
    // The case with the tiny floats was the last to set Gain. Since it wrote nothing, the exact
    // 0.0 must still be there and not 1e-39.
    EXPECT_DOUBLE_EQ(registers.GetDouble(0x8), 0.0);
}

// The same feature stands in both device elements with different values, so the value in the
// register tells which element was read.
TEST_F(FeaturePersistence, DevicesApplyOnlyTheirOwnElement)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    Write(R"(<CameraInfo Id="C" Model="M"><LocalDevice><Feature Name="Width" Type="Int" Value="1"/></LocalDevice>
<RemoteDevice><Feature Name="Width" Type="Int" Value="2"/></RemoteDevice></CameraInfo>)");
    EXPECT_EQ(Apply(5, 0x2000000B), 0);
    EXPECT_EQ(registers.Get(0x0), 1);
    EXPECT_EQ(Apply(5, 0x20000016), 0);
    EXPECT_EQ(registers.Get(0x0), 2);
    // The file has no element for a transport layer. That is no error: the answer is 0 and the 2
    // from before stays.
    EXPECT_EQ(Apply(5, 0x20000007), 0);
    EXPECT_EQ(registers.Get(0x0), 2);
}

TEST_F(FeaturePersistence, AnIntegerOverflowInTheFileIsAFormatErrorAndNeverWritten)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    // This is 2^64 + 1. Cut to 64 bits it would be 1, a plausible width, so an unchecked
    // conversion would go unnoticed.
    WriteModule(R"(<Feature Name="Width" Type="Int" Value="18446744073709551617"/>)");
    // The error comes as an exception out of Apply and not as its return value; reaching FAIL
    // means that the number was accepted.
    try {
        Apply(5);
        FAIL();
    } catch (const lrx::LrxError& error) {
        EXPECT_EQ(error.Code(), 103);
    }
    EXPECT_EQ(registers.writes.count(0x0), 0u);
}

TEST_F(FeaturePersistence, EmptyAndFullyFilteredModules)
{
    ASSERT_NO_FATAL_FAILURE(Load(Description({}, "")));
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "END"}));
    TearDown();
    port = nullptr;
    // Listed with LUTb first, to show that the features kept out by the filter are put in name
    // order too.
    ASSERT_NO_FATAL_FAILURE(Load(Description({"LUTb", "LUTa"}, IntReg("LUTb", "0x0") + IntReg("LUTa", "0x4"))));
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "X LUTa 1", "X LUTb 1", "END"}));
    // With persist type 0 the filter lets the same two features through, and they are saved with
    // their values.
    ASSERT_EQ(Save(0), 0);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"TL TL M", "I LUTa 0", "I LUTb 0", "END"}));
}

// A process locale whose decimal separator is a comma, made from the system's locale sources
// into a private directory.
class CommaLocale
{
public:
    CommaLocale()
    {
        const std::string target = dir.path + "/de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 " + target + " >/dev/null 2>&1";
        // A nonzero exit of localedef is not taken as failure if the locale is there all the same.
        // When it is not, `active` stays false and the process locale is unchanged.
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(target))
            return;
        // Must be set before setlocale, which looks in this directory for the locale just made.
        setenv("LOCPATH", dir.path.c_str(), 1);
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        // Goes to the plain C locale and not to an earlier one. This body runs before `dir` is
        // destroyed, so the locale is out of use when its files go.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    tTempDirectory dir;
    bool active = false;
};

// In a child process: glibc keeps the locale path of a LOCPATH set-up for good, which the leak
// checker would report at the parent's exit.
TEST_F(FeaturePersistence, NumbersKeepTheirPointUnderACommaLocale)
{
    ASSERT_NO_FATAL_FAILURE(Load(kModule));
    registers.SetDouble(0x8, 1.5);
    // Each failing step returns its own number, so the child's exit code tells which one it was.
    auto scenario = [&]() -> int {
        CommaLocale comma;
        // A machine that cannot make the locale passes with a note on stderr, since the test has
        // nothing to check there.
        if (!comma.active) {
            std::fprintf(stderr, "no locale with a comma separator can be made here\n");
            return 0;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        // Makes sure that the comma is really in force; otherwise the checks below would pass
        // without proving anything.
        if (std::strcmp(text, "1,5") != 0)
            return 1;
        if (Save() != 0)
            return 2;
        if (tTempDirectory::Read(file).find(R"(<Feature Name="Gain" Value="1.5" Type="Float" />)") == std::string::npos)
            return 3;
        // The thread is back on the process locale.
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        if (std::strcmp(text, "2,5") != 0)
            return 4;
        // Moves the register away from its old value and drops the cached one, so the 2.25 found
        // afterwards can only come from the file. A parser that followed the locale would stop at
        // the point and read 2.
        registers.SetDouble(0x8, 0.0);
        features->InvalidateNode("Gain");
        WriteModule(R"(<Feature Name="Gain" Type="Float" Value="2.25"/>)");
        if (Apply(5) != 0 || registers.GetDouble(0x8) != 2.25)
            return 5;
        return 0;
    };
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // The scenario runs in the forked child alone, so neither the locale nor its changes to the
    // registers reach this process. Leaving through _exit skips the exit handlers and static
    // destructors that the child inherited.
    EXPECT_EXIT(_exit(scenario()), ::testing::ExitedWithCode(0), "");
}

} // namespace
