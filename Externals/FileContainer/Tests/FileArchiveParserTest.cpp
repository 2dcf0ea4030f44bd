// Writing and reading signed packages, and the reader's rules for manifests.
#include "PackageZipReader.h"
#include "TestPackages.h"

#include "KPX/FileContainer/FileArchiveParser.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using namespace KPX::FileContainer;
using namespace KPX::FileContainer::Testing;

namespace {

// Content of the data entry in most of the packages below; the digest of these bytes names the
// entry.
const std::string kPayload = "payload bytes of a firmware image";

// Wraps the body in the root element without escaping or checking it, so that a test can put in
// broken markup. The default version attributes are the ones the reader accepts.
std::string Manifest(const std::string& body, const std::string& version = "VersionMajor=\"2\" VersionMinor=\"0\" VersionSubminor=\"0\"")
{
    return "<?xml version=\"1.0\" ?>\n<Manifest " + version + ">" + body + "</Manifest>\n";
}

// Name and digest go in as raw text, blanks and markup included. Whatever extra holds follows the
// digest inside the same element.
std::string FileElement(const std::string& name, const std::string& digest, const std::string& extra = "")
{
    return "<File><Name>" + name + "</Name><SHA256>" + digest + "</SHA256>" + extra + "</File>";
}

std::string Files(const std::string& files)
{
    return "<Files>" + files + "</Files>";
}

// Reads with the default limits; a test that needs caps makes its own parser.
boost::shared_ptr<FileArchive> ReadPackage(const std::string& path)
{
    return FileArchiveParser().Read(path, TestPublicKey());
}

// Bytes of a signature by the test key: read with the manifest before any file.
std::uint64_t SignatureSize()
{
    return TestPublicKey().GetModulus().ByteCount();
}

// Joins the infos in their stored order, so one comparison covers names, values and order. An info
// with an empty value shows up as "Slot=;".
std::string InfoText(File& file)
{
    std::string text;
    for (const auto& info : file.GetInfos())
        text += info->GetName() + "=" + info->GetValue() + ";";
    return text;
}

} // namespace

TEST(FileArchiveParser, WrittenPackageReadsBackTheSame)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("package.zip");
    // Carries microseconds, so that a loss of precision on the way through the manifest would
    // show.
    const auto stamp = boost::posix_time::time_from_string("2026-12-15 10:20:30.000123");
    std::vector<unsigned char> digestOfImage;
    {
        const boost::shared_ptr<FileArchive> archive(new FileArchive());
        archive->SetDescription("Test package\nsecond line");
        archive->SetCreationTimestamp(stamp);
        const boost::shared_ptr<File> image(new File("Set1/Image.bin", kPayload.data(), kPayload.size()));
        image->SetContentType("application/octet-stream");
        image->SetApplication("Camera");
        // The value holds characters that XML has to escape.
        image->GetInfos().push_back(boost::shared_ptr<Info>(new Info("Board", "rev <2> & \"b\"")));
        image->GetInfos().push_back(boost::shared_ptr<Info>(new Info("Slot", "")));
        archive->AddFile(image);
        // Same bytes under another name: one data entry, one block.
        archive->AddFile(boost::shared_ptr<File>(new File("Set2/Image.bin", image->GetData())));
        archive->AddFile(boost::shared_ptr<File>(new File("Empty.txt")));
        // Kept outside the scope, because it is needed after the archive and its blocks are gone.
        digestOfImage = image->GetData()->GetHash();
        FileArchiveParser().Write(path, TestPrivateKey(), archive);
    }
    // Nothing holds the blocks now: the read extracts them.
    ASSERT_FALSE(Data::Get(digestOfImage));

    const auto archive = ReadPackage(path);
    // TinyXML writes the line break as a character reference, which reads back as written.
    EXPECT_EQ(archive->GetDescription(), "Test package\nsecond line");
    EXPECT_EQ(archive->GetCreationTimestamp(), stamp);
    // Fatal, because the lines below use the files by name.
    ASSERT_EQ(archive->GetFiles().size(), 3u);
    const auto image = archive->GetFile("Set1/Image.bin");
    EXPECT_EQ(image->GetData()->GetHash(), digestOfImage);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->GetData()->GetData()), image->GetData()->GetSize()),
              kPayload);
    EXPECT_EQ(image->GetContentType(), "application/octet-stream");
    EXPECT_EQ(image->GetApplication(), "Camera");
    EXPECT_EQ(InfoText(*image), "Board=rev <2> & \"b\";Slot=;");
    EXPECT_EQ(archive->GetFile("Set2/Image.bin")->GetData().get(), image->GetData().get());
    // A 0-byte entry whose digest is that of nothing is the empty block.
    EXPECT_EQ(archive->GetFile("Empty.txt")->GetData().get(), Data::New().get());
    EXPECT_FALSE(archive->GetFile("Empty.txt")->HasContentType());

    // The archive: data entries first, then the manifest (version 2.0.0) and its signature.
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    // Three files but two distinct blocks, the payload and the empty one, so two data entries;
    // with the manifest and its signature that makes four. The two entries after the data
    // therefore sit at indexes 2 and 3.
    ASSERT_EQ(zip_get_num_entries(zip, 0), 4);
    EXPECT_STREQ(zip_get_name(zip, 2, 0), "Manifest.xml");
    EXPECT_STREQ(zip_get_name(zip, 3, 0), "Manifest.xml.sig");
    zip_stat_t status;
    ASSERT_EQ(zip_stat_index(zip, 3, 0, &status), 0);
    // 256 bytes are the length of an RSA signature made with a 2048-bit modulus.
    EXPECT_EQ(status.size, 256u);
    EXPECT_EQ(status.comp_method, ZIP_CM_STORE);
    zip_discard(zip);
    // Searching the raw file for manifest text works because the entries are stored and not
    // deflated.
    const auto bytes = ReadWholeFile(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<?xml version=\"1.0\" ?>\n<Manifest VersionMajor=\"2\" VersionMinor=\"0\" VersionSubminor=\"0\">\n"
                        "    <Description>"),
              std::string::npos);
    EXPECT_NE(text.find("<CreationTimestamp>2026-12-15 10:20:30.000123</CreationTimestamp>"), std::string::npos);
}

