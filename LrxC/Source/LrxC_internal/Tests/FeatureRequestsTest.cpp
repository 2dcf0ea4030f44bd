// Feature requests (id 5) served by a module actor over a pseudo port: the tags with their
// records, set requests held back by a blocking callback run, the settings tags keeping a throw
// for the sender, and requests sent from a chunk access callback served on the spot.
#include "FeatureRequests.h"

#include "ActorFeatureData.h"
#include "ActorTestSupport.h"
#include "DescribedRegisters.h"
#include "PseudoPortActor.h"
#include "RequestIds.h"
#include "llk/AutoreleasePool.h"
#include "llk/Function.h"

#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lrx::test {
namespace {

using namespace Request;

// Root lists nine features. Zero, TriggerValue and Hidden2 are nodes outside that tree, so the
// tests can tell a feature name from a bare node name. Numbers in the tests come from here: Width
// starts at 640 with range 16 to 4096 in steps of 16, and Mode starts at 1, its entry On. Changing
// a value or adding a pFeature means changing the expected results too.
const char* const kDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Module" VendorName="Test" SchemaMajorVersion="1" SchemaMinorVersion="1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Mode</pFeature><pFeature>Label</pFeature>
    <pFeature>Flag</pFeature><pFeature>Trigger</pFeature><pFeature>Blob</pFeature><pFeature>Selector</pFeature>
    <pFeature>Binning</pFeature>
  </Category>
  <Port Name="TLPort"/>
  <Integer Name="Width"><Value>640</Value><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
  <Float Name="Gain"><Value>1.5</Value><Min>0</Min><Max>24</Max></Float>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Hidden"><pIsAvailable>Zero</pIsAvailable><Value>2</Value></EnumEntry>
    <Value>1</Value>
  </Enumeration>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <StringReg Name="Label">
    <Address>0x0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>TLPort</pPort>
  </StringReg>
  <Boolean Name="Flag"><Value>1</Value></Boolean>
  <Command Name="Trigger"><pValue>TriggerValue</pValue><CommandValue>1</CommandValue></Command>
  <Integer Name="TriggerValue"><Value>0</Value></Integer>
  <Register Name="Blob">
    <Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>TLPort</pPort>
  </Register>
  <Integer Name="Selector"><pSelected>Width</pSelected><Value>0</Value></Integer>
  <Integer Name="Hidden2"><Value>7</Value></Integer>
  <Integer Name="Binning"><Value>2</Value><Min>1</Min><Max>4</Max><ValidValueSet>1;2;4;8</ValidValueSet></Integer>
</RegisterDescription>
)";

