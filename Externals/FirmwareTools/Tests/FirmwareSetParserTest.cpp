// The set reader over small hand-written descriptions, and the hex texts.
#include "FirmwareTestContainers.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"
#include "KPX/System/Exception.h"

#include <gtest/gtest.h>

#include <map>

using namespace KPX::FileContainer;
using namespace KPX::FirmwareTools::FirmwarePackage;
using KPX::FirmwareTools::FirmwareParser::FirmwareSetParser;
using KPX::FirmwareTools::Testing::FailureOf;

namespace {

// Feeds hand-written firmware set descriptions to the set parser and compares the outcome with an
// expected error text or expected field values. SetXml assembles a description, ArchiveWith stores
// it as Set.xml in an in-memory archive beside two small images, and Read parses it out of that
// archive. Refusals pass through FailureOf, which turns the outcome into a text: the library's own
// message, "(no exception)" or "(other exception)". The tests share no state, since each builds
// its archives anew. The later tests push on limits: the largest accepted description, randomly
// damaged texts and texts cut short at each position.
const char kFormat[] = R"(VersionMajor="1" VersionMinor="0" VersionSubminor="0")";

// A valid description, with sections replaced or (empty text) left out.
std::string SetXml(const std::map<std::string, std::string>& changes = {}, const std::string& format = kFormat)
{
    // The array, not the map, sets the order of the elements in the text. An empty default marks
    // an element that a valid description may go without. A name in the changes that matches none
    // of these is ignored without notice, so a misspelled one leaves the description valid.
    const std::pair<const char*, const char*> sections[] = {
        {"Interface", "<Interface>U3V</Interface>"},
        {"Version", "<Version><Major>1</Major><Minor>2</Minor></Version>"},
        {"Description", "<Description>Set one</Description>"},
        {"ReleaseID", ""},
        {"EngineeringBuild", ""},
        {"Compatibilities", "<Compatibilities><Compatibility Name=\"Models\">M1|M2</Compatibility></Compatibilities>"},
        {"Encryption", ""},
        {"CreationTimestamp", ""},
        {"ExpirationDate", ""},
        {"SerialNumbers", ""},
        {"Infos", ""},
        {"Files", "<Files><File><Name>A.bin</Name></File></Files>"},
    };
    std::string body;
    for (const auto& section : sections) {
        // Empty replacement text removes the element altogether, while a text such as
        // "<Interface/>" keeps it but without content. The parser has a different message for
        // each, so the tests need both forms.
        const auto change = changes.find(section.first);
        body += change == changes.end() ? section.second : change->second;
    }
    // The newline after the root's end tag is relied on: the size test inserts its padding just
    // before this last character, which puts it outside the root element.
    return "<?xml version=\"1.0\" ?>\n<FirmwareSet " + format + ">" + body + "</FirmwareSet>\n";
}

// Elements nested deeper than the kit's XML guard allows.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<FirmwareSet>";
    return text;
}

// Empty identifiers are not set at all, rather than set to empty text, so the parser meets a file
// that has none. A.bin and B.bin are the images that a description's file list can name; any other
// name, such as C.bin, is not found.
boost::shared_ptr<FileArchive> ArchiveWith(const std::string& description, const std::string& application = "",
                                           const std::string& contentType = "")
{
    const boost::shared_ptr<FileArchive> archive(new FileArchive());
    archive->AddFile(boost::shared_ptr<File>(new File("A.bin", "image A", 7)));
    archive->AddFile(boost::shared_ptr<File>(new File("B.bin", "image B", 7)));
    // Passing the pointer with the size keeps zero bytes inside the description, which the damage
    // test puts there. A plain C string would end at the first one.
    const boost::shared_ptr<File> file(new File("Set.xml", description.data(), description.size()));
    if (!application.empty())
        file->SetApplication(application);
    if (!contentType.empty())
        file->SetContentType(contentType);
    archive->AddFile(file);
    return archive;
}

// The name has to be the one ArchiveWith gives the description. Exceptions pass through to the
// caller, which is how the tests see a refusal.
boost::shared_ptr<FirmwareSet> Read(const boost::shared_ptr<FileArchive>& archive)
{
    return FirmwareSetParser().Read("Set.xml", archive);
}

} // namespace

