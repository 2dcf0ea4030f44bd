// Packages written into signed containers and read back; the package
// reader's and the writers' refusals.
#include "DescriptionXml.h"
#include "FirmwareTestContainers.h"
#include "PackageZipReader.h"

#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwarePackageParser.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using namespace KPX::FileContainer;
using namespace KPX::FirmwareTools;
using namespace KPX::FirmwareTools::FirmwarePackage;
using namespace KPX::FirmwareTools::Testing;
using KPX::FirmwareTools::FirmwareParser::FirmwarePackageParser;
using KPX::FirmwareTools::FirmwareParser::FirmwareSetParser;
using KPX::Tools::Version;

namespace {

// A plain set for two models and an encrypted one.
TestPackage TwoSets()
{
    TestPackage plan;
    plan.description = "Two sets";
    plan.version = Version(2, 1);
    TestSet first;
    first.name = "First.xml";
    // The third component is 26 so that the read-back test can see it printed as "1a".
    first.version = Version(7, 0, 26);
    // The largest release ID a description can hold; one more is refused in WriterRefusals.
    first.releaseID = 4294967295u;
    // The empty name stands for a compatibility without a name: after reading, HasName must be
    // false for it.
    first.compatibilities = {{"Models", "M1|M2"}, {"", "X[0-9]"}};
    first.serialNumbers = {"1[0-9]{3}"};
    first.expirationDate = boost::gregorian::date(2015, 12, 31);
    first.creationTimestamp = boost::posix_time::time_from_string("2014-03-05 13:07:00");
    first.infos = {{"Board", "rev B"}, {"Note", "line one\nline two"}};
    first.files = {TestFile(), TestFile()};
    first.files[0].name = "Main.bin";
    first.files[0].content = "main image";
    first.files[0].type = "Main";
    first.files[0].version = Version(7, 0, 26);
    first.files[0].releaseID = 12;
    first.files[0].description = "Main image";
    // Apart from name and content this file keeps the defaults of TestFile, so the read-back test
    // can check that its type stays absent.
    first.files[1].name = "Shared.bin";
    first.files[1].content = "shared image";
    TestSet second;
    second.name = "Second.xml";
    second.interfaceName = "GEV";
    second.description = "Encrypted set";
    second.engineeringBuild = true;
    second.files = {TestFile()};
    second.files[0].name = "Secret.bin";
    second.files[0].content = "secret image";
    // A key in the plan makes the set an encrypted one. The first default key is used so that the
    // test can open the set again without deriving a key.
    second.key = *DefaultKeys::DefaultKeys::Get().begin();
    plan.sets = {first, second};
    return plan;
}

// Returns a sorted set, so a comparison does not depend on the order of files in the archive. A
// name occurring twice would show up only once.
std::set<std::string> NamesIn(const FileArchive& archive)
{
    std::set<std::string> names;
    for (const auto& file : archive.GetFiles())
        names.insert(file->GetName());
    return names;
}

// A signed container whose file of that name is the valid description
// padded to the size.
void WritePaddedDescription(const std::string& path, const std::string& name, std::size_t size)
{
    const auto archive = BuildArchive(TestPackage());
    const auto original = archive->GetFile(name);
    std::string text(reinterpret_cast<const char*>(original->GetData()->GetData()),
                     static_cast<std::size_t>(original->GetData()->GetSize()));
    // The comment marks take 4 + 3 = 7 characters, so the blanks bring the text to exactly the
    // wanted size. The size must be at least the original length plus 7, or the unsigned
    // subtraction wraps around. A comment after the root element keeps the document well-formed.
    text += "<!--" + std::string(size - text.size() - 7, ' ') + "-->";
    const boost::shared_ptr<File> padded(new File(name, text.data(), text.size()));
    // Application and content type are carried over because the package reader checks both for the
    // package description; without them a refusal would say nothing about the size.
    padded->SetApplication(original->GetApplication());
    padded->SetContentType(original->GetContentType());
    archive->RemoveFile(name);
    archive->AddFile(padded);
    FileArchiveParser().Write(path, TestSigningKey(), archive);
}

} // namespace