// Label "cam" at 0, the raw register at 8.
std::vector<uint8_t> Registers()
{
    // Sixteen bytes: Label takes 0 to 7, Blob takes 8 to 11 with the bytes 1, 2, 3, 4, and no node
    // maps the last four.
    return {'c', 'a', 'm', 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
}

// googletest builds a new fixture for each test, so a Width written by one test is back at 640 in
// the next.
class FeatureRequests : public PseudoPortActorTest
{
protected:
    // The base is constructed before the member, so it is handed the address of an object that
    // does not exist yet. Its constructor may keep the pointer but must not use what it points to.
    FeatureRequests() : PseudoPortActorTest(&registers) {}

    tDescribedRegisters registers{kDescription, Registers()};
};

// The records are set up first, then a table sends them in order to one actor. The rows are not
// independent: a get placed after a set expects the new value, and several records write to the
// same local.
TEST_F(FeatureRequests, EachTagWithItsRecord)
{
    // Shared by the integer gets and the increment records, so its value is only meaningful right
    // after the row that wrote it.
    int64_t i = 0, iMin = 0, iMax = 0;
    // The bounds start at -1, outside Gain's range, so a maximum of 24 can only come from the
    // call.
    double d = 0, dMin = -1, dMax = -1;
    const char* entry = nullptr;
    const char* entries[4] = {};
    char text[8] = {};
    LrxBool flag = 0, done = 0;
    uint8_t raw[4] = {};
    LrxFeatureInfo infos[2] = {};
    LrxFeatureEnumEntry entryRecord = {};
    const int64_t newWidth = 320;
    const double newGain = 2.5;
    const LrxBool off = 0;

    // With no output array and capacity 0 this asks for the count alone, and that succeeds with 0.
    FeatureListData all{nullptr, nullptr, 0, 0};
    // Room for two of nine: the answer is 18, yet the count still tells the full nine and the two
    // slots are filled.
    FeatureListData shortList{nullptr, infos, 2, 0};
    FeatureListData selected{"Selector", infos, 2, 0};
    FeatureInfoData info{"Gain", infos};
    FeatureRangeData intRange{"Width", LrxFeatureDataInt, &iMin, &iMax, nullptr, 0};
    // Both bounds are null, so there is nothing to fetch and the name is not looked up.
    FeatureRangeData noBounds{"Nothing", LrxFeatureDataFloat, nullptr, nullptr, nullptr, 0};
    FeatureRangeData floatRange{"Gain", LrxFeatureDataFloat, &dMin, &dMax, nullptr, 0};
    FeatureRangeData enumRange{"Mode", LrxFeatureDataEnum, nullptr, nullptr, entries, 4};
    FeatureRangeData badRange{"Width", LrxFeatureDataString, &iMin, &iMax, nullptr, 0};
    FeatureAccessData access{"Width", false, false};
    FeatureGetData intGet{"Width", LrxFeatureDataInt, &i, 0};
    FeatureGetData noOutput{"Width", LrxFeatureDataInt, nullptr, 0};
    FeatureGetData wrongType{"Width", LrxFeatureDataFloat, &d, 0};
    FeatureGetData floatGet{"Gain", LrxFeatureDataFloat, &d, 0};
    FeatureGetData enumGet{"Mode", LrxFeatureDataEnum, &entry, 0};
    // A null buffer asks for the size needed: "cam" plus its terminator gives 4.
    FeatureGetData stringSize{"Label", LrxFeatureDataString, nullptr, 0};
    FeatureGetData stringGet{"Label", LrxFeatureDataString, text, sizeof text};
    FeatureGetData boolGet{"Flag", LrxFeatureDataBool, &flag, 0};
    FeatureGetData commandDone{"Trigger", LrxFeatureDataCommand, &done, 0};
    FeatureGetData rawGet{"Blob", LrxFeatureDataRaw, raw, sizeof raw};
    // Type codes 0 and 8 get the same -10 as a real type that does not fit the feature.
    FeatureGetData typeZero{"Width", 0, &i, 0};
    FeatureGetData typeEight{"Width", 8, &i, 0};
    FeatureSetData intSet{"Width", LrxFeatureDataInt, &newWidth, 0, false};
    FeatureSetData floatSet{"Gain", LrxFeatureDataFloat, &newGain, 0, false};
    // An enumeration is set by passing the entry name itself, whereas the get takes the address of
    // a pointer that receives the name.
    FeatureSetData enumSet{"Mode", LrxFeatureDataEnum, "Off", 0, false};
    FeatureSetData boolSet{"Flag", LrxFeatureDataBool, &off, 0, false};
    FeatureSetData commandRun{"Trigger", LrxFeatureDataCommand, nullptr, 0, false};
    // Hidden2 is not in the category tree. With the last field true the set reaches it as a node
    // and answers 0; with false, as in notAFeature, the same name and value answer 5. Gain with
    // true answers 8, although the plain float set works.
    FeatureSetData nodeSet{"Hidden2", LrxFeatureDataInt, &newWidth, 0, true};
    FeatureSetData nodeFloat{"Gain", LrxFeatureDataFloat, &newGain, 0, true};
    FeatureSetData notAFeature{"Hidden2", LrxFeatureDataInt, &newWidth, 0, false};
    EnumEntryData entryGet{"Mode", "On", &entryRecord};
    EnumConvertData asInt{EnumConvertData::kAsInt, "Mode", "On", 0, nullptr, false};
    EnumConvertData asString{EnumConvertData::kAsString, "Mode", nullptr, 0, nullptr, false};
    // Starts as true so that the expected false must have been written by the call. Hidden takes
    // its availability from Zero, whose value is 0.
    EnumConvertData available{EnumConvertData::kIsAvailable, "Mode", "Hidden", 0, nullptr, true};
    EnumConvertData badMode{3, "Mode", "On", 0, nullptr, false};
    // The longest text is 7, the eight bytes of the register less one for the terminator. This
    // differs from stringSize, which measures the current text.
    FeatureLengthData maxLength{"Label", LrxFeatureDataString, 0};
    FeatureLengthData rawLength{"Blob", LrxFeatureDataRaw, 0};
    FeatureLengthData typeMismatch{"Blob", LrxFeatureDataInt, 0};
    FeatureIncrementData intIncrement{"Width", LrxFeatureDataInt, &i, false};
    FeatureIncrementData badIncrement{"Width", LrxFeatureDataEnum, &i, false};
    // Width has a range and a step but no ValidValueSet, hence -21 and not an empty list.
    ValidValueSetData noList{"Width", nullptr, 0};
    // Binning's values are the list 1, 2, 4, 8 within its range 1 to 4.
    FeatureIncrementData listIncrement{"Binning", LrxFeatureDataInt, &i, false};
    int64_t values[4] = {};
    ValidValueSetData listCount{"Binning", nullptr, 0};
    ValidValueSetData listValues{"Binning", values, 4};
    // Three elements but a stated capacity of 2: the last one keeps its -1 if the call respects
    // the capacity.
    int64_t few[3] = {-1, -1, -1};
    ValidValueSetData shortValues{"Binning", few, 2};

    struct
    {
        uint32_t tag;
        void* record;
        int32_t result;
        // Captures the locals by reference and runs after the request, so it sees what the call
        // wrote. Null means that only the result code is checked.
        std::function<void()> check;
    } const cases[] = {
        {kFeatureListTag, &all, 0, [&] { EXPECT_EQ(all.count, 9u); }},
        {kFeatureListTag, &shortList, 18,
         [&] {
             EXPECT_EQ(shortList.count, 9u);
             EXPECT_NE(infos[1].name, nullptr);
         }},
        {kFeatureListTag, &selected, 0,
         [&] {
             EXPECT_EQ(selected.count, 1u);
             // The same array was filled by the short list before; slot 0 now holds the one
             // feature that Selector selects.
             EXPECT_STREQ(infos[0].name, "Width");
         }},
        {kFeatureInfoTag, &info, 0, [&] { EXPECT_EQ(infos[0].dataType, LrxFeatureDataFloat); }},
        {kFeatureRangeTag, &intRange, 0,
         [&] {
             EXPECT_EQ(iMin, 16);
             EXPECT_EQ(iMax, 4096);
         }},
        {kFeatureRangeTag, &noBounds, 0, nullptr}, // no call: even an unknown name answers 0
        {kFeatureRangeTag, &floatRange, 0, [&] { EXPECT_EQ(dMax, 24.0); }},
        {kFeatureRangeTag, &enumRange, 0,
         [&] {
             // Hidden is counted although it is not available, so the range lists 3 entries, not
             // 2.
             EXPECT_EQ(enumRange.count, 3u);
             EXPECT_STREQ(entries[1], "On");
         }},
        {kFeatureRangeTag, &badRange, -10, nullptr},
        {kFeatureAccessTag, &access, 0, [&] { EXPECT_TRUE(access.readable && access.writeable); }},
        {kFeatureGetTag, &intGet, 0, [&] { EXPECT_EQ(i, 640); }},
        {kFeatureGetTag, &noOutput, -7, nullptr},
        {kFeatureGetTag, &wrongType, -10, nullptr},
        {kFeatureGetTag, &floatGet, 0, [&] { EXPECT_EQ(d, 1.5); }},
        {kFeatureGetTag, &enumGet, 0, [&] { EXPECT_STREQ(entry, "On"); }},
        {kFeatureGetTag, &stringSize, 0, [&] { EXPECT_EQ(stringSize.size, 4u); }},
        {kFeatureGetTag, &stringGet, 0, [&] { EXPECT_STREQ(text, "cam"); }},
        {kFeatureGetTag, &boolGet, 0, [&] { EXPECT_EQ(flag, 1); }},
        {kFeatureGetTag, &commandDone, 0, [&] { EXPECT_EQ(done, 1); }},
        {kFeatureGetTag, &rawGet, 0, [&] { EXPECT_EQ(raw[3], 4); }},
        {kFeatureGetTag, &typeZero, -10, nullptr},
        {kFeatureGetTag, &typeEight, -10, nullptr},
        {kFeatureSetTag, &intSet, 0, nullptr},
        {kFeatureGetTag, &intGet, 0, [&] { EXPECT_EQ(i, 320); }},
        {kFeatureSetTag, &floatSet, 0, nullptr},
        {kFeatureSetTag, &enumSet, 0, nullptr},
        {kFeatureGetTag, &enumGet, 0, [&] { EXPECT_STREQ(entry, "Off"); }},
        {kFeatureSetTag, &boolSet, 0, nullptr},
        {kFeatureSetTag, &commandRun, 0, nullptr},
        {kFeatureSetTag, &nodeSet, 0, nullptr},
        {kFeatureSetTag, &nodeFloat, 8, nullptr},
        {kFeatureSetTag, &notAFeature, 5, nullptr},
        {kEnumEntryTag, &entryGet, 0, [&] { EXPECT_EQ(entryRecord.intValue, 1); }},
        {kEnumConvertTag, &asInt, 0, [&] { EXPECT_EQ(asInt.intValue, 1); }},
        {kEnumConvertTag, &asString, 0, [&] { EXPECT_STREQ(asString.textOut, "Off"); }},
        {kEnumConvertTag, &available, 0, [&] { EXPECT_FALSE(available.available); }},
        {kEnumConvertTag, &badMode, 11, nullptr},
        {kFeatureLengthTag, &maxLength, 0, [&] { EXPECT_EQ(maxLength.length, 7u); }},
        {kFeatureLengthTag, &rawLength, 0, [&] { EXPECT_EQ(rawLength.length, 4u); }},
        {kFeatureLengthTag, &typeMismatch, -10, nullptr},
        {kFeatureIncrementTag, &intIncrement, 0,
         [&] {
             EXPECT_EQ(i, 16);
             EXPECT_TRUE(intIncrement.hasIncrement);
         }},
        {kFeatureIncrementTag, &badIncrement, -10, nullptr},
        {kValidValueSetTag, &noList, -21, nullptr},
        // A list of values has no increment to tell.
        {kFeatureIncrementTag, &listIncrement, -30, nullptr},
        {kValidValueSetTag, &listCount, 0, [&] { EXPECT_EQ(listCount.count, 3u); }},
        {kValidValueSetTag, &listValues, 0,
         [&] {
             // The maximum of 4 drops the 8 from the list, leaving 1, 2, 4; the fourth slot keeps
             // its initial 0.
             EXPECT_EQ(listValues.count, 3u);
             EXPECT_EQ(std::vector<int64_t>(values, values + 4), (std::vector<int64_t>{1, 2, 4, 0}));
         }},
        {kValidValueSetTag, &shortValues, 18,
         [&] {
             EXPECT_EQ(shortValues.count, 3u);
             EXPECT_EQ(std::vector<int64_t>(few, few + 3), (std::vector<int64_t>{1, 2, -1}));
         }},
        {kValidValueSetTag, nullptr, 7, nullptr},
        {kSettingsSaveTag, nullptr, 7, nullptr},
        {kSettingsLoadTag + 1, &all, 11, nullptr}, // unknown tag
    };
    // Expectations here do not stop the loop, so a failed set can make later rows fail as well;
    // the trace names the tag and record of each.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " record " << c.record);
        EXPECT_EQ(proxy->SendFeatureRequest(c.tag, c.record), c.result);
        if (c.check)
            c.check();
    }
}

