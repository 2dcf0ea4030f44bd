// FeatureManager over a simulated camera: lookup with alternatives, ranges
// snapped to increments, clamped writes with read-back, and the defaults for
// missing features and failed calls.
#include "FeatureManager.h"
#include "TabTestSupport.h"

#include <gtest/gtest.h>

namespace {

using TabTest::SimulatedCamera;
using TabTest::SimulatedSystem;
using KPX::LrxAPI::Simulator::Access;

// Gives each test its own simulated camera and a manager over its features. The features differ in
// type, increment and access, so that each test can pick the one that leads to the case it checks.
class FeatureManagerTest : public TabTest::SimulatedCameraTest
{
protected:
    void SetUp() override
    {
        auto camera = SimulatedSystem::MakeCamera("FM-1");
        // 1023 is off the grid of 4 that starts at 0; the highest value on it is 255 * 4 = 1020.
        camera->AddInteger("Width", 640, 0, 1023, 4);
        camera->AddInteger("Offset", 8, 0, 100, 1);
        // A negative step makes the grid of its magnitude.
        camera->AddInteger("Stepped", 0, 0, 102, -5);
        camera->AddFloat("Gain", 1.0, 0.0, 10.0, 0.1, "AnalogControl");
        // A step of 0.0 means no increment, for which the range test expects 0.01.
        camera->AddFloat("Gamma", 1.0, 0.0, 10.0, 0.0);
        camera->AddBoolean("ReverseX", false);
        camera->AddFloat("BalanceRatio", 2.5, 0.0, 8.0, 0.0);
        camera->AddEnumeration("PixelFormat", {{"Mono8", 1, true}, {"Mono10", 2, false}, {"Mono12", 3, true}},
                               "Mono8");
        camera->AddString("DeviceUserID", "bench");
        camera->AddCommand("AcquisitionStart");
        camera->AddFloat("Locked", 3.0, 0.0, 10.0, 0.0);
        // Readable but not writable.
        camera->SetAccess("Locked", true, false);
        ASSERT_NO_FATAL_FAILURE(Start(camera));
        m_Manager.reset(new FeatureManager(m_Features));
    }

