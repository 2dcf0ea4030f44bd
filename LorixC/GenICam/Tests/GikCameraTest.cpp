// Whole descriptions: a camera-like description of a few hundred nodes in which every feature
// reads and the writable ones take their value back, and the test producer's camera.
#include "GikBoolNode.h"
#include "GikEnumNode.h"
#include "GikNodeMapTest.h"
#include "GikRegister.h"

#include <cstring>
#include <set>
#include <string>
#include <llk/ObjectList.h>
#include <llk/ObjectMap.h>
#include <llk/String.h>

namespace gik::test {
namespace {

// Adds one generic pass over all features, so the tests can cover a whole description without
// listing its nodes. Failures in it are non-fatal and carry the feature's name, so one bad feature
// does not hide the others.
class CameraTest : public NodeMapTest
{
protected:
    // Reads every feature; writes back what the writable ones read. Returns the features seen.
    // The features named as without data (an event port's, before any event) answer no value.
    uint32_t ExerciseEveryFeature(const std::set<std::string>& withoutData = {})
    {
        llk::cObjectList* features = mRuntime->GetFeatures();
        for (uint32_t i = 0; i < features->Count(); ++i) {
            auto* node = static_cast<pNode*>(features->ObjectAt(i));
            const std::string name = node->NameText();
            Settle();
            // A feature listed here must fail to read: a kOK from it is a test failure, so the
            // list cannot quietly go stale.
            if (withoutData.count(name) != 0) {
                cValue* value = nullptr;
                EXPECT_NE(node->GetValue(mRuntime, &value, nullptr), kOK) << name;
                continue;
            }
            // Commands are executed and not read and written back. Only the call to IsDone is
            // checked, not the value of done.
            if (auto* command = dynamic_cast<cCommandNode*>(node)) {
                bool done = false;
                EXPECT_EQ(command->Execute(mRuntime), kOK) << name;
                EXPECT_EQ(command->IsDone(mRuntime, &done), kOK) << name;
                continue;
            }
            // Memory nodes are handled as raw bytes; the write puts back the 16 bytes just read,
            // so the contents stay as they were.
            if (auto* memory = dynamic_cast<cMemoryNode*>(node)) {
                uint8_t bytes[16] = {};
                EXPECT_EQ(memory->Read(mRuntime, sizeof bytes, bytes, nullptr), kOK) << name;
                EXPECT_EQ(memory->Write(mRuntime, sizeof bytes, bytes, nullptr), kOK) << name;
                continue;
            }
            EXPECT_TRUE(node->IsReadable(mRuntime)) << name;
            cValue* value = nullptr;
            EXPECT_EQ(node->GetValue(mRuntime, &value, nullptr), kOK) << name;
            // Read-only features end here, after their reading has been checked.
            if (value == nullptr || !node->IsWritable(mRuntime))
                continue;
            // The value handed out may be the node's own; write back a copy.
            cValue* copy = value->Copy();
            if (copy == nullptr) {
                ADD_FAILURE() << name;
                continue;
            }
            // Hands the copy's reference to the autorelease mechanism, so no exit from the loop
            // body has to release it.
            copy->Autorelease();
            EXPECT_EQ(node->SetValue(mRuntime, copy, nullptr), kOK) << name;
            Settle();
            cValue* again = nullptr;
            EXPECT_EQ(node->GetValue(mRuntime, &again, nullptr), kOK) << name;
            // The null test comes first because the second reading may have failed. Equal numbers
            // are accepted even where Equals says the two values differ.
            EXPECT_TRUE(again != nullptr &&
                        (cValue::Equals(again, copy) || again->GetFloat() == copy->GetFloat()))
                << name;
        }
        // Counts the whole list, including commands, memory nodes and features without data.
        return features->Count();
    }
};

TEST_F(CameraTest, EveryFeatureOfALargeDescriptionReadsAndWritesBack)
{
    ASSERT_EQ(LoadFile("Camera.xml"), kOK);
    // The lower bounds matter because the loop over the features would also pass on an empty list.
    EXPECT_GT(mRuntime->GetNodes()->Count(), 300u);
    EXPECT_GT(ExerciseEveryFeature(), 150u);
    EXPECT_EQ(mRuntime->FindNode("Ignored", false), nullptr);
    EXPECT_NE(mRuntime->FindNode("NestedValue", true), nullptr);
}

TEST_F(CameraTest, SelectorsAddressTheirSelectedRegisters)
{
    ASSERT_EQ(LoadFile("Camera.xml"), kOK);
    // Two nodes depend on the selector, and the loop below writes Gain once under each of its four
    // entries.
    llk::cObjectList* selected = Node("GainSelector")->GetSelected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Count(), 2u);
    for (const char* entry : {"All", "Red", "Green", "Blue"}) {
        Settle();
        ASSERT_EQ(Set("GainSelector", cValue::NewFromText(entry, false)), kOK) << entry;
        Settle();
        ASSERT_EQ(Set("Gain", cValue::NewFloat(12.5)), kOK) << entry;
    }
    Settle();
    ASSERT_EQ(Set("GainSelector", cValue::NewFromText("Red", false)), kOK);
    Settle();
    // A Gain of 12.5 is held as 125 in GainRaw, ten raw steps to one unit. The 48.1 tried
    // afterwards is refused by the range check.
    EXPECT_EQ(GetInt("GainRaw"), 125);
    EXPECT_EQ(GetFloat("Gain"), 12.5);
    EXPECT_EQ(Set("Gain", cValue::NewFloat(48.1)), kOutOfRange);