TEST_F(FeatureRequests, SetWaitsForTheBlockingRunWhileGetsGoOn)
{
    // The actor is blocked on this function before the set is sent; in the other order the set
    // could be served at once and nothing would be held back.
    llk::cFunction* run = llk::cFunction::NewEmpty(false);
    actor->Block(run);
    const int64_t width = 48;
    FeatureSetData set{"Width", LrxFeatureDataInt, &width, 0, false};
    // Sent from a second thread because the call returns only once the set is answered. The task
    // uses set and width by address; answer is declared after them, so its destructor, which waits
    // for the task, runs before they are gone.
    auto answer = std::async(std::launch::async, [&] {
        llk::cAutoreleasePool threadPool;
        return proxy->SendFeatureRequest(kFeatureSetTag, &set);
    });
    int64_t value = 0;
    FeatureGetData get{"Width", LrxFeatureDataInt, &value, 0};
    // The get is served while the set waits, and still sees the old value.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(proxy->SendFeatureRequest(kFeatureGetTag, &get), 0);
        EXPECT_EQ(value, 640);
    }
    // A zero wait only polls. With launch::async the status cannot be deferred, so timeout means
    // the set is still unanswered.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Running the function the actor is blocked on is what lets the set through.
    ASSERT_EQ(host->scheduler->Post(actor, {0, kFunctionActivity, 0}, run, 0), llk::kOK);
    // Checked before get(), which would otherwise wait without limit if the set were never
    // released.
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(proxy->SendFeatureRequest(kFeatureGetTag, &get), 0);
    EXPECT_EQ(value, 48);
}