// A signed description far above any real one is refused by the size its
// entry states, before it is taken out of the container: neither parsed nor
// inflated. (Blocks the process holds are not extracted at all, so nothing
// of the written archive may live on while the container is read.)
TEST(FirmwarePackageRoundTrip, OversizedDescriptionsAreRefusedBeforeTheyAreExtracted)
{
    TemporaryDirectory directory;
    const std::uint64_t limit = FirmwareParser::kMaxDescriptionSize;
    for (const char* name : {"FirmwarePackage.xml", "Set.xml"}) {
        const std::string path = directory.Path(std::string(name) + ".lfx");
        // Exactly the limit is still accepted, so the comparison in the reader has to let equality
        // through.
        WritePaddedDescription(path, name, static_cast<std::size_t>(limit));
        EXPECT_EQ(FailureOf([&] { ReadContainer(path); }), "(no exception)") << name;
        WritePaddedDescription(path, name, static_cast<std::size_t>(4 * limit));
        // The counter keeps running across reads, so its value is taken just before the read and
        // only the growth is judged.
        const std::uint64_t before = PackageZipReader::ExtractedBytes();
        EXPECT_EQ(FailureOf([&] { ReadContainer(path); }), "File in file package is too large.") << name;
        // Extracting the padded description would add at least four times the limit. The growth
        // need not be zero: before Set.xml is refused, the package description that names it has
        // already been read.
        EXPECT_LT(PackageZipReader::ExtractedBytes() - before, limit) << name;
    }
}

TEST(FirmwarePackageRoundTrip, TwoSetsThroughASignedContainer)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("firmware.zip");
    WriteContainer(path, TwoSets());
    const auto package = ReadContainer(path);

    EXPECT_EQ(package->GetDescription(), "Two sets");
    EXPECT_EQ(package->GetVersion(), Version(2, 1));
    // A fatal check, because the indexing below would run past the end if a set were missing. The
    // later size checks guard their lists in the same way.
    ASSERT_EQ(package->GetFirmwareSets().size(), 2u);
    const auto first = package->GetFirmwareSets()[0];
    EXPECT_EQ(first->GetName(), "First.xml");
    EXPECT_EQ(first->GetInterface(), "U3V");
    // The description stores 26 as a plain number; the hexadecimal form appears only when the
    // version is turned into text, since 7 is above six.
    EXPECT_EQ(FirmwareVersionToString(first->GetVersion()), "7.0.1a");
    EXPECT_EQ(first->GetReleaseID(), 4294967295u);
    EXPECT_FALSE(first->GetEngineeringBuild());
    ASSERT_EQ(first->GetCompatibilities().size(), 2u);
    EXPECT_EQ(first->GetCompatibilities()[0].GetName(), "Models");
    EXPECT_TRUE(boost::regex_match("M2", first->GetCompatibilities()[0].GetExpression()));
    EXPECT_FALSE(first->GetCompatibilities()[1].HasName());
    ASSERT_EQ(first->GetSerialNumberExpressions().size(), 1u);
    // The plan's expression "1[0-9]{3}" takes a 1 and three more digits, which "1234" fits.
    EXPECT_TRUE(boost::regex_match("1234", first->GetSerialNumberExpressions()[0]));
    EXPECT_EQ(first->GetExpirationDate(), boost::gregorian::date(2015, 12, 31));
    EXPECT_EQ(first->GetCreationTimestamp(), boost::posix_time::time_from_string("2014-03-05 13:07:00"));
    ASSERT_EQ(first->GetInfos().size(), 2u);
    // The line break has to survive both writing and parsing, although the parser condenses blanks
    // around a text.
    EXPECT_EQ(first->GetInfos()[1].GetValue(), "line one\nline two");
    EXPECT_FALSE(first->HasEncryption());
    ASSERT_EQ(first->GetFiles().size(), 2u);
    const auto main = first->GetFiles()[0];
    EXPECT_EQ(main->GetName(), "Main.bin");
    EXPECT_EQ(ContentOf(*main), "main image");
    EXPECT_EQ(main->GetType(), "Main");
    EXPECT_EQ(main->GetVersion(), Version(7, 0, 26));
    EXPECT_EQ(main->GetReleaseID(), 12u);
    EXPECT_EQ(main->GetDescription(), "Main image");
    // A type missing from the plan must come back as missing, not as an empty one.
    EXPECT_FALSE(first->GetFiles()[1]->HasType());

    // The second opens with the default key.
    const auto second = package->GetFirmwareSets()[1];
    EXPECT_EQ(second->GetInterface(), "GEV");
    EXPECT_TRUE(second->IsEngineeringBuild());
    ASSERT_TRUE(second->HasEncryption());
    ASSERT_EQ(second->GetFiles().size(), 1u);
    EXPECT_EQ(second->GetFiles()[0]->GetName(), "Secret.bin");
    // Names and the other description fields are readable without the key; only the file content
    // stays encrypted until GetDecrypted is called.
    EXPECT_NE(ContentOf(*second->GetFiles()[0]), "secret image");
    // Decryption yields a set of its own to read the plain content from, so the content is taken
    // from the returned set and not from the one that was read.
    const auto decrypted = second->GetDecrypted(*DefaultKeys::DefaultKeys::Get().begin());
    EXPECT_EQ(ContentOf(*decrypted->GetFiles()[0]), "secret image");
}

