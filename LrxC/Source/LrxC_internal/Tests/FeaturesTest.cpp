// The features of a module over a register description served by a pseudo port and a plain
// memory port: states, lists, information records, typed access codes and invalidation batching.
#include "Features.h"
#include "PseudoPort.h"
#include "RefImplFeatures.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives lrx::IFeatures through its states against this description: create a node map, load the
// description through the port, realize, connect, then query, write or attach. tModule answers the
// port's reads and writes from a byte array, so a feature's value is whatever lies at its
// register's address. Offset and Delay name Width as their invalidator, so that one write to Width
// must reach both. Never is the constant 0 that switches off Missing, Locked and the entry Once.
// ModeReg and Never stand in no category, so they are nodes but not features.
const char* const kDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Module" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Acquisition</pFeature>
    <pFeature>Width</pFeature>
    <pFeature>Counter</pFeature>
    <pFeature>Offset</pFeature>
    <pFeature>Missing</pFeature>
    <pFeature>Locked</pFeature>
  </Category>
  <Category Name="Acquisition">
    <pFeature>Trigger</pFeature>
    <pFeature>Name</pFeature>
    <pFeature>Mode</pFeature>
  </Category>
  <Category Name="Trigger"><pFeature>Delay</pFeature></Category>
  <Port Name="TestPort"/>
  <IntReg Name="Width">
    <Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TestPort</pPort>
    <Cachable>WriteAround</Cachable><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Counter">
    <Address>0x4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>TestPort</pPort>
    <Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Offset">
    <pInvalidator>Width</pInvalidator>
    <Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TestPort</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Delay">
    <pInvalidator>Width</pInvalidator>
    <Address>0xC</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TestPort</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Missing"><pIsImplemented>Never</pIsImplemented><Value>1</Value></Integer>
  <Integer Name="Locked"><pIsAvailable>Never</pIsAvailable><Value>1</Value></Integer>
  <Integer Name="Never"><Value>0</Value></Integer>
  <StringReg Name="Name"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>TestPort</pPort></StringReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Once"><Value>1</Value><pIsAvailable>Never</pIsAvailable></EnumEntry>
    <EnumEntry Name="On"><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TestPort</pPort>
    <Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";

// Registers and description behind a pseudo port.
class tModule : public lrx::cPseudoPort::pDelegate
{
public:
    // The member initializer of memory has already run here, so "Camera" is followed by zero bytes
    // inside the 8-byte Name register and reads back as a 6-character string.
    tModule() { std::memcpy(memory.data() + 0x20, "Camera", 6); }
    int32_t GetDescription(uint32_t, void* buffer, size_t* size, bool* zipped) override
    {
        *zipped = false;
        // The terminator counts as part of the description. A null buffer only asks for this size;
        // a buffer that is too small is refused with 18 and nothing is copied.
        const size_t needed = std::strlen(description) + 1;
        if (!buffer) {
            *size = needed;
            return 0;
        }
        if (*size < needed)
            return 18;
        std::memcpy(buffer, description, needed);
        return 0;
    }
    int32_t Read(uint32_t, uint64_t address, size_t length, void* buffer, size_t*) override
    {
        // Tested before the range, so a set failWith wins for every address, in Write as well.
        if (failWith != 0)
            return failWith;
        // The end may touch the end of memory: address 0xFC with length 4 gives 0x100 and passes,
        // 0xFD gives 0x101 and is refused.
        if (address + length > memory.size())
            return -1015;
        std::memcpy(buffer, memory.data() + address, length);
        return 0;
    }
    int32_t Write(uint32_t, uint64_t address, size_t length, const void* data, size_t*) override
    {
        if (failWith != 0)
            return failWith;
        if (address + length > memory.size())
            return -1015;
        std::memcpy(memory.data() + address, data, length);
        return 0;
    }
    // A test that needs another description replaces this pointer before LoadDescription reads
    // through it.
    const char* description = kDescription;
    int32_t failWith = 0; // every access answers this GenTL code when set
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100, 0);
};