TEST_F(FeatureRequests, SettingsTagsKeepAThrowForTheSender)
{
    FeatureSettingsData save;
    pActor* servedBy = nullptr;
    // The body ends in a throw, so the return type must be spelled out; it would be deduced as
    // void.
    save.run = [&](pActor& served, IFeatures& features) -> int32_t {
        servedBy = &served;
        features.IntSet("Width", 64);
        throw std::runtime_error("serializer failed");
    };
    // The throw does not leave this call, and the code is 0 all the same. A sender that looks only
    // at the code misses the failure, so RethrowKept has to follow.
    const int32_t result = proxy->SendFeatureRequest(kSettingsSaveTag, &save);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(servedBy, actor);
    EXPECT_THROW(RethrowKept(result, save), std::runtime_error);
    // The write made before the throw stands, and the features still serve requests.
    int64_t value = 0;
    FeatureGetData get{"Width", LrxFeatureDataInt, &value, 0};
    EXPECT_EQ(proxy->SendFeatureRequest(kFeatureGetTag, &get), 0);
    EXPECT_EQ(value, 64);

    FeatureSettingsData load;
    // Without a throw, the callback's own code comes back unchanged, and a negative code alone
    // makes RethrowKept throw nothing.
    load.run = [](pActor&, IFeatures&) { return -11; };
    EXPECT_EQ(proxy->SendFeatureRequest(kSettingsLoadTag, &load), -11);
    EXPECT_NO_THROW(RethrowKept(-11, load));
}