TEST(FirmwareSetParser, RefusesFaultyDescriptions)
{
    struct Case
    {
        std::string xml;
        const char* failure;
    };
    // Most entries change one element of a valid description, so the message can be traced to that
    // change. Some values sit right at an edge: 4294967296 is 2^32, one more than an unsigned
    // 32-bit number holds, and 2015-02-29 does not exist because 2015 was no leap year. Format
    // 1.0.1 is refused although it differs from the accepted 1.0.0 in the last number only. "M(1"
    // is an expression with an unclosed group; like the bad dates it ends in an exception that is
    // not the library's own, hence "(other exception)".
    const Case cases[] = {
        {SetXml({}, R"(VersionMajor="1" VersionMinor="0")"), "Could not get subminor version of firmware set."},
        {SetXml({}, R"(VersionMinor="0" VersionSubminor="0")"), "Could not get major version of firmware set."},
        {SetXml({}, R"(VersionMajor="1" VersionMinor="0" VersionSubminor="1")"),
         "Parser is not compatible to the given firmware set."},
        {SetXml({}, R"(VersionMajor="1" VersionMinor="zero" VersionSubminor="0")"), "Could not parse number."},
        {"<Other/>", "Could not get XML document root element."},
        {"<FirmwareSet", "Could not parse package file."},
        {Nested(300), "Could not parse package file."},
        {SetXml({{"Interface", ""}}), "Could not read interface element."},
        {SetXml({{"Interface", "<Interface/>"}}), "Could not read interface text."},
        {SetXml({{"Version", ""}}), "No version found."},
        {SetXml({{"Description", ""}}), "No description found."},
        {SetXml({{"Compatibilities", ""}}), "No compatibilities found."},
        {SetXml({{"Compatibilities", "<Compatibilities/>"}}), "No compatibility entries found."},
        {SetXml({{"Compatibilities", "<Compatibilities><Compatibility/></Compatibilities>"}}),
         "Could not find compatibility text."},
        {SetXml({{"Compatibilities",
                  "<Compatibilities><Compatibility Name=\"\">M1</Compatibility></Compatibilities>"}}),
         "Invalid name passed."},
        {SetXml({{"Compatibilities", "<Compatibilities><Compatibility>M(1</Compatibility></Compatibilities>"}}),
         "(other exception)"},
        {SetXml({{"Encryption", "<Encryption><DerivedKey>00</DerivedKey></Encryption>"}}),
         "Could not get encryption salt element."},
        {SetXml({{"Encryption", "<Encryption><Salt/><DerivedKey>00</DerivedKey></Encryption>"}}),
         "Could not get encryption salt text."},
        {SetXml({{"Encryption", "<Encryption><Salt>0G</Salt><DerivedKey>00</DerivedKey></Encryption>"}}),
         "Invalid hex string found."},
        {SetXml({{"Encryption", "<Encryption><Salt>00</Salt></Encryption>"}}), "Could not get encryption derived key."},
        {SetXml({{"Encryption", "<Encryption><Salt>00</Salt><DerivedKey/></Encryption>"}}),
         "Could not get encryption derived key text."},
        {SetXml({{"ReleaseID", "<ReleaseID>4294967296</ReleaseID>"}}), "Could not parse number."},
        {SetXml({{"ExpirationDate", "<ExpirationDate/>"}}), "Could not get expiration date text."},
        {SetXml({{"ExpirationDate", "<ExpirationDate>2015-02-29</ExpirationDate>"}}), "(other exception)"},
        {SetXml({{"ExpirationDate", "<ExpirationDate>never</ExpirationDate>"}}), "(other exception)"},
        {SetXml({{"SerialNumbers", "<SerialNumbers/>"}}), "No serial number entries found."},
        {SetXml({{"SerialNumbers", "<SerialNumbers><SerialNumber/></SerialNumbers>"}}),
         "Could not get serial number text."},
        {SetXml({{"Infos", "<Infos/>"}}), "No info entries found."},
        {SetXml({{"Infos", "<Infos><Info>x</Info></Infos>"}}), "Could not get info name."},
        {SetXml({{"Infos", "<Infos><Info Name=\"Board\"/></Infos>"}}), "Could not get info text."},
        {SetXml({{"Infos", "<Infos><Info Name=\"\">x</Info></Infos>"}}), "Invalid name passed."},
        {SetXml({{"Files", ""}}), "Could not get files element."},
        {SetXml({{"Files", "<Files/>"}}), "No files found."},
        {SetXml({{"Files", "<Files><File><Type>Main</Type></File></Files>"}}), "Could not read file name element."},
        {SetXml({{"Files", "<Files><File><Name/></File></Files>"}}), "Could not read file name text."},
        {SetXml({{"Files", "<Files><File><Name>C.bin</Name></File></Files>"}}), "No file with the given name found."},
        {SetXml({{"Files", "<Files><File><Name>A.bin</Name><Type/></File></Files>"}}),
         "Could not read file type text."},
        {SetXml({{"Files", "<Files><File><Name>A.bin</Name><Version/></File></Files>"}}), "No version number found."},
    };
    // The description is printed with a failed check, as the message alone would not tell which
    // entry failed: several entries share one.
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { Read(ArchiveWith(c.xml)); }), c.failure) << c.xml;
}