// Keeps the names in order of arrival, so that tests can check the order and the number of
// notifications together. The text is copied into a std::string and does not depend on the cString
// afterwards.
class tRecorder : public lrx::IFeatures::pDelegate
{
public:
    void NotifyInvalidated(llk::cString* name, bool blocking) override
    {
        names.emplace_back(name->Text());
        // A notification that is not blocking fails whichever test caused it.
        EXPECT_TRUE(blocking);
    }
    std::vector<std::string> names;
};

// Features with their description loaded, not yet realized.
class LoadedFeatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The later steps build on the earlier ones, hence ASSERT: LoadDescription needs both the
        // port and a created node map.
        ASSERT_EQ(lrx::cPseudoPort::Create(1, &module, false, &port), 0);
        lrx::FeaturesFactory::Instance().Create(&features);
        ASSERT_TRUE(features);
        features->SetDelegate(&recorder);
        ASSERT_EQ(features->CreateNodeMap(), 0);
        ASSERT_EQ(features->LoadDescription("TestPort", port), 0);
    }
    void TearDown() override
    {
        // The features were loaded through the port, so they go before it is released. TearDown
        // also runs after a failed SetUp, when port may still be null.
        features.reset();
        if (port)
            port->Release();
    }

    // Members are destroyed in reverse order, so the pool outlives everything declared below it,
    // and module and recorder outlive the features that call them.
    llk::cAutoreleasePool pool;
    tModule module;
    tRecorder recorder;
    lrx::cPseudoPort* port = nullptr;
    std::unique_ptr<lrx::IFeatures> features;
};

class Features : public LoadedFeatures
{
protected:
    void SetUp() override
    {
        // A fatal assertion returns only from the function it stands in. Without this wrapper a
        // failed base SetUp would go on to Realize, possibly on a null features pointer.
        ASSERT_NO_FATAL_FAILURE(LoadedFeatures::SetUp());
        ASSERT_EQ(features->Realize(), 0);
        ASSERT_EQ(features->Connect(), 0);
    }
};

TEST_F(Features, ListReportsImplementedFeaturesAndTooSmallArrays)
{
    // A null array of size 0 asks for the count alone and succeeds.
    uint32_t count = 0;
    EXPECT_EQ(features->FeaturesList(nullptr, 0, &count), 0);
    // Width, Counter, Offset, Locked, Delay, Name, Mode; Missing is not implemented.
    EXPECT_EQ(count, 7u);
    LrxFeatureInfo infos[2] = {};
    count = 0;
    // An array that is too small is refused with 18, yet the full count is still reported and the
    // entries that fit are filled in, as the second one shows.
    EXPECT_EQ(features->FeaturesList(infos, 2, &count), 18);
    EXPECT_EQ(count, 7u);
    ASSERT_NE(infos[1].name, nullptr);
    // The count left by the refused call sizes the array for the complete one.
    std::vector<LrxFeatureInfo> all(count);
    ASSERT_EQ(features->FeaturesList(all.data(), count, &count), 0);
    for (const LrxFeatureInfo& info : all)
        EXPECT_STRNE(info.name, "Missing");
}

TEST_F(Features, NotImplementedFeatureStillAnswersQueries)
{
    LrxFeatureInfo info{};
    // Leaving Missing out of the list does not hide it from a lookup by name: the query succeeds
    // and reports flags of 0.
    ASSERT_EQ(features->FeatureInfoQuery("Missing", &info), 0);
    EXPECT_STREQ(info.name, "Missing");
    EXPECT_EQ(info.flags, 0u);
    bool implemented = true;
    EXPECT_EQ(features->ImplementedQuery("Missing", &implemented), 0);
    EXPECT_FALSE(implemented);
}

