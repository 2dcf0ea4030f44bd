// The firmware package model: presence rules, validation order and versions.
#include "FirmwareTestContainers.h"

#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"

#include <gtest/gtest.h>

using namespace KPX::FirmwareTools::FirmwarePackage;
using KPX::FirmwareTools::Testing::FailureOf;
using KPX::Tools::Version;

namespace {

// One byte is enough because the tests here need only a non-null pointer: the FirmwareFile
// constructor refuses a null one with "No data passed."
boost::shared_ptr<KPX::FileContainer::Data> SomeData()
{
    return KPX::FileContainer::Data::New("x", 1);
}

} // namespace

// Hexadecimal needs a first component of 7 or more and a third component. 7.0.26 gives "7.0.1a",
// while 6.0.26 stays decimal and 7.26 keeps its second component decimal. The row with the largest
// 64-bit value comes out as ".f", so the first component must be compared unsigned: as a signed
// number it would be -1 and print "15".
TEST(FirmwareVersionToString, WritesTheThirdComponentInHexadecimalAboveSix)
{
    struct Case
    {
        std::vector<std::uint64_t> components;
        const char* text;
    };
    const Case cases[] = {
        {{7, 0, 26}, "7.0.1a"},
        {{6, 0, 26}, "6.0.26"},
        {{7, 26}, "7.26"},
        {{8, 1, 255, 3}, "8.1.ff.3"},
        {{7, 1, 10}, "7.1.a"},
        {{10, 0, 0}, "10.0.0"},
        {{7, 1, 0x10000000000ull}, "7.1.10000000000"},
        {{18446744073709551615ull, 0, 15}, "18446744073709551615.0.f"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareVersionToString(Version(c.components.data(), c.components.size())), c.text) << c.text;
}

TEST(FirmwareSet, ConstructorChecksItsFieldsInOrder)
{
    struct Case
    {
        const char* name;
        const char* interfaceName;
        Version version;
        const char* description;
        const char* failure;
    };
    // The first three rows carry a second fault in a later field, so the message proves which
    // check runs first. The second row, for example, has an empty interface and an invalid default
    // Version, and the interface must be the one reported.
    const Case cases[] = {
        {"", "U3V", Version(1), "", "Invalid name passed."},
        {"A", "", Version(), "d", "Invalid interface passed."},
        {"A", "U3V", Version(), "", "Invalid version passed."},
        {"A", "U3V", Version(1), "", "Invalid description passed."},
        {"A", "U3V", Version(1), "d", "(no exception)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { FirmwareSet(c.name, c.interfaceName, c.version, c.description); }), c.failure);
}

TEST(FirmwareFile, ConstructorChecksNameBeforeData)
{
    // Both arguments are faulty here, so the expected message fixes the order; the next check
    // passes a good name to reach the data check.
    EXPECT_EQ(FailureOf([] { FirmwareFile("", boost::shared_ptr<KPX::FileContainer::Data>()); }),
              "Invalid name passed.");
    EXPECT_EQ(FailureOf([] { FirmwareFile("F", boost::shared_ptr<KPX::FileContainer::Data>()); }), "No data passed.");
}

TEST(FirmwareFile, OptionalFieldsFollowThePresenceRules)
{
    FirmwareFile file("F", SomeData());
    EXPECT_FALSE(file.HasType());
    // An absent type reads as an empty string, unlike the release ID, timestamp and description
    // below, whose getters throw when nothing is set.
    EXPECT_EQ(file.GetType(), "");
    EXPECT_EQ(FailureOf([&] { file.GetReleaseID(); }), "No release ID available.");
    // Zero is a real release ID. Presence therefore has to be kept apart from the value, and only
    // ResetReleaseID takes it away.
    file.SetReleaseID(0);
    EXPECT_TRUE(file.HasReleaseID());
    EXPECT_EQ(file.GetReleaseID(), 0u);
    file.ResetReleaseID();
    EXPECT_FALSE(file.HasReleaseID());
    EXPECT_EQ(FailureOf([&] { file.SetType(""); }), "Invalid type passed.");
    EXPECT_EQ(FailureOf([&] { file.GetCreationTimestamp(); }), "No creation timestamp available.");
    EXPECT_EQ(FailureOf([&] { file.GetDescription(); }), "No description available.");
}

TEST(FirmwarePackage, FailedSetterKeepsTheOldVersion)
{
    FirmwarePackage package;
    package.SetVersion(Version(1, 2));
    // A default Version is invalid, and the setter has to check it before assigning, or 1.2 would
    // be lost.
    EXPECT_EQ(FailureOf([&] { package.SetVersion(Version()); }), "Version is invalid.");
    EXPECT_EQ(package.GetVersion(), Version(1, 2));
    package.ResetVersion();
    EXPECT_FALSE(package.HasVersion());
    EXPECT_EQ(FailureOf([&] { package.GetVersion(); }), "No version available.");
    EXPECT_EQ(FailureOf([&] { package.SetDescription(""); }), "Invalid description passed.");
    EXPECT_FALSE(package.HasDescription());
}

TEST(FirmwareSet, EngineeringBuildOfAnyFileMarksTheSet)
{
    FirmwareSet set("A", "U3V", Version(1), "d");
    // The list may hold null pointers; IsEngineeringBuild must step over this one.
    set.GetFiles().push_back(boost::shared_ptr<FirmwareFile>());
    set.GetFiles().push_back(boost::shared_ptr<FirmwareFile>(new FirmwareFile("F1", SomeData())));
    EXPECT_FALSE(set.IsEngineeringBuild());
    const boost::shared_ptr<FirmwareFile> second(new FirmwareFile("F2", SomeData()));
    second->SetEngineeringBuild(true);
    set.GetFiles().push_back(second);
    // GetEngineeringBuild reports the set's own flag alone, while IsEngineeringBuild also looks
    // through the files at the time of the call, so a file added later changes its answer.
    EXPECT_FALSE(set.GetEngineeringBuild());
    EXPECT_TRUE(set.IsEngineeringBuild());
}

TEST(Compatibility, MatchesTheWholeIdCaseSensitively)
{
    const Compatibility compatibility(boost::regex("M1|M2", boost::regex::extended));
    // The checks run on the copy, so copying has to carry the expression over and keep the name
    // absent.
    const Compatibility copy(compatibility);
    EXPECT_TRUE(boost::regex_match("M1", copy.GetExpression()));
    EXPECT_TRUE(boost::regex_match("M2", copy.GetExpression()));
    // "M10" begins with "M1", but regex_match needs the expression to cover the whole text.
    EXPECT_FALSE(boost::regex_match("M10", copy.GetExpression()));
    EXPECT_FALSE(boost::regex_match("m1", copy.GetExpression()));
    EXPECT_FALSE(copy.HasName());
    EXPECT_EQ(FailureOf([&] { copy.GetName(); }), "No name available.");
}