// Each name breaks one rule for parts: a leading, doubled or trailing slash, a part with a blank,
// or a part that is "." or "..". A fresh archive per name keeps the failures apart.
TEST(FileArchiveParser, WriterRefusesUnsafeNamesAndKeepsTheOldFile)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("package.zip");
    WriteWholeFile(path, Bytes("old"));
    for (const char* name : {"/Image.bin", "Set 1/Image.bin", "Set1//Image.bin", "Set1/", "../Image.bin", "Set1/./a", "."}) {
        const boost::shared_ptr<FileArchive> archive(new FileArchive());
        archive->AddFile(boost::shared_ptr<File>(new File(name)));
        EXPECT_EQ(FailureOf([&] { FileArchiveParser().Write(path, TestPrivateKey(), archive); }),
                  "Invalid file name found.")
            << name;
    }
    // The check of the names must come before the target is touched: after seven refused writes
    // the old content is still there.
    EXPECT_EQ(ReadWholeFile(path), Bytes("old"));
    EXPECT_EQ(FailureOf([&] { FileArchiveParser().Write(path, TestPrivateKey(), boost::shared_ptr<FileArchive>()); }),
              "No file archive passed.");
}

TEST(FileArchiveParser, WriterReplacesNoSymbolicLink)
{
    TemporaryDirectory directory;
    const std::string target = directory.Path("target");
    WriteWholeFile(target, Bytes("keep"));
    // The link leads to an existing regular file, so a writer that followed it would succeed and
    // replace the content of the target.
    ASSERT_EQ(symlink(target.c_str(), directory.Path("link.zip").c_str()), 0);
    const boost::shared_ptr<FileArchive> archive(new FileArchive());
    EXPECT_EQ(FailureOf([&] { FileArchiveParser().Write(directory.Path("link.zip"), TestPrivateKey(), archive); }),
              "Could not open file package.");
    // The failure alone is not enough; the file behind the link must also be unchanged.
    EXPECT_EQ(ReadWholeFile(target), Bytes("keep"));
}