TEST_F(Features, CategoryPathsFollowTheTree)
{
    LrxFeatureInfo info{};
    ASSERT_EQ(features->FeatureInfoQuery("Delay", &info), 0);
    // The path joins the nested categories from the outside in. Root adds nothing, so Width, which
    // stands directly in it, has an empty path.
    EXPECT_STREQ(info.category, "/Acquisition/Trigger");
    ASSERT_EQ(features->FeatureInfoQuery("Name", &info), 0);
    EXPECT_STREQ(info.category, "/Acquisition");
    ASSERT_EQ(features->FeatureInfoQuery("Width", &info), 0);
    EXPECT_STREQ(info.category, "");
}

TEST_F(Features, FlagsCombineAccessAndCaching)
{
    const struct
    {
        const char* name;
        uint32_t flags;
    } cases[] = {{"Counter", 9}, {"Width", 19}, {"Locked", 0}, {"Offset", 3}};
    for (const auto& c : cases) {
        LrxFeatureInfo info{};
        ASSERT_EQ(features->FeatureInfoQuery(c.name, &info), 0) << c.name;
        EXPECT_EQ(info.flags, c.flags) << c.name;
    }
}

TEST_F(Features, StringGetTruncatesIntoASmallBuffer)
{
    // The x filling makes a missing terminator visible. With size 4 the result is three characters
    // and a zero, "Cam", and size stays 4 instead of reporting the need.
    char buffer[8] = "xxxxxxx";
    uint32_t size = 4;
    EXPECT_EQ(features->StringGet("Name", buffer, &size), 18);
    EXPECT_STREQ(buffer, "Cam");
    EXPECT_EQ(size, 4u);
    size = 0;
    // With a null buffer the call reports the size needed: 6 characters plus the terminator make
    // 7.
    EXPECT_EQ(features->StringGet("Name", nullptr, &size), 0);
    EXPECT_EQ(size, 7u);
}

TEST_F(Features, EnumerationEntriesByAccess)
{
    // Once exists but is unavailable through Never, Sometimes does not exist at all; the two must
    // stay distinguishable by their codes.
    EXPECT_EQ(features->EnumSet("Mode", "Once"), 15);
    EXPECT_EQ(features->EnumSet("Mode", "Sometimes"), -11);
    // Selecting On stores 2 in ModeReg, and EnumGet has to find the entry name again from that
    // value.
    ASSERT_EQ(features->EnumSet("Mode", "On"), 0);
    const char* current = nullptr;
    ASSERT_EQ(features->EnumGet("Mode", &current), 0);
    EXPECT_STREQ(current, "On");
    LrxFeatureEnumEntry entry{};
    ASSERT_EQ(features->EnumEntryGet("Mode", "On", &entry), 0);
    EXPECT_EQ(entry.intValue, 2);
    EXPECT_STREQ(entry.name, "On");
}

TEST_F(Features, CodesOfLookupsAndStates)
{
    int64_t value = 0;
    // Name exists but is a string, which is a different failure from an unknown name.
    EXPECT_EQ(features->IntGet("Name", &value), -10);
    // ModeReg is in no category, so the feature lookup treats it like the unknown name Nothing and
    // answers 5, while the node lookup finds it.
    EXPECT_EQ(features->IntGet("ModeReg", &value), 5);
    EXPECT_EQ(features->NodeIntGet("ModeReg", &value), 0);
    EXPECT_EQ(features->IntGet("Nothing", &value), 5);
    EXPECT_EQ(features->IntGet(nullptr, &value), -7);
    // Access failures are refined by the feature's access mode.
    EXPECT_EQ(features->IntSet("Counter", 1), -6);
    // Both integers are switched off by Never, but Locked is merely unavailable and Missing not
    // implemented, so the same write gives two codes.
    EXPECT_EQ(features->IntSet("Locked", 1), -30);
    EXPECT_EQ(features->IntSet("Missing", 1), -17);
    EXPECT_EQ(features->CreateNodeMap(), 0); // ready, not created: a new map
    // The new map has no description yet, so creating once more answers 17 and a callback
    // registration 11. These lines stay last because the map the earlier checks used is gone.
    EXPECT_EQ(features->CreateNodeMap(), 17);
    EXPECT_EQ(features->CallbackAddRef("Width"), 11);
}

