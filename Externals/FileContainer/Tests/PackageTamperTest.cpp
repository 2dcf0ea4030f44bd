// What a changed, broken or hostile package gives: a clear error, never a crash.
#include "TestPackages.h"

#include "KPX/FileContainer/FileArchiveParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace KPX::FileContainer;
using namespace KPX::FileContainer::Testing;

namespace {

// The bad CRC case searches the raw package for these 50 bytes, which works only while the writer
// stores them uncompressed.
const std::string kImage = "firmware image bytes that the tamper table changes";

// A signed package with one file, written by the library's own writer.
void WriteGoodPackage(const std::string& path)
{
    const boost::shared_ptr<FileArchive> archive(new FileArchive());
    archive->AddFile(boost::shared_ptr<File>(new File("Image.bin", kImage.data(), kImage.size())));
    FileArchiveParser().Write(path, TestPrivateKey(), archive);
}

// Edits the bytes behind libzip's back, so CRCs, sizes and headers stay as they were unless the
// change touches them. ChangePackage, in contrast, lets libzip write matching ones.
void ChangeRaw(const std::string& path, const std::function<void(std::vector<unsigned char>&)>& change)
{
    auto bytes = ReadWholeFile(path);
    change(bytes);
    WriteWholeFile(path, bytes);
}

// The caps are low enough for small inputs to exceed them: 128 KiB of padding passes the 64 KiB
// manifest cap, and 8 MiB of zeros passes the 1 MiB entry cap.
FileArchiveParser::Limits SmallLimits()
{
    FileArchiveParser::Limits limits;
    limits.manifestSize = 64 * 1024;
    limits.entrySize = 1 << 20;
    limits.totalSize = 4 << 20;
    return limits;
}

} // namespace