TEST(FirmwareSetParser, ChecksApplicationAndContentTypeOnlyWhenPresent)
{
    // With neither identifier present the description is accepted, and so it is with both present
    // and right. The next two checks set one wrong identifier each, leaving the other out, so each
    // is shown to be checked without the other.
    EXPECT_EQ(FailureOf([] { Read(ArchiveWith(SetXml())); }), "(no exception)");
    EXPECT_EQ(FailureOf([] { Read(ArchiveWith(SetXml(), "FirmwareSet", "application/xml")); }), "(no exception)");
    EXPECT_EQ(FailureOf([] { Read(ArchiveWith(SetXml(), "FirmwareFile")); }),
              "File is no firmware set. Bad application identifier.");
    EXPECT_EQ(FailureOf([] { Read(ArchiveWith(SetXml(), "", "text/plain")); }),
              "File is no firmware set. Bad content type identifier.");
    EXPECT_EQ(FailureOf([] { FirmwareSetParser().Read("Set.xml", boost::shared_ptr<FileContainer>()); }),
              "No file container passed.");
    // Here the description itself is looked up under a name the archive lacks. The message is the
    // same as for a file entry that names a missing image.
    EXPECT_EQ(FailureOf([] { FirmwareSetParser().Read("Missing.xml", ArchiveWith(SetXml())); }),
              "No file with the given name found.");
}

TEST(FirmwareSetParser, ReadsEveryField)
{
    // Each optional element is filled in, with values that also exercise the conversions: a
    // hexadecimal release ID, a salt in lower case with blanks around it, and a version with
    // nothing but a major number. A.bin is listed twice on purpose, first with a version and a
    // type and then with its name only.
    const auto archive = ArchiveWith(SetXml(
        {{"ReleaseID", "<ReleaseID>0x10</ReleaseID>"},
         {"EngineeringBuild", "<EngineeringBuild>true</EngineeringBuild>"},
         {"Encryption", "<Encryption><Salt> ab01 </Salt><DerivedKey>00FF</DerivedKey></Encryption>"},
         {"CreationTimestamp", "<CreationTimestamp>2014-Mar-05 13:07:00</CreationTimestamp>"},
         {"ExpirationDate", "<ExpirationDate>2015-Dec-31</ExpirationDate>"},
         {"SerialNumbers", "<SerialNumbers><SerialNumber>1[0-9]+</SerialNumber><SerialNumber>X</SerialNumber>"
                           "</SerialNumbers>"},
         {"Infos", "<Infos><Info Name=\"Board\">rev B</Info></Infos>"},
         {"Files", "<Files><File><Name>A.bin</Name><Version><Major>3</Major></Version><Type>Main</Type></File>"
                   "<File><Name>A.bin</Name></File><File><Name>B.bin</Name></File></Files>"}}));
    const auto set = Read(archive);
    EXPECT_EQ(set->GetName(), "Set.xml");
    EXPECT_EQ(set->GetInterface(), "U3V");
    EXPECT_EQ(set->GetVersion(), KPX::Tools::Version(1, 2));
    EXPECT_EQ(set->GetDescription(), "Set one");
    // The text "0x10" is read as hexadecimal: 1 * 16 + 0 = 16. Read as decimal it would be 10 or
    // an error.
    EXPECT_EQ(set->GetReleaseID(), 16u);
    EXPECT_TRUE(set->GetEngineeringBuild());
    // The count is asserted, not just expected, because the next line indexes the first entry and
    // must not run on an empty list. The same holds for the infos and the files below.
    ASSERT_EQ(set->GetCompatibilities().size(), 1u);
    EXPECT_EQ(set->GetCompatibilities()[0].GetName(), "Models");
    // The blanks around " ab01 " are dropped and each pair of digits makes one byte: "ab" gives
    // 0xAB and "01" gives 0x01.
    EXPECT_EQ(set->GetEncryption().GetSalt(), (std::vector<unsigned char>{0xAB, 0x01}));
    EXPECT_EQ(set->GetEncryption().GetDerivedKey(), (std::vector<unsigned char>{0x00, 0xFF}));
    EXPECT_EQ(set->GetExpirationDate(), boost::gregorian::date(2015, 12, 31));
    EXPECT_EQ(set->GetSerialNumberExpressions().size(), 2u);
    ASSERT_EQ(set->GetInfos().size(), 1u);
    EXPECT_EQ(set->GetInfos()[0].GetValue(), "rev B");
    ASSERT_EQ(set->GetFiles().size(), 3u);
    // A file version with just <Major>3</Major> is complete; the numbers left out compare equal to
    // those of Version(3).
    EXPECT_EQ(set->GetFiles()[0]->GetVersion(), KPX::Tools::Version(3));
    EXPECT_EQ(set->GetFiles()[0]->GetType(), "Main");
    // The second entry names the same image but has no version element. The version belongs to the
    // entry, so it does not carry over from the first.
    EXPECT_FALSE(set->GetFiles()[1]->HasVersion());
    // Two entries naming one file share its data block with the container.
    EXPECT_EQ(set->GetFiles()[0]->GetData(), set->GetFiles()[1]->GetData());
    EXPECT_EQ(set->GetFiles()[0]->GetData(), archive->GetFile("A.bin")->GetData());
}

