/*
 * Writes log lines through cLogFile and reads the file back to check their format, length limit
 * and placement. Lines splits the file at its newlines, and the tests then match the timestamp or
 * cut it off to compare the rest. Other tests cover two logs sharing one file, paths that must be
 * refused and several threads writing to one log. The files are read while the logs may still be
 * open, so the checks rely on each line being written through at once.
 */
#include "llk/LogFile.h"

#include "TempDir.h"
#include "llk/AutoreleasePool.h"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Only text that ends in a newline counts as a line: "a\nb" gives just "a". A record that lost its
// newline therefore changes the count. The optional raw receives the whole text unsplit.
std::vector<std::string> Lines(const std::string& path, std::string* raw = nullptr)
{
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw)
        *raw = all;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

class LogFile : public ::testing::Test
{
protected:
    llk::cAutoreleasePool mPool;
    llk::test::TempDir mDir;
    void SetUp() override { ASSERT_TRUE(mDir.ok()); }
};

TEST_F(LogFile, LineFormatPerLevel)
{
    const std::string path = mDir / "trace.log";
    llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->ClassCode(), 71u);
    EXPECT_STREQ(log->ClassName(), "cLogFile");
    log->Trace("t %d", 1);
    log->Warning("w %s", "two");
    log->Debug("d %u", 3u);
    log->Error("e %c", '4');
    log->Info("i %x", 5);
    log->Print("called");

    // Written through at once: read while the log is still open.
    const std::vector<std::string> lines = Lines(path);
    // Fatal on purpose, since the loop below indexes the six expected patterns by line number.
    ASSERT_EQ(lines.size(), 6u);
    // These are regular expressions, hence the escaped brackets. Info has a blank in place of a
    // level letter, and Print has no brackets but keeps a leading space.
    const char* expected[] = {"\\[T\\] t 1", "\\[W\\] w two", "\\[D\\] d 3",
                              "\\[E\\] e 4", "\\[ \\] i 5",   " called"};
    // The space after the milliseconds belongs to this pattern, so the fourth group of a Print
    // line still starts with the second space.
    const std::regex stamp("(\\d{4})-(\\d{2})-(\\d{2}) \\d{2}:\\d{2}:\\d{2}\\.\\d{3} (.*)");
    const time_t now = time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, stamp));
        EXPECT_TRUE(std::regex_match(match[4].str(), std::regex(expected[i])));
        // tm_year counts from 1900 and tm_mon from 0, hence the additions here and below.
        EXPECT_EQ(std::stoi(match[1]), today.tm_year + 1900);
        EXPECT_EQ(std::stoi(match[2]), today.tm_mon + 1);
    }
}

TEST_F(LogFile, ArgumentsAreNeverFormats)
{
    const std::string path = mDir / "percent.log";
    llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
    ASSERT_NE(log, nullptr);
    // The argument must come out unchanged. If the finished text were used as a format again, its
    // %s, %n and %d would fetch arguments that were never passed.
    log->Print("open %s", "/tmp/100%/%s%n%d");
    log->Print("%s", "50% done");
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    // The timestamp takes 23 characters and the space after it one, so position 24 is where the
    // text of the call starts.
    EXPECT_EQ(lines[0].substr(24), " open /tmp/100%/%s%n%d");
    EXPECT_EQ(lines[1].substr(24), " 50% done");
}

TEST_F(LogFile, LongLinesAreCutTo511WithTheirNewline)
{
    const std::string path = mDir / "long.log";
    llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
    ASSERT_NE(log, nullptr);
    const std::string message(600, 'x');
    log->Error("%s", message.c_str());
    log->Print("after");
    std::string raw;
    const std::vector<std::string> lines = Lines(path, &raw);
    ASSERT_EQ(lines.size(), 2u);
    // The limit of 511 includes the newline. The 510 characters before it are 24 of timestamp and
    // space, 4 of "[E] " and 482 of the 600 x's.
    EXPECT_EQ(lines[0].size() + 1, 511u);
    EXPECT_EQ(lines[0].back(), 'x');
    // The cut line must still end in a newline, or this text would run on from the x's.
    EXPECT_EQ(lines[1].substr(24), " after");
}

TEST_F(LogFile, AppendOrCreateAnew)
{
    const std::string path = mDir / "shared.log";
    {
        llk::cAutoreleasePool pool;
        // Two logs are open on one path at once. Their lines must follow each other in call order;
        // with separate write positions, the second log would overwrite the first one's line.
        llk::cLogFile* first = llk::cLogFile::New(path.c_str(), true);
        llk::cLogFile* second = llk::cLogFile::New(path.c_str(), true);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first->Print("one");
        second->Print("two");
        first->Print("three");
    }
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(24), " two");
    EXPECT_EQ(lines[2].substr(24), " three");

    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The umask is not fixed in this test, so single bits are checked instead of an exact mode: no
    // writing for group and others, reading and writing for the owner.
    EXPECT_EQ(status.st_mode & 0022, 0u);
    EXPECT_EQ(status.st_mode & 0600, 0600u);

    // Without appending, the three earlier lines must be gone.
    llk::cLogFile* fresh = llk::cLogFile::New(path.c_str(), false);
    ASSERT_NE(fresh, nullptr);
    fresh->Print("anew");
    lines = Lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(24), " anew");
}

TEST_F(LogFile, RefusesLinksAndMissingDirectories)
{
    const std::string target = mDir / "target";
    const std::string link = mDir / "link.log";
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The refusal is told on standard error, with the reason, once per attempt.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(llk::cLogFile::New(link.c_str(), false), nullptr);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(link + " not opened: a symbolic link"), std::string::npos) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_EQ(llk::cLogFile::New(link.c_str(), true), nullptr);
    // The target is checked after both attempts, so neither truncation nor appending through the
    // link goes unnoticed.
    EXPECT_EQ(Lines(target), std::vector<std::string>{"keep"});
    // A missing directory is not created, and a null path is refused in the same way.
    EXPECT_EQ(llk::cLogFile::New((mDir / "none/x.log").c_str(), true), nullptr);
    EXPECT_EQ(llk::cLogFile::New(nullptr, true), nullptr);
}

TEST_F(LogFile, ConcurrentWritersKeepLinesWhole)
{
    const std::string path = mDir / "threads.log";
    llk::cLogFile* log = llk::cLogFile::New(path.c_str(), false);
    ASSERT_NE(log, nullptr);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < kLines; ++i)
                log->Info("writer %d line %03d %s", t, i,
                          std::string(100, static_cast<char>('a' + t)).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    // The writers are joined first, so the file is complete when it is read.
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // A repeated group keeps only its last repetition, so the second capture is the final letter
    // of the hundred. The full match also rejects a line with pieces of another one inside it.
    const std::regex whole(".{23} \\[ \\] writer ([0-3]) line \\d{3} ([a-d]){100}");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        // Thread 2 writes the letter c: '2' - '0' and 'c' - 'a' are both 2. A mismatch means that
        // text from two threads was mixed.
        EXPECT_EQ(match[1].str()[0] - '0', match[2].str()[0] - 'a');
    }
}

} // namespace