    // Formulas over formulas.
    Settle();
    ASSERT_EQ(SetInt("Width", 640), kOK);
    ASSERT_EQ(SetInt("Height", 480), kOK);
    ASSERT_EQ(Set("PixelFormat", cValue::NewFromText("Mono16", false)), kOK);
    Settle();
    EXPECT_EQ(GetInt("PixelSize"), 16);
    // Mono16 takes 16 bits, or 2 bytes, per pixel, so 640 by 480 pixels need 614400 bytes. The
    // result depends on all three features written above.
    EXPECT_EQ(GetInt("PayloadSizeFormula"), 640 * 480 * 2);
    // Locked parameters refuse writes.
    ASSERT_EQ(SetInt("TLParamsLocked", 1), kOK);
    Settle();
    // The same feature accepted 640 before the lock was set, so the refusal comes from the lock
    // and not from the value.
    EXPECT_EQ(SetInt("Width", 320), kNotAccessible);
}

// The registers are filled before the description is loaded, so no node can have cached older
// contents. The expectations at the end then compare features with the numbers and text poked
// here.
TEST_F(CameraTest, TestProducerCameraReadsEveryFeature)
{
    // The registers as the test producer's camera holds them.
    mPort->Poke(0x0000, {'L', 'o', 'r', 'i', 'x', 'T', 'e', 's', 't'});
    mPort->Poke(0x0020, {'T', 'e', 's', 't', 'C', 'a', 'm', 'e', 'r', 'a'});
    mPort->Poke(0x0040, {'0', '0', '0', '1'});
    mPort->PokeU32(0x0100, 640);
    mPort->PokeU32(0x0104, 480);
    mPort->PokeU32(0x0108, 0x01080001);
    mPort->PokeU32(0x010C, 640 * 480);
    const double exposure = 10000.0;
    uint8_t bytes[8];
    // The double is stored in the byte order of the machine running the test, unlike the registers
    // filled through PokeU32, which take a number.
    std::memcpy(bytes, &exposure, sizeof bytes);
    mPort->Poke(0x0200, std::vector<uint8_t>(bytes, bytes + 8));

    const std::string path = std::string(TESTPRODUCER_DESCRIPTIONS) + "/TestCamera.xml";
    // Passing true makes Load take a path and not the description text itself. The port is added
    // after loading and before Finalize.
    ASSERT_EQ(mRuntime->Load(path.c_str(), true, nullptr, false), kOK);
    ASSERT_EQ(mRuntime->AddPort("Device", mPort), kOK);
    ASSERT_EQ(mRuntime->Finalize(), kOK);
    // The two event features are expected to fail, as no event has arrived to give them data.
    EXPECT_GT(ExerciseEveryFeature({"EventTestStampHigh", "EventTestStampLow"}), 10u);
    EXPECT_EQ(GetText("DeviceModelName"), "TestCamera");
    EXPECT_EQ(GetInt("Width"), 640);
    EXPECT_EQ(GetFloat("ExposureTime"), exposure);
    const char* name = nullptr;
    // The cast is unchecked, so PixelFormat has to be an enumeration node in this description.
    auto* format = static_cast<cEnumNode*>(Node("PixelFormat"));
    // Translates the value read from the node back into its entry name, which checks the
    // enumeration as well as the register.
    ASSERT_EQ(format->GetEntryName(mRuntime, Get("PixelFormat"), &name), kOK);
    EXPECT_STREQ(name, "Mono8");
    EXPECT_STREQ(Node("Width")->GetCategoryPath()->Text(), "/ImageFormatControl");
}

} // namespace
} // namespace gik::test
