/*
 * Checks opening, writing and whole-file replacement against real files in a temporary directory.
 * Write opens, writes and closes through the library, while Contents and Mode look at the result
 * through the standard stream and stat, so the library is not checked against itself. The umask is
 * fixed before a test body runs because the expected permission bits depend on it.
 */
#include "llk/FileWriting.h"

#include "TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t Mode(const std::string& path)
{
    struct stat status;
    // The mask 07777 drops the file type bits. A path that cannot be examined gives 0, which
    // matches neither 0644 nor 0600, so a missing file fails the comparison.
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class FileWriting : public ::testing::Test
{
protected:
    llk::test::TempDir mDir;
    mode_t mUmask = 0;
    void SetUp() override
    {
        ASSERT_TRUE(mDir.ok());
        // The umask belongs to the whole process; 022 takes write permission from group and
        // others, which the 0644 expected of new files relies on.
        mUmask = umask(022);
    }
    void TearDown() override { umask(mUmask); }

    void Write(const std::string& path, bool append, const std::string& text)
    {
        const int descriptor = llk::OpenFileForWriting(path.c_str(), append);
        // A fatal assertion only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_GE(descriptor, 0) << path;
        EXPECT_EQ(llk::WriteAll(descriptor, text.data(), text.size()), 0u);
        close(descriptor);
    }
};

TEST_F(FileWriting, TruncatesOrAppendsRegularFiles)
{
    const std::string path = mDir / "log";
    ASSERT_NO_FATAL_FAILURE(Write(path, false, "first\n"));
    EXPECT_EQ(Mode(path), 0644u);
    ASSERT_NO_FATAL_FAILURE(Write(path, true, "second\n"));
    EXPECT_EQ(Contents(path), "first\nsecond\n");
    ASSERT_NO_FATAL_FAILURE(Write(path, false, "third\n"));
    EXPECT_EQ(Contents(path), "third\n");
}

TEST_F(FileWriting, NeverFollowsASymbolicLink)
{
    const std::string target = mDir / "target";
    const std::string link = mDir / "link";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (bool append : {false, true}) {
        EXPECT_LT(llk::OpenFileForWriting(link.c_str(), append), 0);
        EXPECT_EQ(errno, ELOOP);
    }
    EXPECT_NE(llk::ReplaceFile(link.c_str(), "new", 3), 0u);
    EXPECT_EQ(Contents(target), "keep");
    // A replacement by rename would spare the target but turn the link into a regular file, so the
    // link itself is checked too.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(FileWriting, OtherFilesAreWrittenWithoutTruncation)
{
    // A FIFO cannot be truncated: a truncating open would fail on it.
    const std::string fifo = mDir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end comes first: a non-blocking read open succeeds without a writer, and the write
    // open below needs a reader.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_NO_FATAL_FAILURE(Write(fifo, false, "through"));
    char got[16] = {};
    // "through" is 7 bytes; the rest of the zeroed buffer terminates the string for the next
    // check.
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    close(reader);

    // Without a reader the open fails at once instead of blocking.
    EXPECT_LT(llk::OpenFileForWriting(fifo.c_str(), true), 0);
    EXPECT_NE(llk::ReplaceFile(fifo.c_str(), "x", 1), 0u);
    EXPECT_NE(llk::ReplaceFile(mDir.path().c_str(), "x", 1), 0u);

    ASSERT_NO_FATAL_FAILURE(Write("/dev/null", false, "gone"));
}

TEST_F(FileWriting, ReplaceKeepsModesAndLeavesNoTemporaryFile)
{
    const std::string fresh = mDir / "fresh.xml";
    EXPECT_EQ(llk::ReplaceFile(fresh.c_str(), "<a/>", 4), 0u);
    EXPECT_EQ(Contents(fresh), "<a/>");
    EXPECT_EQ(Mode(fresh), 0644u);

    const std::string secret = mDir / "secret.xml";
    // The old text is longer than "<b/>", so an overwrite without truncation would leave a tail.
    std::ofstream(secret) << "old contents, longer than the new";
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    EXPECT_EQ(llk::ReplaceFile(secret.c_str(), "<b/>", 4), 0u);
    EXPECT_EQ(Contents(secret), "<b/>");
    EXPECT_EQ(Mode(secret), 0600u);

    EXPECT_NE(llk::ReplaceFile((mDir / "missing/x.xml").c_str(), "x", 1), 0u);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mDir.path()))
        entries += entry.is_regular_file() ? 1 : 0;
    // Only fresh.xml and secret.xml may remain; a temporary file left by a replacement, failed or
    // not, would be a third.
    EXPECT_EQ(entries, 2u);
}

} // namespace
