// The shared description elements and their numbers.
#include "FirmwareTestContainers.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <llk/XmlParsing.h>
#include <tinyxml.h>

using KPX::FirmwareTools::FirmwareParser::FirmwareParserHelper;
using KPX::FirmwareTools::Testing::FailureOf;
using KPX::Tools::Version;

namespace {

// A document parsed as the readers parse descriptions.
struct Parsed
{
    // Parses inside the constructor, with the guard alive until it ends. A parse failure is
    // recorded with EXPECT because the fatal ASSERT macros return from the function and cannot be
    // used in a constructor; the test therefore goes on with whatever was parsed.
    explicit Parsed(const std::string& text)
    {
        llk::tXmlParseGuard guard;
        EXPECT_TRUE(llk::ParseXml(&document, text.c_str()));
        EXPECT_FALSE(document.Error());
    }
    // The element belongs to the document, so the pointer is good only as long as this object
    // lives.
    const TiXmlElement* get() const { return document.RootElement(); }
    TiXmlDocument document;
};

// The parent element P around the inner text.
Parsed Parent(const std::string& inner)
{
    return Parsed("<P>" + inner + "</P>");
}

// Stream printing leaves out indentation and line breaks, so the result can be compared with a
// one-line string. An element without children prints as "<P />".
std::string Printed(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

} // namespace

TEST(FirmwareParserHelper, ParseUInt32)
{
    struct Case
    {
        const char* text;
        // Signed and 64 bits wide, so that -1 lies outside the valid results 0 to 4294967295 and
        // can mark a failure.
        std::int64_t value; // -1: "Could not parse number."
    };
    // A minus sign wraps as in unsigned arithmetic: "-1" gives 2^32 - 1 = 4294967295. Too large a
    // number is refused and not wrapped, so "4294967296" fails. Leading zeros do not count towards
    // the size. The sign must come first, so "0x-1" fails, and blanks on either side are not
    // skipped.
    const Case cases[] = {
        {"0", 0}, {"26", 26}, {"0x1A", 26}, {"0X1a", 26}, {"+7", 7}, {"-1", 4294967295}, {"-0", 0},
        {"4294967295", 4294967295}, {"0xFFFFFFFF", 4294967295}, {"00000000000000000000012", 12},
        {"0x", -1}, {" 7", -1}, {"7 ", -1}, {"4294967296", -1}, {"0x100000000", -1}, {"", -1}, {"+", -1},
        {"-", -1}, {"1a", -1}, {"0x1G", -1}, {"--1", -1}, {"0x-1", -1}, {"99999999999999999999999", -1},
    };
    for (const Case& c : cases) {
        if (c.value < 0)
            EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::ParseUInt32(c.text); }), "Could not parse number.")
                << c.text;
        else
            EXPECT_EQ(FirmwareParserHelper::ParseUInt32(c.text), static_cast<std::uint32_t>(c.value)) << c.text;
    }
}

TEST(FirmwareParserHelper, GetVersion)
{
    struct Case
    {
        const char* xml;
        std::vector<std::uint64_t> components;
        const char* failure; // null: read
    };
    // The children may come in any order, and only the first Version element counts. A component
    // needs those before it: Subminor without Minor, or Minor without Major, is invalid. Unknown
    // children are passed over, so a Version holding only Other has no number at all.
    const Case cases[] = {
        {"<Version><Major>1</Major><Minor>2</Minor><Subminor>3</Subminor></Version>", {1, 2, 3}, nullptr},
        {"<Version><Subminor>3</Subminor><Major>0x1A</Major><Minor>2</Minor></Version>", {26, 2, 3}, nullptr},
        {"<Version><Major>4</Major></Version><Version><Major>5</Major></Version>", {4}, nullptr},
        {"<Version><Major>4</Major><Subminor/></Version>", {}, "Invalid version number found."},
        {"<Version><Minor>1</Minor></Version>", {}, "Invalid version number found."},
        {"<Version><Major> </Major></Version>", {}, "Could not get component version text."},
        {"<Version><Other>1</Other></Version>", {}, "No version number found."},
        {"<Version><Major>x</Major></Version>", {}, "Could not parse number."},
    };
    for (const Case& c : cases) {
        const Parsed parent = Parent(c.xml);
        // Starts at 9.9, a value in none of the cases, so that a write to it by a failing call
        // would show.
        Version version(9, 9);
        if (c.failure != nullptr) {
            EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::GetVersion(parent.get(), version); }), c.failure)
                << c.xml;
            EXPECT_EQ(version, Version(9, 9));
        } else {
            EXPECT_TRUE(FirmwareParserHelper::GetVersion(parent.get(), version)) << c.xml;
            // Comparing the component lists checks their length too: a lone Major of 4 must come
            // back as one component, not filled up with zeros.
            EXPECT_EQ(version.GetComponents(0), c.components) << c.xml;
        }
    }
    const Parsed empty = Parent("<Other/>");
    Version untouched(9, 9);
    // A missing Version element is no error: the result is false and the argument keeps its value.
    // A null parent, in contrast, throws.
    EXPECT_FALSE(FirmwareParserHelper::GetVersion(empty.get(), untouched));
    EXPECT_EQ(untouched, Version(9, 9));
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::GetVersion(nullptr, untouched); }), "No xml element passed.");
}