TEST(FirmwarePackageRoundTrip, FileSharedByTwoSetsIsListedInBoth)
{
    TestPackage plan = TwoSets();
    // Both sets have to be plain here. Encrypted, the second would store Shared.bin with other
    // bytes than the first, which the writer refuses as a different file of the same name.
    plan.sets[1].key.clear();
    // The braced list copies both files before the assignment replaces the old list, so Secret.bin
    // can still be taken from the list being overwritten.
    plan.sets[1].files = {plan.sets[0].files[1], plan.sets[1].files[0]};
    const auto archive = BuildArchive(plan);
    const auto package = FirmwarePackageParser().Read(archive);
    const auto& first = package->GetFirmwareSets()[0]->GetFiles();
    const auto& second = package->GetFirmwareSets()[1]->GetFiles();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]->GetName(), "Shared.bin");
    // This compares the data pointers, not the bytes: both sets must refer to one data object
    // instead of holding a copy each.
    EXPECT_EQ(second[0]->GetData(), first[1]->GetData());
    EXPECT_EQ(second[1]->GetName(), "Secret.bin");

    // Only the shared file: still a complete set.
    plan.sets[1].files = {plan.sets[0].files[1]};
    // The second set adds no file of its own to the archive, so its only file has to be found
    // through the name it shares with the first.
    EXPECT_EQ(FirmwarePackageParser().Read(BuildArchive(plan))->GetFirmwareSets()[1]->GetFiles().size(), 1u);
}

TEST(FirmwarePackageRoundTrip, WrongKeyAndReencryption)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("firmware.zip");
    TestPackage plan;
    plan.sets[0].key = Encryption::DeriveKey("password");
    WriteContainer(path, plan);
    const auto set = ReadContainer(path)->GetFirmwareSets()[0];

    // The derived key depends on the case of the password: "Password" must not open what
    // "password" closed. A wrong key has to end in an exception, not in garbled content.
    EXPECT_EQ(FailureOf([&] { set->GetDecrypted(Encryption::DeriveKey("Password")); }),
              "Firmware set cannot be decrypted with given key.");
    EXPECT_EQ(FailureOf([&] { set->GetDecrypted(*DefaultKeys::DefaultKeys::Get().begin()); }),
              "Firmware set cannot be decrypted with given key.");

    // Re-encrypted with the default key, written again and read back.
    const auto reencrypted = set->GetReencrypted(Encryption::DeriveKey("password"),
                                                 *DefaultKeys::DefaultKeys::Get().begin());
    // The full name is needed because both using directives are in force: FirmwarePackage alone
    // could mean the namespace or the class inside it, and the compiler would call it ambiguous.
    const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package(
        new KPX::FirmwareTools::FirmwarePackage::FirmwarePackage());
    package->GetFirmwareSets().push_back(reencrypted);
    const boost::shared_ptr<FileArchive> archive(new FileArchive());
    // Write fills the archive in memory with descriptions and files; FileArchiveParser then signs
    // it and puts it on disk. The order matters, since the signed container holds only what the
    // archive contains at that moment.
    FirmwarePackageParser().Write(package, archive);
    const std::string second = directory.Path("second.zip");
    FileArchiveParser().Write(second, TestSigningKey(), archive);
    const auto read = ReadContainer(second)->GetFirmwareSets()[0];
    // After re-encryption the old key must fail, which shows that the new key replaced it and was
    // not merely added.
    EXPECT_EQ(FailureOf([&] { read->GetDecrypted(Encryption::DeriveKey("password")); }),
              "Firmware set cannot be decrypted with given key.");
    EXPECT_EQ(ContentOf(*read->GetDecrypted(*DefaultKeys::DefaultKeys::Get().begin())->GetFiles()[0]),
              TestFile().content);
}