TEST(FileArchiveParser, ManifestRules)
{
    const std::string digest = DigestText(kPayload);
    // The same digest in lower case. The row that uses it also puts blanks around it, and both
    // must be accepted.
    std::string lower = digest;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A valid file list for the rows that vary something else, such as the version attributes.
    const std::string one = Files(FileElement("Image.bin", digest));
    // A thousand elements opened inside one another, none of them closed.
    std::string nested;
    for (int i = 0; i < 1000; ++i)
        nested += "<a>";
    // Each row is a manifest and the failure it must lead to, with "(no exception)" for those that
    // read. A version number may have blanks around it or be empty, but a letter in it is refused.
    // 18446744073709551616 is 2 to the power of 64, one more than 64 bits can hold. A digest must
    // have exactly 64 hex digits, so 62, 65 and 66 are all refused. Two files may share a digest
    // but not a name.
    const struct
    {
        const char* label;
        std::string manifest;
        std::string expected;
    } cases[] = {
        {"plain", Manifest(one), "(no exception)"},
        {"major 3", Manifest(one, "VersionMajor=\"3\" VersionMinor=\"0\" VersionSubminor=\"0\""),
         "Incompatible file package version found."},
        {"major with blanks", Manifest(one, "VersionMajor=\" 2 \" VersionMinor=\"0\" VersionSubminor=\"0\""), "(no exception)"},
        {"empty minor", Manifest(one, "VersionMajor=\"2\" VersionMinor=\"\" VersionSubminor=\"7\""), "(no exception)"},
        {"minor with letter", Manifest(one, "VersionMajor=\"2\" VersionMinor=\"1a\" VersionSubminor=\"0\""),
         "Could not parse number."},
        {"huge major", Manifest(one, "VersionMajor=\"18446744073709551616\" VersionMinor=\"0\" VersionSubminor=\"0\""),
         "Number too long for variable."},
        {"no major", Manifest(one, "VersionMinor=\"0\" VersionSubminor=\"0\""), "Could not find manifest major version."},
        {"no subminor", Manifest(one, "VersionMajor=\"2\" VersionMinor=\"0\""), "Could not find manifest subminor version."},
        {"lower-case digest", Manifest(Files(FileElement("Image.bin", " " + lower + " "))), "(no exception)"},
        {"short digest", Manifest(Files(FileElement("Image.bin", digest.substr(2)))), "Invalid hash found."},
        {"long digest", Manifest(Files(FileElement("Image.bin", digest + "00"))), "Invalid hash found."},
        {"odd digest", Manifest(Files(FileElement("Image.bin", digest + "0"))), "Invalid hash found."},
        {"not hex", Manifest(Files(FileElement("Image.bin", "G" + digest.substr(1)))), "Invalid hash found."},
        {"shared digest", Manifest(Files(FileElement("a.bin", digest) + FileElement("b.bin", digest))), "(no exception)"},
        {"duplicate name", Manifest(Files(FileElement("a.bin", digest) + FileElement("a.bin", digest))),
         "File with duplicate name found."},
        {"no entry", Manifest(Files(FileElement("a.bin", DigestText("other")))), "A file could not be found."},
        {"no name", Manifest(Files("<File><SHA256>" + digest + "</SHA256></File>")), "Could not access node."},
        {"no digest", Manifest(Files("<File><Name>a</Name></File>")), "Could not access node."},
        {"empty description", Manifest("<Description></Description>" + one), "Invalid description passed."},
        {"empty content type", Manifest(Files(FileElement("a.bin", digest, "<ContentType> </ContentType>"))),
         "Invalid content type passed."},
        {"info without name", Manifest(Files(FileElement("a.bin", digest, "<Infos><Info>v</Info></Infos>"))),
         "No info name available."},
        {"info that is no element", Manifest(Files(FileElement("a.bin", digest, "<Infos>Info</Infos>"))),
         "Could not read info."},
        // TinyXML steps over a whole UTF-8 sequence from its first byte.
        {"cut in a character at the end", Manifest(one) + "\xf0", "(no exception)"},
        {"info name not portable", Manifest(Files(FileElement("a.bin", digest, "<Infos><Info Name=\"a b\">v</Info></Infos>"))),
         "Invalid name passed."},
        {"element as text", Manifest(Files(FileElement("<b/>", digest))), "Could not access string."},
        {"parent name", Manifest(Files(FileElement("../Image.bin", digest))), "Invalid file name found."},
        {"dot part", Manifest(Files(FileElement("Set/./Image.bin", digest))), "Invalid file name found."},
        {"leading slash", Manifest(Files(FileElement("/etc/Image.bin", digest))), "Invalid file name found."},
        {"dot dot", Manifest(Files(FileElement("..", digest))), "Invalid file name found."},
        {"not xml", "this is no xml <", "Could not parse manifest."},
        {"empty manifest", "", "Could not parse manifest."},
        {"nested too deep", Manifest(nested), "Could not parse manifest."},
        {"no manifest element", "<?xml version=\"1.0\" ?>\n<Other/>", "Could not find manifest."},
        {"bad time stamp", Manifest("<CreationTimestamp>yesterday noon</CreationTimestamp>"), "(other exception)"},
    };
    TemporaryDirectory directory;
    const std::string path = directory.Path("package.zip");
    // The package always holds the one payload entry, so a failure comes from the manifest alone.
    // The "no entry" row, for example, fails because it lists a digest the package lacks. Broken
    // manifests are signed as well; otherwise the reader would stop at the signature and never
    // reach the rule under test.
    for (const auto& c : cases) {
        WriteRawPackage(path, c.manifest, {{digest, kPayload}});
        EXPECT_EQ(FailureOf([&] { ReadPackage(path); }), c.expected) << c.label;
    }
}