TEST(FirmwareSetParser, HexTexts)
{
    // Blanks at both ends are allowed and the digits may be in lower case.
    EXPECT_EQ(FirmwareSetParser::FromHex("  ab01 "), (std::vector<unsigned char>{0xAB, 0x01}));
    // An empty text is a valid text of no bytes, not an error. A description with an empty salt
    // element is still refused, but with a message of its own about the missing text.
    EXPECT_EQ(FirmwareSetParser::FromHex(""), std::vector<unsigned char>());
    // Three digits leave the last byte half given. The odd length is refused rather than padded
    // with a zero.
    EXPECT_EQ(FailureOf([] { FirmwareSetParser::FromHex("ab0"); }), "Invalid hex string found.");
    EXPECT_EQ(FailureOf([] { FirmwareSetParser::FromHex("aG"); }), "Invalid hex string found.");
    // Output is in upper case, so "ab01" read and written again comes back as "AB01": the bytes
    // survive a round trip, the spelling need not.
    EXPECT_EQ(FirmwareSetParser::ToHex({0xAB, 0x01}), "AB01");
    EXPECT_EQ(FirmwareSetParser::ToHex({}), "");
}

// A signed description of megabytes (a few kilobytes deflated in the
// container) would take gigabytes to parse: it is refused unparsed.
TEST(FirmwareSetParser, DescriptionsLargerThanAnyRealOneAreRefused)
{
    const std::string valid = SetXml();
    // The largest accepted size, 2^20 = 1048576 bytes. It has to follow the parser's own limit if
    // that changes.
    const std::size_t limit = std::size_t(1) << 20;
    // Brings the valid description to exactly the wanted size. The 7 is the length of the
    // comment's marks, 4 for "<!--" and 3 for "-->", so the whole comment takes size -
    // valid.size() characters. The size must be at least 7 more than the valid text's, or the
    // unsigned subtraction wraps round.
    const auto padded = [&](std::size_t size) {
        const std::string comment = "<!--" + std::string(size - valid.size() - 7, ' ') + "-->";
        std::string text = valid;
        // Inserting before the final newline puts the comment after the root element, where XML
        // still allows comments. The description therefore stays valid and its size is the only
        // thing that can be refused.
        return text.insert(text.size() - 1, comment);
    };
    // Checks the padding itself first; if it were off by one, the two checks at the boundary below
    // would prove nothing.
    ASSERT_EQ(padded(limit).size(), limit);
    // The limit is inclusive: 1048576 bytes are read, and one byte more is refused.
    EXPECT_EQ(FailureOf([&] { Read(ArchiveWith(padded(limit))); }), "(no exception)");
    EXPECT_EQ(FailureOf([&] { Read(ArchiveWith(padded(limit + 1))); }), "Invalid xml file size found.");
    EXPECT_EQ(FailureOf([&] { Read(ArchiveWith(padded(std::size_t(16) << 20))); }), "Invalid xml file size found.");
}