TEST_F(Features, PortTimeOutIsATimeOut)
{
    int64_t value = 42;
    // Counter is declared NoCache, so its read has to reach the port and meet the failure instead
    // of being answered from a cache.
    module.failWith = -1011;
    EXPECT_EQ(features->IntGet("Counter", &value), -12);
    EXPECT_EQ(value, 42) << "the output stays as it was";
    EXPECT_EQ(features->IntSet("Delay", 3), -12);
    module.failWith = 0;
    // The failure leaves no trace: once the port answers again, the same feature reads normally.
    EXPECT_EQ(features->IntGet("Counter", &value), 0);
}

TEST_F(Features, WriteReportsEachInvalidatedFeatureOnceAfterIt)
{
    // Only names that were registered are reported, so both are added before the write.
    ASSERT_EQ(features->CallbackAddRef("Offset"), 0);
    ASSERT_EQ(features->CallbackAddRef("Delay"), 0);
    ASSERT_EQ(features->IntSet("Width", 64), 0);
    // The names are compared without waiting, so the notifications must have arrived by the time
    // IntSet returns.
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"Offset", "Delay"}));
    recorder.names.clear();
    // Width still invalidates Delay, but with its only registration released the next write
    // reports Offset alone. A further release finds nothing to release and answers 5.
    ASSERT_EQ(features->CallbackRelease("Delay"), 0);
    ASSERT_EQ(features->IntSet("Width", 32), 0);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"Offset"}));
    EXPECT_EQ(features->CallbackRelease("Delay"), 5);
}

TEST_F(Features, ForEachFeatureStopsWhenTheVisitorSaysSo)
{
    int visited = 0;
    // The lambda captures nothing and gets its counter through the context pointer. Returning
    // false ends the walk after the first feature, which still counts as success.
    auto visitor = [](const LrxFeatureInfo*, void* context) {
        ++*static_cast<int*>(context);
        return false;
    };
    EXPECT_EQ(features->ForEachFeature(visitor, &visited, lrx::IFeatures::kVisitFull), 0);
    EXPECT_EQ(visited, 1);
    // A visit kind of 2 is refused with 12 as an invalid argument.
    EXPECT_EQ(features->ForEachFeature(visitor, &visited, 2), 12);
}

TEST_F(Features, ChunkAdapterKindsAndAttachCodes)
{
    const uint8_t buffer[16] = {};
    // Without an adapter, attaching answers 11. Creating kChunkNone succeeds but leaves that state
    // unchanged, as the typed attempt below shows.
    EXPECT_EQ(features->AttachChunkGeneric(buffer, sizeof(buffer), nullptr, 0).code, 11);
    EXPECT_EQ(features->CreateChunkAdapter(lrx::IFeatures::kChunkNone, -1), 0);
    EXPECT_EQ(features->AttachChunkTyped(buffer, sizeof(buffer)).code, 11);
    EXPECT_EQ(features->CreateChunkAdapter(6, -1), 12);
    ASSERT_EQ(features->CreateChunkAdapter(lrx::IFeatures::kChunkGeneric, 100), 0);
    // A generic adapter refuses the typed call with -10 and hands out no attachment; the generic
    // call on the same buffer then succeeds.
    lrx::IFeatures::AttachResult typed = features->AttachChunkTyped(buffer, sizeof(buffer));
    EXPECT_EQ(typed.code, -10);
    EXPECT_FALSE(typed.attachment);
    lrx::IFeatures::AttachResult attached = features->AttachChunkGeneric(buffer, sizeof(buffer), nullptr, 0);
    EXPECT_EQ(attached.code, 0);
    EXPECT_TRUE(attached.attachment);
}