TEST(FirmwarePackageRoundTrip, WriterAddsFilesOnceAndThePackageLast)
{
    const auto archive = BuildArchive(TwoSets());
    // Two sets with three files between them make six entries: one package description, two set
    // descriptions and the three files.
    EXPECT_EQ(NamesIn(*archive),
              (std::set<std::string>{"FirmwarePackage.xml", "First.xml", "Second.xml", "Main.bin", "Shared.bin",
                                    "Secret.bin"}));
    const auto set = archive->GetFile("First.xml");
    // The application tells the kinds of entry apart: set descriptions and firmware files carry
    // different ones, and the package reader refuses a package description marked "FirmwareSet".
    EXPECT_EQ(set->GetApplication(), "FirmwareSet");
    EXPECT_EQ(set->GetContentType(), "application/xml");
    EXPECT_EQ(archive->GetFile("Main.bin")->GetApplication(), "FirmwareFile");
    EXPECT_EQ(archive->GetFile("Main.bin")->GetContentType(), "application/octet-stream");
    const auto data = archive->GetFile("FirmwarePackage.xml")->GetData();
    // The length is passed explicitly, since the data is a block of bytes with its own size and
    // not a terminated string.
    const std::string text(reinterpret_cast<const char*>(data->GetData()), data->GetSize());
    // The XML declaration is 22 characters long, so this pins it to the very start of the file.
    EXPECT_EQ(text.substr(0, 22), "<?xml version=\"1.0\" ?>");
    // These attributes give the version of the description format, 1.0.0. The firmware version of
    // the package is a separate value, 2.1 in this plan.
    EXPECT_NE(text.find("<FirmwarePackage VersionMajor=\"1\" VersionMinor=\"0\" VersionSubminor=\"0\">"),
              std::string::npos);
    // The archive already holds First.xml and Second.xml as well. That the package file is the one
    // reported shows it is looked for before the sets are written.
    EXPECT_EQ(FailureOf([&] { FirmwarePackageParser().Write(BuildPackage(TwoSets()), archive); }),
              "File archive already contains a firmware package file.");
}