TEST(FirmwareParserHelper, WritersRefuseWhatTheReadersCannotRead)
{
    TiXmlElement parent("P");
    // Two components write two elements; no Subminor with a zero is added, so the version reads
    // back with the same length.
    FirmwareParserHelper::SetVersion(&parent, Version(1, 2));
    EXPECT_EQ(Printed(parent), "<P><Version><Major>1</Major><Minor>2</Minor></Version></P>");

    // One parent serves all the refused calls, so the final check can show that none of them left
    // a partial element behind.
    TiXmlElement refused("P");
    // The elements are Major, Minor and Subminor, so a fourth component has no place to go and is
    // refused instead of dropped.
    const std::uint64_t four[] = {1, 2, 3, 4};
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetVersion(&refused, Version(four, 4)); }),
              "Invalid version number found.");
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetVersion(&refused, Version(1, 0x100000000ull)); }),
              "Invalid version number found.");
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetReleaseID(&refused, 5000000000ull); }),
              "Invalid release ID passed.");
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetDescription(&refused, ""); }), "Invalid description passed.");
    // Blanks alone would be condensed by the parser, and the reader would then find no description
    // text, so they are refused like an empty string.
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetDescription(&refused, "  "); }),
              "Invalid description passed.");
    // A default ptime is not_a_date_time, which stands for no point in time.
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::SetCreationTimestamp(&refused, boost::posix_time::ptime()); }),
              "Invalid creation timestamp passed.");
    EXPECT_EQ(Printed(refused), "<P />");
}

TEST(FirmwareParserHelper, ElementsReadBackWhatWasWritten)
{
    TiXmlDocument document;
    TiXmlElement* parent = new TiXmlElement("P");
    // LinkEndChild hands the element over to the document, which deletes it; the pointer must not
    // be deleted here.
    document.LinkEndChild(parent);
    // The fraction of 250 microseconds shows that writing does not round to whole seconds.
    const auto stamp = boost::posix_time::time_from_string("2014-03-05 13:07:00.000250");
    FirmwareParserHelper::SetReleaseID(parent, 4294967295u);
    FirmwareParserHelper::SetDescription(parent, "Line one\nline two & <three>");
    FirmwareParserHelper::SetEngineeringBuild(parent, true);
    FirmwareParserHelper::SetCreationTimestamp(parent, stamp);
    TiXmlPrinter printer;
    document.Accept(&printer);

    const Parsed read(printer.CStr());
    std::uint64_t releaseID = 0;
    std::string description;
    bool engineeringBuild = false;
    boost::posix_time::ptime timestamp;
    // Fatal checks, since a getter returning false would leave its variable at the starting value
    // and make the comparisons below misleading.
    ASSERT_TRUE(FirmwareParserHelper::GetReleaseID(read.get(), releaseID));
    ASSERT_TRUE(FirmwareParserHelper::GetDescription(read.get(), description));
    ASSERT_TRUE(FirmwareParserHelper::GetEngineeringBuild(read.get(), engineeringBuild));
    ASSERT_TRUE(FirmwareParserHelper::GetCreationTimestamp(read.get(), timestamp));
    EXPECT_EQ(releaseID, 4294967295u);
    EXPECT_EQ(description, "Line one\nline two & <three>");
    EXPECT_TRUE(engineeringBuild);
    EXPECT_EQ(timestamp, stamp);
    // The month is written as an English short name, and the fraction with all six digits.
    EXPECT_NE(std::string(printer.CStr()).find("2014-Mar-05 13:07:00.000250"), std::string::npos);
}