TEST(FileArchiveParser, ReaderDetails)
{
    const std::string digest = DigestText(kPayload);
    TemporaryDirectory directory;
    const std::string path = directory.Path("package.zip");
    // The name has blanks around it, the description a line break with indentation, and the time
    // stamp the month as a word. The second entry is not listed in the manifest and must not
    // disturb the read.
    WriteRawPackage(path,
                    Manifest("<Description>a\n  b</Description><CreationTimestamp>2002-Jan-25 01:02:03</CreationTimestamp>" +
                             Files(FileElement(" Image.bin ", digest,
                                               "<Infos><Info Name=\"One\">1</Info><Info Name=\"Two\">2</Info>"
                                               "<Info Name=\"Three\">3</Info></Infos>"))),
                    {{digest, kPayload}, {"Unlisted", "ignored"}});
    const auto archive = ReadPackage(path);
    // A run of white space in the text of an element is read as one blank, so "a\n  b" becomes "a
    // b".
    EXPECT_EQ(archive->GetDescription(), "a b");
    EXPECT_EQ(archive->GetCreationTimestamp(), boost::posix_time::time_from_string("2002-01-25 01:02:03"));
    const auto file = archive->GetFile("Image.bin");
    // Three infos, to show that they keep the order of the manifest.
    EXPECT_EQ(InfoText(*file), "One=1;Two=2;Three=3;");

    // A listed digest without an entry reads when its block lives in the process.
    const std::string other = "bytes held elsewhere";
    // Must stay held until the read below: the package has no entry for this digest, so the block
    // can only come from the registry. Without it the read would fail as in the "no entry" row
    // above.
    const auto held = Data::New(other.data(), other.size());
    WriteRawPackage(path, Manifest(Files(FileElement("Held.bin", DigestText(other)))), {});
    EXPECT_EQ(ReadPackage(path)->GetFile("Held.bin")->GetData().get(), held.get());
}

