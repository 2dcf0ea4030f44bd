// Files, infos and the in-memory package.
#include "TestPackages.h"

#include "KPX/FileContainer/FileArchive.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using namespace KPX::FileContainer;
using namespace KPX::FileContainer::Testing;

// The getters must return the trimmed text, with the slash and letter case of the name left as
// they were.
TEST(File, NamesAndTextsAreTrimmedAndChecked)
{
    File file("  \tFirmware/Image.bin \n");
    EXPECT_EQ(file.GetName(), "Firmware/Image.bin");
    // Pointers are compared here, not contents: a file made from a name alone must hold the very
    // object that Data::New() returns, and that call must give the same one again.
    EXPECT_EQ(file.GetData().get(), Data::New().get());

    file.SetContentType(" application/octet-stream ");
    EXPECT_EQ(file.GetContentType(), "application/octet-stream");
    EXPECT_FALSE(file.HasApplication());
    file.SetApplication(" Updater ");
    EXPECT_EQ(file.GetApplication(), "Updater");
    // Clears the application so that GetApplication() in the table below has nothing to return.
    file.ResetApplication();

    const auto bytes = Bytes("x");
    // The second case passes an empty name together with a null pointer and expects the message
    // about the name, so the name has to be checked before the data.
    const struct
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { File(" \t "); }, "Invalid file name passed."},
        {[] { File("", boost::shared_ptr<Data>()); }, "Invalid file name passed."},
        {[] { File("a", boost::shared_ptr<Data>()); }, "No data passed."},
        {[&] { File("a", bytes.data(), 0); }, "Invalid size passed."},
        {[&] { file.SetContentType("  "); }, "Invalid content type passed."},
        {[&] { file.SetApplication(""); }, "Invalid application passed."},
        {[&] { file.GetApplication(); }, "No application available."},
        {[] { File("a").GetContentType(); }, "No content type available."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf(c.call), c.message);
    // The table tried to set a blank content type, and that refused call must leave the earlier
    // value in place.
    EXPECT_EQ(file.GetContentType(), "application/octet-stream");
}

TEST(Info, NamesMustBePortable)
{
    // The name is trimmed but the value keeps its spaces, as the next line checks.
    EXPECT_EQ(Info(" Board-Rev_2 ", " any value ").GetName(), "Board-Rev_2");
    EXPECT_EQ(Info("x", " any value ").GetValue(), " any value ");
    // Two dots pass as a name, although the loop below expects a leading or a trailing dot to be
    // refused in longer names.
    EXPECT_EQ(Info("..").GetName(), "..");
    for (const char* name : {"two words", "", ".hidden", "-dash", "trailing.", "a/b"})
        EXPECT_EQ(FailureOf([&] { Info info(name); }), "Invalid name passed.") << name;

    Info info("Name");
    // A refused name must not replace the old one.
    EXPECT_EQ(FailureOf([&] { info.SetName("bad name"); }), "Invalid name passed.");
    EXPECT_EQ(info.GetName(), "Name");
}

TEST(FileArchive, FilesByExactName)
{
    FileArchive archive;
    const boost::shared_ptr<File> first(new File("Image.bin", Bytes("first").data(), 5));
    archive.AddFile(first);
    // File trims its name before the archive sees it, so " Image.bin " collides with "Image.bin".
    EXPECT_EQ(FailureOf([&] { archive.AddFile(boost::shared_ptr<File>(new File(" Image.bin "))); }),
              "File with duplicate name found.");
    EXPECT_EQ(archive.GetFile("Image.bin").get(), first.get());
    // Lookup respects letter case.
    EXPECT_FALSE(archive.ContainsFile("image.bin"));
    EXPECT_EQ(FailureOf([&] { archive.GetFile("image.bin"); }), "No file with the given name found.");
    EXPECT_EQ(FailureOf([&] { archive.AddFile(boost::shared_ptr<File>()); }), "No file passed.");
    // Neither the duplicate nor the null pointer may leave a trace in the list.
    EXPECT_EQ(archive.GetFiles().size(), 1u);

    archive.RemoveFile("Image.bin");
    EXPECT_FALSE(archive.ContainsFile("Image.bin"));
    EXPECT_EQ(FailureOf([&] { archive.RemoveFile("Image.bin"); }), "File with the given name not found.");
    // The archive gives up its share on removal, while the test's own pointer keeps the file
    // alive.
    EXPECT_EQ(first->GetName(), "Image.bin");
}

TEST(FileArchive, DescriptionAndTimestamp)
{
    FileArchive archive;
    EXPECT_EQ(FailureOf([&] { archive.GetDescription(); }), "No description available.");
    EXPECT_EQ(FailureOf([&] { archive.SetDescription(""); }), "Invalid description passed.");
    // Unlike names, a description keeps its outer spaces.
    archive.SetDescription(" kept as given ");
    EXPECT_EQ(archive.GetDescription(), " kept as given ");

    EXPECT_FALSE(archive.HasCreationTimestamp());
    // The fraction is 123 microseconds, so the comparison would notice a timestamp cut to whole
    // seconds.
    const auto stamp = boost::posix_time::time_from_string("2026-12-15 10:20:30.000123");
    archive.SetCreationTimestamp(stamp);
    EXPECT_EQ(archive.GetCreationTimestamp(), stamp);
    archive.ResetCreationTimestamp();
    EXPECT_EQ(FailureOf([&] { archive.GetCreationTimestamp(); }), "No creation timestamp available.");
}
