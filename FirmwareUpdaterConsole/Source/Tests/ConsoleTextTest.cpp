/*
 * Checks the exact text ConsoleHandler writes for steps, results and failures, and the strings
 * HelperFunctions returns for borders, firmware types, set names and versions. Handler output is
 * read back through CaptureOutput, which keeps standard output and standard error apart. The
 * helper cases compare return values directly, with sets made from a TestSet plan by BuildSet.
 */
#include "CaptureOutput.h"
#include "ConsoleHandler.h"
#include "HelperFunctions.h"

#include "KPX/System/Exception.h"

#include "FirmwareTestContainers.h"

#include <gtest/gtest.h>

namespace {

using KPX::FirmwareTools::Testing::BuildSet;
using KPX::FirmwareTools::Testing::TestSet;

TEST(ConsoleHandlerTest, WritesStepsResultsAndFailureBlocks)
{
    ConsoleHandler console;
    CaptureOutput capture;
    console.ShowFunctionMessage("Open device");
    console.ShowFunctionResult(-1);
    // Five results follow this message but the expected text has three words after it, so a code
    // without a word adds neither text nor a line break.
    console.ShowInfoMessage("");
    console.ShowFunctionResult(2);   // no word, the line stays open
    console.ShowFunctionResult(-3);
    console.ShowFunctionResult(1);
    console.ShowFunctionResult(-2);
    console.ShowFunctionResult(0);
    console.ShowFailureMessage("line one\nline two");
    EXPECT_EQ(capture.Out(), "--> Open device...Fail\n    ...Valid\nInvalid\nSuccess\n");
    EXPECT_EQ(capture.Err(), "\n*** Error...line one\nline two...\n\n\n");
}

TEST(HelperFunctionsTest, BordersAndTypeNames)
{
    HelperFunctions helper;
    EXPECT_EQ(helper.GetBorder(), std::string(78, '-'));
    EXPECT_EQ(helper.GetBorderBold(), std::string(78, '='));
    // Code 3 has UNKNOWN as its own name, and 5 and -1, just outside the range 0 to 4, fall back
    // to the same word instead of failing.
    const std::pair<int, const char*> types[] = {{0, "UPDATE"}, {1, "DOWNGRADE"}, {2, "CURRENT"}, {3, "UNKNOWN"},
                                                 {4, "CHANGE"}, {5, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& type : types) {
        EXPECT_EQ(helper.FirmwareTypeToString(type.first), type.second) << type.first;
    }
}

TEST(HelperFunctionsTest, SetNames)
{
    HelperFunctions helper;
    // The name comes from the directory part, less a leading "FirmwareSet":
    // "FirmwareSetA/FirmwareSet.xml" gives "A", while "3" has no such prefix and stays whole.
    const std::pair<const char*, const char*> names[] = {
        {"3/FirmwareSet.xml", "3"}, {"FirmwareSetA/FirmwareSet.xml", "A"}, {"FirmwareSet2/FirmwareSet.xml", "2"}};
    for (const auto& name : names) {
        TestSet plan;
        plan.name = name.first;
        EXPECT_EQ(helper.FirmwareSetNameToString(BuildSet(plan)), name.second) << name.first;
    }
}

struct VersionCase
{
    KPX::Tools::Version version;
    // No ID and an ID of 0 are different cases: for an engineering build, 0 gives "2.0.1 (ENG)" as
    // version text, while no ID gives a bare "6.1.26".
    std::optional<std::uint64_t> releaseID;
    bool engineering;
    const char* versionText;
    const char* setText;  // after the name and a blank
};

TEST(HelperFunctionsTest, VersionTextsWithReleaseMarks)
{
    // With ID 12 the last number 26 reads as hexadecimal 1a, without an ID it stays decimal. The
    // two expected texts differ in one row, where the set text adds "(ENG)" without a blank.
    const VersionCase cases[] = {
        {KPX::Tools::Version(7, 1, 26), 12u, false, "7.1.1a (OEM ID 12)", "7.1.1a (OEM ID 12)"},
        {KPX::Tools::Version(7, 1, 26), 12u, true, "7.1.1a (OEM ID 12, ENG)", "7.1.1a (OEM ID 12, ENG)"},
        {KPX::Tools::Version(6, 1, 26), std::nullopt, false, "6.1.26", "6.1.26"},
        {KPX::Tools::Version(6, 1, 26), std::nullopt, true, "6.1.26", "6.1.26(ENG)"},
        {KPX::Tools::Version(2, 0, 1), 0u, true, "2.0.1 (ENG)", "2.0.1 (ENG)"},
        {KPX::Tools::Version(2, 0, 1), 0u, false, "2.0.1", "2.0.1"},
    };
    HelperFunctions helper;
    for (const VersionCase& c : cases) {
        TestSet plan;
        plan.name = "S/FirmwareSet.xml";
        plan.version = c.version;
        plan.releaseID = c.releaseID;
        plan.engineeringBuild = c.engineering;
        const auto set = BuildSet(plan);
        EXPECT_EQ(helper.FirmwareVersionToString(set), c.versionText);
        EXPECT_EQ(helper.FirmwareSetToString(set), std::string("S/FirmwareSet.xml ") + c.setText);
    }
    // Caught by hand because the message is compared as well as the type.
    try {
        helper.FirmwareSetToString(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet>());
        FAIL() << "an empty set was accepted";
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid firmware set given! Check container");
    }
}

} // namespace