TEST(FirmwarePackageRoundTrip, WriterRefusals)
{
    struct Case
    {
        // Applied to a fresh default plan that would otherwise be written without complaint, so
        // the one change is the cause of the failure.
        std::function<void(TestPackage&)> change;
        const char* failure;
    };
    // Numbers are tried just above 32 bits: 4294967296 and 0x100000000 are both 2^32, one more
    // than the reader can parse. The texts with outer or doubled blanks are refused because the
    // parser condenses blanks, so " U3V" would come back as "U3V".
    const Case cases[] = {
        {[](TestPackage& p) { p.sets.clear(); }, "No firmware sets found in firmware package."},
        {[](TestPackage& p) { p.sets[0].compatibilities.clear(); }, "No compatibilities available."},
        {[](TestPackage& p) { p.sets[0].files.clear(); }, "No files available for firmware set."},
        {[](TestPackage& p) { p.sets.push_back(p.sets[0]); p.sets[1].files[0].name = "Other.bin"; },
         "File archive already contains a file with the given name."},
        // The set's own file is added first, then its description under the same name.
        {[](TestPackage& p) { p.sets[0].name = "Firmware.bin"; }, "File with duplicate name found."},
        {[](TestPackage& p) {
             // The copy gets another name to pass the check on set names. Its file keeps the old
             // name but has other bytes, so the comparison of contents is what fails.
             p.sets.push_back(p.sets[0]);
             p.sets[1].name = "Other.xml";
             p.sets[1].files[0].content = "other bytes";
         },
         "File archive already contains a differnt file with an identical name."},
        {[](TestPackage& p) { p.sets[0].releaseID = 4294967296ull; }, "Invalid release ID passed."},
        {[](TestPackage& p) { p.sets[0].files[0].releaseID = 5000000000ull; }, "Invalid release ID passed."},
        {[](TestPackage& p) { p.sets[0].version = Version(1, 0x100000000ull); }, "Invalid version number found."},
        {[](TestPackage& p) { p.sets[0].interfaceName = " U3V"; },
         "Text of element \"Interface\" cannot be read back."},
        {[](TestPackage& p) { p.sets[0].infos = {{"Board", ""}}; }, "Text of element \"Info\" cannot be read back."},
        {[](TestPackage& p) { p.sets[0].description = "two  blanks"; }, "Invalid description passed."},
        {[](TestPackage& p) { p.sets[0].files[0].type = "Main "; }, "Text of element \"Type\" cannot be read back."},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that no change leaks into the next one.
        TestPackage plan;
        c.change(plan);
        EXPECT_EQ(FailureOf([&] { BuildArchive(plan); }), c.failure);
    }

    // A description with a Perl-only expression would read back as another expression.
    const auto set = BuildSet(TestSet());
    // TestSet holds its expressions as text, so a Perl one can only be put in after the set is
    // built. The writer has to compare more than the letters: the same text under another syntax
    // is another expression.
    set->GetCompatibilities()[0] = Compatibility(boost::regex("\\d+", boost::regex::perl));
    const boost::shared_ptr<FileArchive> archive(new FileArchive());
    EXPECT_EQ(FailureOf([&] { FirmwareSetParser().Write(set, archive); }),
              "Text of element \"Compatibility\" cannot be read back.");
}

TEST(FirmwarePackageRoundTrip, ExistingFileOfTheSameNameMustBeTheSameFirmwareFile)
{
    struct Case
    {
        // Sets the application and content type of the file already in the archive; name and bytes
        // are the same in all the cases.
        std::function<void(File&)> mark;
        const char* failure;
    };
    // The rows go one step further each time, which shows the order of the checks: application
    // present, application equal, content type present, content type equal. Only a file that
    // agrees in all of them is accepted and shared.
    const Case cases[] = {
        {[](File&) {}, "File archive already contains a differnt file (without application) with an identical name."},
        {[](File& f) { f.SetApplication("Other"); },
         "File archive already contains a differnt file (with different application) with an identical name."},
        {[](File& f) { f.SetApplication("FirmwareFile"); },
         "File archive already contains a differnt file (without content type) with an identical name."},
        {[](File& f) { f.SetApplication("FirmwareFile"); f.SetContentType("text/plain"); },
         "File archive already contains a differnt file (with different content type) with an identical name."},
        {[](File& f) { f.SetApplication("FirmwareFile"); f.SetContentType("application/octet-stream"); },
         "(no exception)"},
    };
    for (const Case& c : cases) {
        const boost::shared_ptr<FileArchive> archive(new FileArchive());
        // Name and bytes are those of the default file in TestSet, so a refusal can only come from
        // the marks.
        const boost::shared_ptr<File> existing(
            new File(TestFile().name, TestFile().content.data(), TestFile().content.size()));
        c.mark(*existing);
        archive->AddFile(existing);
        EXPECT_EQ(FailureOf([&] { FirmwareSetParser().Write(BuildSet(TestSet()), archive); }), c.failure);
    }
}