TEST_F(Features, EventAdapterOnlyBeforeRealize)
{
    // The fixture has already realized the features, which is too late for an event adapter, and
    // without one there is nothing to take event data.
    EXPECT_EQ(features->CreateEventAdapter(lrx::IFeatures::kEventGeneric), 11);
    EXPECT_EQ(features->SetEventData("9001", "", 0), 11);
}

TEST_F(LoadedFeatures, GenericEventAdapterRefusesEventsWithoutId)
{
    EXPECT_EQ(features->CreateEventAdapter(7), 12);
    ASSERT_EQ(features->CreateEventAdapter(lrx::IFeatures::kEventGeneric), 0);
    const uint8_t data[4] = {};
    // The generic adapter cannot find an id in the data itself, so a null id is refused. The
    // refusal does not prevent the later Realize.
    EXPECT_EQ(features->SetEventData(nullptr, data, sizeof(data)), 4);
    ASSERT_EQ(features->Realize(), 0);
}

TEST_F(LoadedFeatures, EveryTransportKindMakesItsAdapters)
{
    using F = lrx::IFeatures;
    // Each creation replaces the adapter before it, which is allowed as long as the features are
    // not realized.
    for (const uint32_t kind : {F::kEventGeneric, F::kEventCL, F::kEvent1394, F::kEventGEV, F::kEventU3V})
        EXPECT_EQ(features->CreateEventAdapter(kind), 0) << kind;
    // An IEEE 1394 message is at least its id quadlet.
    ASSERT_EQ(features->CreateEventAdapter(F::kEvent1394), 0);
    const uint8_t quadlet[4] = {0, 0, 0x90, 0x01};
    EXPECT_EQ(features->SetEventData(nullptr, quadlet, sizeof(quadlet)), 0);
    EXPECT_NE(features->SetEventData(nullptr, quadlet, 3), 0);
    for (const uint32_t kind : {F::kChunkGenDC, F::kChunkGeneric, F::kChunkDcam, F::kChunkGEV, F::kChunkU3V})
        EXPECT_EQ(features->CreateChunkAdapter(kind, -1), 0) << kind;
    // The loop ended with the U3V kind, so the Dcam adapter is made again for the check below.
    // Four zero bytes hold no valid trailer and must give neither success nor an attachment.
    ASSERT_EQ(features->CreateChunkAdapter(F::kChunkDcam, -1), 0);
    const uint8_t noTrailer[4] = {};
    lrx::IFeatures::AttachResult refused = features->AttachChunkTyped(noTrailer, sizeof(noTrailer));
    EXPECT_NE(refused.code, 0);
    EXPECT_FALSE(refused.attachment);
}

TEST(FeaturesLoading, DescriptionWithoutRootDoesNotRealize)
{
    llk::cAutoreleasePool pool;
    tModule module;
    // Replaced before loading, which is why this test builds its own module instead of using the
    // fixture.
    module.description = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="M" VendorName="T" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Port Name="TestPort"/>
  <Integer Name="Value"><Value>1</Value></Integer>
</RegisterDescription>)";
    lrx::cPseudoPort* port = nullptr;
    ASSERT_EQ(lrx::cPseudoPort::Create(1, &module, false, &port), 0);
    std::unique_ptr<lrx::IFeatures> features;
    lrx::FeaturesFactory::Instance().Create(&features);
    ASSERT_EQ(features->CreateNodeMap(), 0);
    // The missing Root category does not disturb loading; it shows only at Realize, which answers
    // 7. A second load in between is refused with 17.
    ASSERT_EQ(features->LoadDescription("TestPort", port), 0);
    EXPECT_EQ(features->LoadDescription("TestPort", port), 17);
    EXPECT_EQ(features->Realize(), 7);
    features.reset();
    port->Release();
}

} // namespace