TEST_F(FeatureRequests, ChunkCallbackRequestsToTheirOwnActorAreServedOnTheSpot)
{
    // Carries code and value from the worker to the test thread. A promise can be set only once,
    // so a second wake would throw std::future_error from set_value.
    std::promise<std::pair<int32_t, int64_t>> seen;
    actor->onWake = [&] {
        // As a chunk access callback runs on the actor's worker.
        pActor::ChunkCallbackScope scope(actor, nullptr);
        int64_t value = 0;
        FeatureGetData get{"Width", LrxFeatureDataInt, &value, 0};
        // Queued, this would wait for the run that is waiting for it.
        const int32_t code = proxy->SendFeatureRequest(kFeatureGetTag, &get);
        seen.set_value({code, value});
    };
    // Wakes the actor, which runs onWake on its worker; the locals it captures must live until
    // then.
    ASSERT_EQ(host->scheduler->Post(actor, {5, kQueueActivity, 0}, nullptr, 0), llk::kOK);
    auto answer = seen.get_future();
    // The time limit turns a request stuck behind its own run into a failed test instead of a
    // hang.
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::make_pair(int32_t(0), int64_t(640)));
    // The value is set while the worker's scope is still open, so this may run before that scope
    // ends. Null is certain only if the mark belongs to the worker's thread and not to the whole
    // process.
    EXPECT_EQ(pActor::ChunkCallbackActor(), nullptr);
}

} // namespace
} // namespace lrx::test