TEST(FirmwarePackageParser, RefusesFaultyPackageDescriptions)
{
    // Swaps the package description of an otherwise valid archive for the given text and reads the
    // result. An empty application or content type is left unset rather than set to an empty
    // string, which is how the "has no" cases arise.
    const auto withPackage = [](const std::string& xml, const std::string& application = "FirmwarePackage",
                                const std::string& contentType = "application/xml") {
        // A fresh archive for every call, because the description is taken out of it and replaced.
        const auto archive = BuildArchive(TestPackage());
        archive->RemoveFile("FirmwarePackage.xml");
        const boost::shared_ptr<File> file(new File("FirmwarePackage.xml", xml.data(), xml.size()));
        if (!application.empty())
            file->SetApplication(application);
        if (!contentType.empty())
            file->SetContentType(contentType);
        archive->AddFile(file);
        return FirmwarePackageParser().Read(archive);
    };
    // The format version the reader accepts; a subminor version of 1 is already refused as
    // incompatible.
    const std::string format = "VersionMajor=\"1\" VersionMinor=\"0\" VersionSubminor=\"0\"";
    const auto document = [&](const std::string& body, const std::string& attributes) {
        return "<?xml version=\"1.0\" ?><FirmwarePackage " + attributes + ">" + body + "</FirmwarePackage>";
    };
    // Names the set description that the default test archive contains, so these cases get past
    // the lookup of the set.
    const std::string oneSet = "<Sets><Set><Name>Set.xml</Name></Set></Sets>";
    struct Case
    {
        std::function<void()> read;
        const char* failure;
    };
    // Some cases differ by little. "0x1" is accepted because the numbers may be hexadecimal, and
    // "set.xml" is not found because names are case-sensitive. The NUL text is built with an
    // explicit length of 1, as it would otherwise be an empty string.
    const Case cases[] = {
        {[&] { withPackage(document(oneSet, format), ""); }, "Firmware package file has no application."},
        {[&] { withPackage(document(oneSet, format), "FirmwareSet"); },
         "Firmware package file has invalid application."},
        {[&] { withPackage(document(oneSet, format), "FirmwarePackage", ""); },
         "Firmware package file has no content type."},
        {[&] { withPackage(document(oneSet, format), "FirmwarePackage", "text/xml"); },
         "Firmware package file has invalid content type."},
        {[&] { withPackage(document(oneSet, "VersionMajor=\"1\" VersionMinor=\"0\" VersionSubminor=\"1\"")); },
         "Parser is not compatible to the given firmware package."},
        {[&] { withPackage(document(oneSet, "VersionMajor=\"1\" VersionSubminor=\"0\"")); },
         "Could not get minor version of firmware package."},
        {[&] { withPackage(document(oneSet, "VersionMajor=\"0x1\" VersionMinor=\"0\" VersionSubminor=\"0\"")); },
         "(no exception)"},
        {[&] { withPackage(document("", format)); }, "No firmware sets found."},
        {[&] { withPackage(document("<Sets><Set/></Sets>", format)); }, "Could not get firmware set name element."},
        {[&] { withPackage(document("<Sets><Set><Name/></Set></Sets>", format)); },
         "Could not get firmware set name text."},
        {[&] {
             withPackage(document("<Sets><Set><Name>Set.xml</Name></Set><Set><Name>Set.xml</Name></Set></Sets>",
                                  format));
         },
         "Duplicate firmware sets found."},
        {[&] { withPackage(document("<Sets><Set><Name>set.xml</Name></Set></Sets>", format)); },
         "No file with the given name found."},
        {[&] { withPackage(std::string("\0", 1)); }, "Could not parse package file."},
        {[&] { FirmwarePackageParser().Read(boost::shared_ptr<FileArchive>(new FileArchive())); },
         "No file with the given name found."},
        {[&] { FirmwarePackageParser().Read(boost::shared_ptr<FileArchive>()); }, "No file archive passed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf(c.read), c.failure);

    // An empty Sets element is read as a package without sets, whereas a missing one is an error.
    // The writer is stricter and refuses a package without sets.
    const auto empty = withPackage(document("<Sets/>", format));
    EXPECT_TRUE(empty->GetFirmwareSets().empty());
    EXPECT_FALSE(empty->HasVersion());
    EXPECT_FALSE(empty->HasDescription());
}

TEST(FirmwarePackageRoundTrip, ContainerSignedByAnotherKeyIsRefused)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("foreign.zip");
    // The content is valid and writing succeeds; only the signing key differs from the one used
    // for the other containers.
    WriteContainer(path, TestPackage(), ForeignSigningKey());
    // Any failure will do here: the test does not pin the message, only that no package is
    // returned.
    EXPECT_NE(FailureOf([&] { ReadContainer(path); }), "(no exception)");
}