// A file's own cap refuses its entry by the size the entry states, before
// anything of it is inflated, and bounds the inflating of an entry that
// understates its size; the count of extracted bytes shows which.
TEST(FileArchiveParser, FileCapsHoldBeforeAndWhileAnEntryIsInflated)
{
    // Small beside the 4 MiB of zeros, so that the number of extracted bytes tells clearly whether
    // inflating stopped in time.
    const std::uint64_t cap = 1024;
    const std::string fitting(cap, 'x');
    const std::string zeros(std::size_t(4) << 20, '\0');
    // Puts the content back under the same entry name, deflated at the highest level, so that a
    // few stored bytes stand for 4 MiB.
    const auto deflate = [](const std::string& path, const std::string& entry, const std::string& content) {
        ChangePackage(path, [&](zip_t* zip) {
            ReplaceEntry(zip, entry, content);
            zip_set_file_compression(zip, zip_name_locate(zip, entry.c_str(), 0), ZIP_CM_DEFLATE, 9);
        });
    };
    // The last column is the upper bound for bytes taken out of the data entry. 0 means that the
    // stated size was enough to refuse it. cap + 1 is 1025: the 1024 bytes stated and the one byte
    // read beyond them.
    const struct
    {
        const char* label;
        std::string content;
        // The name as the manifest gives it. The row with blanks around the name shows that the
        // cap is looked up by the trimmed name, so blanks are no way past it.
        std::string listedName;
        // Alters the finished package; null leaves it as written.
        std::function<void(const std::string& path, const std::string& entry)> change;
        std::string expected;
        std::uint64_t mostExtracted;
    } cases[] = {
        {"at the cap", fitting, "Small.xml", nullptr, "(no exception)", cap + 1},
        {"one byte above", fitting + "x", "Small.xml", nullptr, "File in file package is too large.", 0},
        {"name listed with blanks", fitting + "x", " Small.xml ", nullptr,
         "File in file package is too large.", 0},
        {"deflated, stating its size", zeros, "Small.xml",
         [&](const std::string& path, const std::string& entry) { deflate(path, entry, zeros); },
         "File in file package is too large.", 0},
        {"deflated, understating its size", zeros, "Small.xml",
         [&](const std::string& path, const std::string& entry) {
             deflate(path, entry, zeros);
             auto bytes = ReadWholeFile(path);
             // The uncompressed size sits at offset 22 of a ZIP local header and at offset 24 of
             // the central directory record, 4 bytes wide. Both are changed, because the reader
             // opens archives with ZIP_CHECKCONS, which compares the two headers.
             PatchEntryField(bytes, entry, 22, 24, static_cast<std::uint32_t>(cap), 4);
             WriteWholeFile(path, bytes);
         },
         "File in file package is larger than it states.", cap + 1},
        {"other names keep the entry cap", zeros, "Image.bin",
         [&](const std::string& path, const std::string& entry) { deflate(path, entry, zeros); },
         "(no exception)", zeros.size() + 1},
    };
    FileArchiveParser::Limits limits;
    // Caps this one name. Other files fall under the general limit for entries, which is why the 4
    // MiB of Image.bin pass in the last row.
    limits.fileSizes["Small.xml"] = cap;
    TemporaryDirectory directory;
    for (const auto& c : cases) {
        const std::string path = directory.Path("package.zip");
        // Digest of the real content, so that a wrong size is the one thing the reader can object
        // to.
        const std::string digest = DigestText(c.content);
        const std::string manifest = Manifest(Files(FileElement(c.listedName, digest)));
        WriteRawPackage(path, manifest, {{digest, c.content}});
        if (c.change)
            c.change(path, digest);
        // The manifest and the signature are read in each case, so their bytes are added up front
        // and the difference below is what the data entry gave. Had the reader stopped before
        // them, the unsigned difference would wrap to a huge number and fail the check.
        const std::uint64_t before = PackageZipReader::ExtractedBytes() + manifest.size() + SignatureSize();
        EXPECT_EQ(FailureOf([&] { FileArchiveParser(limits).Read(path, TestPublicKey()); }), c.expected) << c.label;
        EXPECT_LE(PackageZipReader::ExtractedBytes() - before, c.mostExtracted) << c.label;
    }

    // A block the process holds is not extracted again; its size still counts.
    const std::string content = fitting + "x";
    // 1025 bytes, one above the cap, and held by the process, so the package needs no entry for
    // them.
    const auto held = Data::New(content.data(), content.size());
    const std::string path = directory.Path("held.zip");
    WriteRawPackage(path, Manifest(Files(FileElement("Small.xml", DigestText(content)))), {});
    EXPECT_EQ(FailureOf([&] { FileArchiveParser(limits).Read(path, TestPublicKey()); }),
              "File in file package is too large.");
    // The same package reads under the default limits, so the refusal above came from the cap and
    // not from the entry that is absent.
    EXPECT_EQ(FailureOf([&] { FileArchiveParser().Read(path, TestPublicKey()); }), "(no exception)");
}