    std::unique_ptr<FeatureManager> m_Manager;
};

// The grid starts at the minimum, not at zero: from 2 in steps of 3, the value 9 lands on 2 + 2 *
// 3 = 8. Snapping goes downwards and does not clamp, so -3 with minimum 0 and step 4 gives -4. In
// floating point 0.3 / 0.1 falls just short of 3, and plain rounding down would give 0.2.
TEST(SnapToIncrement, LandsOnTheGridAtOrBelowTheValue)
{
    struct Case
    {
        double minimum, value, increment, expected;
    } cases[] = {
        {0, 1022.9, 4, 1020},  {0, 0.3, 0.1, 0.3},  // a quotient a hair below 3 counts as 3
        {0, 1023, 4, 1020},    {2, 9, 3, 8},        {0, 5.7, -1, 5.7},  // unreadable increment: unchanged
        {0, 3.7, 0, 3.7},      {0, -3, 4, -4},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(FeatureManager::SnapToIncrement(c.minimum, c.value, c.increment), c.expected)
            << c.minimum << " " << c.value << " " << c.increment;
}

TEST_F(FeatureManagerTest, LookupIsExactAndTriesAlternativesInOrder)
{
    EXPECT_FALSE(m_Manager->FeatureExists("width"));
    EXPECT_TRUE(m_Manager->FeatureExists("Width"));
    // The first name does not exist, so the value comes from the second.
    EXPECT_DOUBLE_EQ(m_Manager->GetValue("BalanceRatioAbs", "BalanceRatio"), 2.5);
    // A second alternative is tried only after a given first one.
    EXPECT_FALSE(m_Manager->FeatureExists("Nothing", "", "Width"));
    // An empty second name ends the search in the check above; a given but unknown one lets it go
    // on to "Width".
    EXPECT_TRUE(m_Manager->FeatureExists("Nothing", "Neither", "Width"));
    EXPECT_EQ(m_Manager->GetFirstExistingName({"Nothing", "Gain", "Width"}), "Gain");
    EXPECT_EQ(FeatureManager::GetFirstFeatureName(m_Features, {"Nothing"}), "");
    EXPECT_EQ(m_Manager->GetDisplayName(QStringList{"Nothing", "Neither"}), "");
    EXPECT_EQ(m_Manager->GetDisplayName(QStringList{"Nothing", "Gain"}), "Gain");
    EXPECT_EQ(m_Manager->GetCategory("Gain"), "AnalogControl");
    EXPECT_EQ(m_Manager->GetCategory("Nothing"), "");
}

// "Stepped" shows both corrections: its step -5 is reported as 5, and its maximum 102 is pulled
// down to 100. An enumeration has no numeric range and answers -1 for all four numbers.
TEST_F(FeatureManagerTest, RangesPullTheMaximumOntoTheIncrementGrid)
{
    struct Case
    {
        const char* name;
        double value, minimum, maximum, increment;
    } cases[] = {
        {"Width", 640, 0, 1020, 4},
        {"Stepped", 0, 0, 100, 5},
        {"Gain", 1.0, 0, 10, 0.1},
        {"Gamma", 1.0, 0, 10, 0.01},  // float without increment
        {"PixelFormat", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so an output that was left untouched is noticed.
        double minimum = 99, maximum = 99, increment = 99;
        bool writable = true;
        EXPECT_DOUBLE_EQ(m_Manager->GetRange(c.name, writable, minimum, maximum, increment), c.value) << c.name;
        EXPECT_DOUBLE_EQ(minimum, c.minimum) << c.name;
        EXPECT_DOUBLE_EQ(maximum, c.maximum) << c.name;
        EXPECT_DOUBLE_EQ(increment, c.increment) << c.name;
        // The conversion to std::string compares the characters; two plain pointers would be
        // compared by address.
        EXPECT_EQ(writable, std::string(c.name) != "PixelFormat") << c.name;
    }
    double minimum = 99, maximum = 99;
    // A missing feature leaves the outputs as they were, unlike the enumeration above, whose
    // outputs are set to -1. Callers must therefore initialise them.
    EXPECT_DOUBLE_EQ(FeatureManager::GetRange(m_Features, "Nothing", minimum, maximum), -1);
    EXPECT_DOUBLE_EQ(minimum, 99);
    EXPECT_DOUBLE_EQ(maximum, 99);
}

// The upper limit is the maximum on the grid, so 5000 becomes 1020 for "Width" and not 1023. For
// the boolean, 0.5 becomes true and -1 becomes false: the value is neither truncated first nor
// tested for being nonzero.
TEST_F(FeatureManagerTest, WritesAreSnappedClampedAndReadBack)
{
    struct Case
    {
        const char* name;
        double given, written;
        const char* journal;
    } cases[] = {
        {"Width", 1022.9, 1020, "Width=1020"}, {"Width", 5000, 1020, "Width=1020"},
        {"Width", -3, 0, "Width=0"},           {"Stepped", 17, 15, "Stepped=15"},
        {"Stepped", 200, 100, "Stepped=100"},  {"Gain", 0.3, 0.3, "Gain=0.3"},
        {"Gamma", 3.7, 3.7, "Gamma=3.7"},      {"Gamma", 12, 10, "Gamma=10"},
        {"Gamma", -5, 0, "Gamma=0"},             {"ReverseX", 0.5, 1, "ReverseX=true"},
        {"ReverseX", -1, 0, "ReverseX=false"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the single entry expected below is this case's write.
        m_Simulated->ClearJournal();
        EXPECT_DOUBLE_EQ(m_Manager->SetValue(c.name, c.given), c.written) << c.name << " " << c.given;
        // Fatal on a mismatch, because the next line reads the first entry.
        ASSERT_EQ(m_Simulated->Journal().size(), 1u) << c.name;
        EXPECT_EQ(m_Simulated->Journal()[0], c.journal);
    }
}

TEST_F(FeatureManagerTest, AnIntegerWithoutReadableIncrementIsTruncated)
{
    // The write reads the range first and the increment second.
    m_Simulated->InjectFailure("Offset", Access::Read, LrxErrorTimeout, 1, 1);
    m_Simulated->ClearJournal();
    // Without an increment there is no grid to snap to; 5.7 is cut to 5, not rounded to 6.
    m_Manager->SetValue("Offset", 5.7);
    EXPECT_EQ(m_Simulated->Journal(), std::vector<std::string>{"Offset=5"});
}

TEST_F(FeatureManagerTest, WhatIsNotWrittenComesBackAsTheCameraHoldsIt)
{
    m_Simulated->ClearJournal();
    EXPECT_DOUBLE_EQ(m_Manager->SetValue("Locked", 7), 3.0);             // read-only: current value
    EXPECT_DOUBLE_EQ(m_Manager->SetValue("PixelFormat", 7), 7);          // not numeric: given value
    EXPECT_DOUBLE_EQ(m_Manager->SetValue("Nothing", "Neither", 7), 7);   // missing: given value
    EXPECT_EQ(m_Manager->SetStringValue("Nothing", "Mono8"), "Mono8");
    // No call so far has reached the camera as a write. The refused write comes after this check
    // because it does try one.
    EXPECT_TRUE(m_Simulated->Journal().empty());

    m_Simulated->InjectFailure("Gain", Access::Write, LrxErrorInvalidValue);
    EXPECT_DOUBLE_EQ(m_Manager->SetValue("Gain", 5), 1.0);  // refused: read back
}

TEST_F(FeatureManagerTest, MissingFeaturesAndFailedReadsGiveTheDefaults)
{
    EXPECT_FALSE(m_Manager->IsWritable("Nothing"));
    EXPECT_FALSE(m_Manager->IsFloat("Width"));
    EXPECT_TRUE(FeatureManager::GetDataType(m_Features, "Gain"));
    // -1 also stands for failure, so a caller cannot tell it from a feature that really holds -1.
    EXPECT_DOUBLE_EQ(m_Manager->GetValue("Nothing"), -1);
    EXPECT_DOUBLE_EQ(m_Manager->GetIncrement("Nothing"), -1);
    EXPECT_DOUBLE_EQ(m_Manager->GetIncrement("Width"), 4);
    // A missing feature gives an empty text that is not null, while the writable variant below
    // answers null for a read-only feature. Code that tests isNull() depends on this difference.
    const QString missing = m_Manager->GetStringValue("Nothing");
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(m_Manager->GetWritableStringValue("Locked").isNull());
    EXPECT_EQ(FeatureManager::GetStringValueIfWritable(m_Features, "DeviceUserID"), "bench");
    EXPECT_TRUE(m_Manager->GetEnumEntries("Nothing").isEmpty());

    m_Simulated->InjectFailure("Gain", Access::Read, LrxErrorTimeout, 0, -1);
    EXPECT_DOUBLE_EQ(m_Manager->GetValue("Gain"), -1);
    m_Simulated->InjectFailure("ReverseX", Access::Read, LrxErrorTimeout, 0, -1);
    // A boolean that cannot be read counts as 0, that is false, and not as -1 like the float
    // above.
    EXPECT_DOUBLE_EQ(m_Manager->GetValue("ReverseX"), 0);
}

TEST_F(FeatureManagerTest, EnumerationsListTheEntriesAvailableNowInTheCamerasOrder)
{
    // "Mono10" is marked as not available and is left out; the other two keep their order.
    EXPECT_EQ(m_Manager->GetEnumEntries("PixelFormat"), (QStringList{"Mono8", "Mono12"}));
    EXPECT_FALSE(m_Manager->IsValueAvailable("PixelFormat", "Mono10"));
    EXPECT_TRUE(m_Manager->IsValueAvailable("PixelFormat", "Mono12"));
}

TEST_F(FeatureManagerTest, ACommandReportsOnlyARefusal)
{
    // The result is true for a refusal, the reverse of a success flag. A missing command also
    // gives false, so false does not prove that anything ran.
    EXPECT_FALSE(m_Manager->RunCommand("AcquisitionStart"));
    EXPECT_FALSE(m_Manager->RunCommand("Nothing"));
    m_Simulated->InjectFailure("AcquisitionStart", Access::Command, LrxErrorTimeout);
    EXPECT_TRUE(m_Manager->RunCommand("AcquisitionStart"));
}

} // namespace