TEST(FirmwareSetParser, DamagedDescriptionsFailWithAnError)
{
    // Holds nearly every optional element, so that damage can also land in numbers, hex texts,
    // dates and expressions, not just in the markup.
    const std::string valid = SetXml(
        {{"ReleaseID", "<ReleaseID>7</ReleaseID>"},
         {"Encryption", "<Encryption><Salt>ab01</Salt><DerivedKey>00FF</DerivedKey></Encryption>"},
         {"CreationTimestamp", "<CreationTimestamp>2014-Mar-05 13:07:00</CreationTimestamp>"},
         {"ExpirationDate", "<ExpirationDate>2015-Dec-31</ExpirationDate>"},
         {"SerialNumbers", "<SerialNumbers><SerialNumber>1[0-9]+</SerialNumber></SerialNumbers>"},
         {"Infos", "<Infos><Info Name=\"Board\">rev B</Info></Infos>"}});
    // Characters with a meaning in XML, in numbers, in dates or in expressions, together with a
    // zero byte and two bytes that are not valid UTF-8 when followed by plain text. The array is
    // made from a list of characters, so it has no terminator and sizeof gives exactly the number
    // of choices, 14.
    const char replacements[] = {'<', '>', '/', '"', '&', ' ', '\0', '\xC3', '\xFF', '0', 'x', '-', ':', '['};
    // A fixed sequence: the same damaged texts on every run.
    std::uint32_t state = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps at 2^32. The lowest 8 bits
    // are dropped because in such a generator they repeat after short periods, and the small
    // remainders taken below would show that pattern.
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = valid;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i) {
            // The current size is used, not the original one, since an earlier erase may have
            // shortened the text. A round removes at most 4 * 8 = 32 characters, so the text
            // cannot become empty and the remainder stays defined.
            const std::size_t at = next() % damaged.size();
            // About one change in three removes 1 to 8 characters, and erase stops by itself at
            // the end of the text. The others overwrite a single character and keep the length.
            if (next() % 3 == 0)
                damaged.erase(at, 1 + next() % 8);
            else
                damaged[at] = replacements[next() % sizeof(replacements)];
        }
        // Damage may leave a valid description (a changed text); what is
        // refused is refused with an error: the library's own, or Boost's for
        // a date or an expression it cannot read.
        bool refusedOtherwise = false;
        // FailureOf is not used here because success, a library error and a standard exception are
        // all acceptable. Only an exception of some other kind sets the flag, and a standard one
        // must at least carry a text.
        try {
            Read(ArchiveWith(damaged));
        } catch (const KPX::System::Exception&) {
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()), "") << damaged;
        } catch (...) {
            refusedOtherwise = true;
        }
        EXPECT_FALSE(refusedOtherwise) << damaged;
    }

    // Cut short anywhere before its root element ends, a description is
    // never well formed; nor without one of the brackets of its markup.
    const std::size_t rootEnd = valid.rfind("</FirmwareSet>") + std::string("</FirmwareSet>").size();
    // Cuts run from the root's first character, which leaves just the XML declaration, to the
    // position of its final '>', which leaves the end tag unclosed. The newline after the root is
    // outside the range because losing it does no harm.
    const std::size_t rootStart = valid.find("<FirmwareSet");
    for (std::size_t at = rootStart; at < rootEnd; ++at) {
        const std::string cut = valid.substr(0, at);
        // "(other exception)" is ruled out as well: an ill-formed text must be refused with the
        // library's own error, not by a date or expression that Boost fails to read.
        const std::string failure = FailureOf([&] { Read(ArchiveWith(cut)); });
        EXPECT_NE(failure, "(no exception)") << cut;
        EXPECT_NE(failure, "(other exception)") << cut;
        // The texts and attribute values of this description contain no angle brackets, so each
        // one found here belongs to a tag, and leaving it out breaks that tag.
        if (valid[at] == '<' || valid[at] == '>') {
            const std::string unbalanced = valid.substr(0, at) + valid.substr(at + 1);
            const std::string unbalancedFailure = FailureOf([&] { Read(ArchiveWith(unbalanced)); });
            EXPECT_NE(unbalancedFailure, "(no exception)") << unbalanced;
            EXPECT_NE(unbalancedFailure, "(other exception)") << unbalanced;
        }
    }
}