// Each row gets its own path, is changed, and is then read with the row's key and limits; the
// failure text must match exactly. The untouched row shows that the starting package reads without
// an exception, so the other refusals come from their change, key or limit.
TEST(PackageTamper, EveryChangeIsRefused)
{
    // The package names an entry by the digest text of its content, so this finds the image inside
    // the ZIP.
    const std::string entry = DigestText(kImage);
    const std::string zeros(8 << 20, '\0');
    // ReplaceEntry gives libzip a pointer into the buffer without copying it, and the bytes are
    // read when ChangePackage closes the archive, after the inner lambda has returned. The
    // replacement therefore lives out here, as zeros does, and must not change before that close.
    std::string kept;
    const struct
    {
        const char* label;
        std::function<void(const std::string&)> change;
        std::string expected;
        // Null selects TestPublicKey().
        const CryptoPP::RSAFunction* key = nullptr;
        // Zero keeps the total from SmallLimits().
        std::uint64_t totalSize = 0;
    } cases[] = {
        {"untouched", [](const std::string&) {}, "(no exception)"},
        {"manifest byte flipped",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 kept = ReadEntry(zip, "Manifest.xml");
                 // Flips one bit in the middle. The replaced entry gets a fresh CRC, so it still
                 // reads well and the signature check has to catch the change.
                 kept[kept.size() / 2] ^= 0x01;
                 ReplaceEntry(zip, "Manifest.xml", kept);
             });
         },
         "Manifest could not be verified."},
        {"signature missing",
         [](const std::string& path) {
             ChangePackage(path, [](zip_t* zip) { zip_delete(zip, zip_name_locate(zip, "Manifest.xml.sig", 0)); });
         },
         "No signature available."},
        {"manifest missing",
         [](const std::string& path) {
             ChangePackage(path, [](zip_t* zip) { zip_delete(zip, zip_name_locate(zip, "Manifest.xml", 0)); });
         },
         "No manifest available."},
        {"foreign key", [](const std::string&) {}, "Manifest could not be verified.", &ForeignPublicKey()},
        {"signature with a leading zero byte",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 // A leading zero does not alter the big-endian number that the signature bytes
                 // stand for, so the length has to be checked to tell the two apart.
                 kept = std::string(1, '\0') + ReadEntry(zip, "Manifest.xml.sig");
                 ReplaceEntry(zip, "Manifest.xml.sig", kept);
             });
         },
         "Manifest signature has an invalid size."},
        {"signature cut short",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 kept = ReadEntry(zip, "Manifest.xml.sig").substr(1);
                 ReplaceEntry(zip, "Manifest.xml.sig", kept);
             });
         },
         "Manifest signature has an invalid size."},
        {"entry replaced with a valid CRC",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 kept = kImage;
                 // Turns the leading 'f' into 'F'. Length and CRC are consistent for the new
                 // content, which leaves the hash to expose it.
                 kept[0] = 'F';
                 ReplaceEntry(zip, entry, kept);
             });
         },
         "File in file package does not match its hash."},
        {"bad CRC",
         [&](const std::string& path) {
             ChangeRaw(path, [&](std::vector<unsigned char>& bytes) {
                 // The same 'f' to 'F' change, made by flipping bit 0x20 in the raw file. The
                 // recorded CRC still belongs to the old bytes, so reading the entry fails before
                 // its hash matters.
                 const auto at = std::search(bytes.begin(), bytes.end(), kImage.begin(), kImage.end());
                 ASSERT_NE(at, bytes.end());
                 *at ^= 0x20;
             });
         },
         "A file could not be found."},
        {"entry missing",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) { zip_delete(zip, zip_name_locate(zip, entry.c_str(), 0)); });
         },
         "A file could not be found."},
        {"bzip2 entry",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 // The content still matches its hash; what differs is the compression method.
                 zip_set_file_compression(zip, zip_name_locate(zip, entry.c_str(), 0), ZIP_CM_BZIP2, 0);
             });
         },
         "A file could not be found."},
        {"unknown compression method",
         [&](const std::string& path) {
             // The method is a two-byte field at offset 8 of the local header and offset 10 of the
             // central one. Both get the same value, so the headers still agree with each other.
             ChangeRaw(path, [&](std::vector<unsigned char>& bytes) { PatchEntryField(bytes, entry, 8, 10, 99, 2); });
         },
         "Could not open file package."},
        {"not a ZIP",
         [](const std::string& path) { WriteWholeFile(path, Bytes("PK\x03\x04 but nothing more")); },
         "Could not open file package."},
        {"truncated ZIP",
         [](const std::string& path) {
             // A ZIP is located through the record at its end, which the cut removes.
             ChangeRaw(path, [](std::vector<unsigned char>& bytes) { bytes.resize(bytes.size() / 2); });
         },
         "Could not open file package."},
        {"deflate bomb stating its size",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 ReplaceEntry(zip, entry, zeros);
                 // Deflate shrinks the zeros to a small fraction, but the headers state the full 8
                 // MiB, so the stated size alone exceeds the entry cap.
                 zip_set_file_compression(zip, zip_name_locate(zip, entry.c_str(), 0), ZIP_CM_DEFLATE, 9);
             });
         },
         "File in file package is too large."},
        {"deflate bomb understating its size",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 ReplaceEntry(zip, entry, zeros);
                 zip_set_file_compression(zip, zip_name_locate(zip, entry.c_str(), 0), ZIP_CM_DEFLATE, 9);
             });
             // Has to follow ChangePackage, because libzip writes the true sizes on closing. The
             // uncompressed size, at offsets 22 and 24, now says 50 while the stream inflates to
             // 8388608 bytes, so the reader must count what it really gets.
             ChangeRaw(path, [&](std::vector<unsigned char>& bytes) {
                 PatchEntryField(bytes, entry, 22, 24, static_cast<std::uint32_t>(kImage.size()), 4);
             });
         },
         "File in file package is larger than it states."},
        {"content above the package total", [](const std::string&) {}, "File package content is too large.",
         nullptr, kImage.size() - 1},
        {"manifest above its cap",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 // The padding spoils the signature too, so the expected message also shows that
                 // the size is checked before the signature.
                 kept = ReadEntry(zip, "Manifest.xml") + std::string(128 * 1024, ' ');
                 ReplaceEntry(zip, "Manifest.xml", kept);
             });
         },
         "Manifest is too large."},
        {"entry encrypted with a password",
         [&](const std::string& path) {
             ChangePackage(path, [&](zip_t* zip) {
                 // Read() takes no password, so the entry cannot be decrypted.
                 ASSERT_EQ(zip_file_set_encryption(zip, zip_name_locate(zip, entry.c_str(), 0), ZIP_EM_AES_256,
                                                   "password"),
                           0);
             });
         },
         "A file could not be found."},
        // What the central directory names differs from what stands at the entry.
        {"local header differs from the central directory",
         [&](const std::string& path) {
             ChangeRaw(path, [&](std::vector<unsigned char>& bytes) {
                 const std::string local = std::string("PK\x03\x04");
                 // The bound keeps the 30-byte header and the name after it inside the file.
                 for (std::size_t at = 0; at + 30 + entry.size() <= bytes.size(); ++at) {
                     if (std::equal(local.begin(), local.end(), bytes.begin() + at) &&
                         std::equal(entry.begin(), entry.end(), bytes.begin() + at + 30)) {
                         // Picks a letter that is sure to differ: a leading 'A' becomes 'B',
                         // anything else becomes 'A'. The length stays the same and the central
                         // directory keeps the old name.
                         bytes[at + 30] = entry[0] == 'A' ? 'B' : 'A';
                         return;
                     }
                 }
                 FAIL() << "no local header of the entry";
             });
         },
         "Could not open file package."},
        {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
         "Could not open file package."},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "Could not open file package."},
    };
    TemporaryDirectory directory;
    int round = 0;
    for (const auto& c : cases) {
        const std::string path = directory.Path("package" + std::to_string(round++) + ".zip");
        // mkdir and mkfifo fail if the path exists, so these two rows start without a package. A
        // plain open of a FIFO for reading would wait for a writer, so the reader must refuse it
        // without blocking.
        if (std::string(c.label) != "a directory" && std::string(c.label) != "a FIFO")
            WriteGoodPackage(path);
        // A failed ASSERT inside a change leaves just that lambda, so the read below still runs.
        c.change(path);
        FileArchiveParser::Limits limits = SmallLimits();
        // The row for the package total passes 49, one byte less than the image.
        if (c.totalSize != 0)
            limits.totalSize = c.totalSize;
        const CryptoPP::RSAFunction& key = c.key != nullptr ? *c.key : TestPublicKey();
        EXPECT_EQ(FailureOf([&] { FileArchiveParser(limits).Read(path, key); }), c.expected) << c.label;
    }
}