// An entry whose bytes are not as many as its headers state is refused with
// that reason, whichever entry it is and however it is stored; reading stops
// one byte past the stated size.
TEST(FileArchiveParser, AnEntryOfAnotherSizeThanItStatesIsRefusedAsSuch)
{
    // 64 KiB of one letter, which deflates to far less than its size.
    const std::string payload(std::size_t(64) << 10, 'p');
    const std::string digest = DigestText(payload);
    const std::string manifest = Manifest(Files(FileElement("Image.bin", digest)));
    // The rows change the stated size by -1, by half or by +1. For deflated entries the reader
    // notices this while inflating: with 65535 stated it finds one more byte, with 65537 the data
    // ends early. For stored entries the compressed size keeps the true count, so comparing the
    // two is enough. The signature has a single message for both directions. The last row changes
    // nothing and shows that the patching itself does no harm.
    const struct
    {
        const char* label;
        std::string entry;
        bool deflated;
        std::int64_t sizeChange; // to the size the headers state
        std::string expected;
    } cases[] = {
        {"deflated data entry, one byte more than stated", digest, true, -1,
         "File in file package is larger than it states."},
        {"deflated data entry, half of it stated", digest, true, -std::int64_t(payload.size() / 2),
         "File in file package is larger than it states."},
        {"deflated manifest, one byte more than stated", "Manifest.xml", true, -1,
         "Manifest is larger than it states."},
        {"deflated data entry, one byte less than stated", digest, true, 1,
         "File in file package is smaller than it states."},
        {"deflated manifest, one byte less than stated", "Manifest.xml", true, 1,
         "Manifest is smaller than it states."},
        {"stored data entry, one byte more than stated", digest, false, -1,
         "File in file package is larger than it states."},
        {"stored data entry, one byte less than stated", digest, false, 1,
         "File in file package is smaller than it states."},
        {"deflated signature, one byte more than stated", "Manifest.xml.sig", true, -1,
         "Manifest signature has an invalid size."},
        {"deflated signature, one byte less than stated", "Manifest.xml.sig", true, 1,
         "Manifest signature has an invalid size."},
        {"as stated", digest, true, 0, "(no exception)"},
    };
    TemporaryDirectory directory;
    for (const auto& c : cases) {
        const std::string path = directory.Path("package.zip");
        WriteRawPackage(path, manifest, {{digest, payload}});
        // Filled in by the callback below and used after the package is closed again.
        std::uint64_t stated = 0;
        ChangePackage(path, [&](zip_t* zip) {
            const zip_int64_t index = zip_name_locate(zip, c.entry.c_str(), 0);
            zip_stat_t status;
            zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &status);
            // The size before the patch; deflating the entry does not change it.
            stated = status.size;
            if (c.deflated)
                zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        });
        // Patched as raw bytes after libzip has closed the file, since libzip itself would write
        // the true size.
        auto bytes = ReadWholeFile(path);
        // A negative change works although stated is unsigned: the sum wraps, so 65536 and -1 give
        // 65535.
        PatchEntryField(bytes, c.entry, 22, 24, static_cast<std::uint32_t>(stated + c.sizeChange), 4);
        WriteWholeFile(path, bytes);
        const std::uint64_t before = PackageZipReader::ExtractedBytes();
        EXPECT_EQ(FailureOf([&] { ReadPackage(path); }), c.expected) << c.label;
        // At most the whole manifest, signature and payload, and one byte beyond a stated size.
        // The bound covers all rows, also those that stop earlier.
        EXPECT_LE(PackageZipReader::ExtractedBytes() - before,
                  manifest.size() + SignatureSize() + payload.size() + 1)
            << c.label;
    }
}

// One file read alone leaves every other entry untouched.
TEST(FileArchiveParser, ReadFileTakesOutOnlyThatFile)
{
    const std::string wanted = "the wanted file's bytes";
    // 1 MiB, and listed and stored ahead of the wanted file, so a reader that went through the
    // entries in order would show in the count.
    const std::string other(std::size_t(1) << 20, 'o');
    TemporaryDirectory directory;
    const std::string path = directory.Path("package.zip");
    const std::string manifest =
        Manifest(Files(FileElement("Other.bin", DigestText(other)) +
                       FileElement("Wanted.xml", DigestText(wanted), "<Application>App</Application>")));
    WriteRawPackage(path, manifest, {{DigestText(other), other}, {DigestText(wanted), wanted}});
    // Manifest and signature are read even for a single file, since the digest of the file comes
    // from the verified manifest.
    const std::uint64_t before = PackageZipReader::ExtractedBytes() + manifest.size() + SignatureSize();
    const auto file = FileArchiveParser().ReadFile(path, TestPublicKey(), "Wanted.xml");
    // Equality and not an upper bound: the read past the end of the entry returns no byte and so
    // adds nothing to the count.
    EXPECT_EQ(PackageZipReader::ExtractedBytes() - before, wanted.size());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetApplication(), "App");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->GetData()->GetData()), wanted.size()), wanted);
    // A name the manifest does not list gives an empty pointer and no exception, so callers have
    // to test the result.
    EXPECT_FALSE(FileArchiveParser().ReadFile(path, TestPublicKey(), "Missing.xml"));
    // The file is there and intact; the foreign key alone makes the read fail.
    EXPECT_EQ(FailureOf([&] { FileArchiveParser().ReadFile(path, ForeignPublicKey(), "Wanted.xml"); }),
              "Manifest could not be verified.");
}