TEST(FirmwareParserHelper, EngineeringBuildDescriptionAndTimestampTexts)
{
    struct Case
    {
        const char* xml;
        const char* result; // "true", "false" or the message
    };
    const Case cases[] = {
        {"<EngineeringBuild>  TRUE </EngineeringBuild>", "true"},
        {"<EngineeringBuild>true</EngineeringBuild>", "true"},
        // The parser condenses blanks around a text, but not inside a CDATA section.
        {"<EngineeringBuild><![CDATA[ True\t]]></EngineeringBuild>", "true"},
        {"<EngineeringBuild>FALSE</EngineeringBuild>", "false"},
        {"<EngineeringBuild>yes</EngineeringBuild>", "Invalid engineering build text found."},
        {"<EngineeringBuild> </EngineeringBuild>", "Could not get engineering build text."},
    };
    for (const Case& c : cases) {
        const Parsed parent = Parent(c.xml);
        bool value = false;
        const std::string failure = FailureOf([&] { FirmwareParserHelper::GetEngineeringBuild(parent.get(), value); });
        // Folds both outcomes into one string: the message if the call threw, otherwise the value
        // read. A returned false for a missing element would look like "false", but every case
        // here has the element.
        EXPECT_EQ(failure == "(no exception)" ? (value ? "true" : "false") : failure, c.result) << c.xml;
    }

    std::string description;
    // The temporary document lives until the end of the full expression, so the element pointer
    // stays valid during the call.
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::GetDescription(Parent("<Description>  </Description>").get(),
                                                                  description); }),
              "Could not get description text.");
    // An empty text node, which only a CDATA section makes.
    EXPECT_EQ(FailureOf([&] {
                  FirmwareParserHelper::GetDescription(
                      Parent("<Description><![CDATA[]]></Description>").get(), description);
              }),
              "Invalid description text found.");
    std::uint64_t releaseID = 7;
    // An element that is present but empty is an error; only a missing one counts as no release
    // ID.
    EXPECT_EQ(FailureOf([&] { FirmwareParserHelper::GetReleaseID(Parent("<ReleaseID/>").get(), releaseID); }),
              "Could not get release ID text.");

    boost::posix_time::ptime first;
    boost::posix_time::ptime second;
    FirmwareParserHelper::GetCreationTimestamp(
        Parent("<CreationTimestamp>2014-Mar-05 13:07:00</CreationTimestamp>").get(), first);
    FirmwareParserHelper::GetCreationTimestamp(Parent("<CreationTimestamp>2014/3/5 13:07:00</CreationTimestamp>").get(),
                                               second);
    // The reader accepts more spellings than the writer produces: a month name or a number, with
    // dashes or slashes, and a day of one digit.
    EXPECT_EQ(first, second);
    // The date library's own exceptions pass through.
    EXPECT_EQ(FailureOf([&] {
                  // February has no 30th day, so the date library throws. FailureOf reports such
                  // exceptions only as "(other exception)", without their message.
                  FirmwareParserHelper::GetCreationTimestamp(
                      Parent("<CreationTimestamp>2014-02-30 10:00:00</CreationTimestamp>").get(), first);
              }),
              "(other exception)");
    EXPECT_EQ(FailureOf([&] {
                  // A date without a time of day is refused, too, and not taken as midnight.
                  FirmwareParserHelper::GetCreationTimestamp(
                      Parent("<CreationTimestamp>2014-02-03</CreationTimestamp>").get(), first);
              }),
              "(other exception)");
}
