/*
 * Checks the process-wide Logger and the FileLogger behind it, using real files. Each test
 * installs a logger, writes through the static Log, resets the logger and then reads the file
 * back. Covered are the line format, appending, replacing a logger, writing from two threads, and
 * which paths may be opened.
 */
#include "KPX/System/Exception.h"
#include "KPX/Tools/FileLogger.h"
#include "KPX/Tools/Logger.h"

#include "LogLine.h"

#include <gtest/gtest.h>

#include "FailureOf.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using KPX::Tools::FileLogger;
using KPX::Tools::Logger;

namespace {

// Gives each test a fresh directory. The installed logger is static state that outlives a test, so
// TearDown resets it before removing the directory.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kpxlogXXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override
    {
        Logger::ResetLogger();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Gives an empty string for a file that is missing as well as for one that is empty.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file when
    // this returns. Existing content is replaced.
    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string m_dir;
};

// The logger lives only inside the call, so a successful open is closed again before "no
// exception" is returned.
std::string OpenFailure(const std::string& path, bool append)
{
    return KpxTest::FailureOf([&] { FileLogger logger(path, append); });
}

} // namespace

TEST_F(LoggerTest, LogWithoutLoggerDoesNothing)
{
    Logger::Log("nobody listens");
    const std::string path = Path("log.txt");
    Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(path, false)));
    Logger::ResetLogger();
    Logger::Log("after reset");
    EXPECT_EQ("", Read(path));
}

TEST_F(LoggerTest, AppendKeepsAndTruncateCuts)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        const std::string path = Path("log.txt");
        WriteFile(path, "old line\n");
        Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(path, append)));
        Logger::Log("new line");
        Logger::ResetLogger();
        const std::string text = Read(path);
        // rfind with position 0 can match only at the very start, so this asks whether the old
        // line still leads the file: yes when appending, no when truncating.
        EXPECT_EQ(append, text.rfind("old line\n", 0) == 0) << text;
        EXPECT_NE(std::string::npos, text.find(": new line\n"));
    }
}

TEST_F(LoggerTest, LineFormat)
{
    const std::string path = Path("log.txt");
    Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(path, false)));
    // The length 45 covers 38 visible characters, the null and "hidden". The expected line stops
    // at the null.
    Logger::Log(std::string("Device transfer timed out, cancelling.\0hidden", 45));
    Logger::ResetLogger();
    // The fraction is optional because a time with zero microseconds is written without it, as the
    // last check of this test shows.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?: Device transfer timed out, cancelling\.\n)");
    EXPECT_TRUE(std::regex_match(Read(path), line)) << Read(path);

    std::tm time{};
    // tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026. The 4250
    // microseconds are padded to six digits, .004250.
    time.tm_year = 126;
    time.tm_mon = 2;
    time.tm_mday = 4;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 7;
    EXPECT_EQ("2026-03-04 09:05:07.004250: m\n", KPX::Tools::FormatLogLine(time, 4250, "m"));
    // Percent signs in a message must come out as they are and not act as format directives.
    EXPECT_EQ("2026-03-04 09:05:07: %s%n\n", KPX::Tools::FormatLogLine(time, 0, "%s%n"));
}

TEST_F(LoggerTest, TwoThreadsWriteWholeLines)
{
    const std::string path = Path("log.txt");
    Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(path, false)));
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    std::thread ta([&] { for (int i = 0; i < 50; ++i) Logger::Log(a); });
    std::thread tb([&] { for (int i = 0; i < 50; ++i) Logger::Log(b); });
    ta.join();
    tb.join();
    Logger::ResetLogger();
    std::istringstream lines(Read(path));
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        ++count;
        // The colons inside the time have no space after them, so the first ": " ends the
        // timestamp and the message starts two characters later. Mixed output from both threads
        // would match neither string.
        const std::string message = l.substr(l.find(": ") + 2);
        EXPECT_TRUE(message == a || message == b) << l;
    }
    // Two threads with 50 messages each; a lost or split line would change the count.
    EXPECT_EQ(100, count);
}

TEST_F(LoggerTest, SecondLoggerReplacesFirst)
{
    const std::string first = Path("first.txt");
    const std::string second = Path("second.txt");
    Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(first, false)));
    Logger::Log("one");
    Logger::SetLogger(boost::shared_ptr<Logger>(new FileLogger(second, false)));
    Logger::Log("two");
    Logger::ResetLogger();
    EXPECT_NE(std::string::npos, Read(first).find("one"));
    EXPECT_EQ(std::string::npos, Read(first).find("two"));
    EXPECT_NE(std::string::npos, Read(second).find("two"));
    EXPECT_EQ("No logger passed.", KpxTest::FailureOf([] { Logger::SetLogger(boost::shared_ptr<Logger>()); }));
}

TEST_F(LoggerTest, UnsafeTargetsAreRefused)
{
    // A link planted at the log path is not followed, so its target stays whole.
    const std::string target = Path("target.txt");
    WriteFile(target, "precious\n");
    ASSERT_EQ(0, ::symlink(target.c_str(), Path("link.txt").c_str()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("Could not open file.", OpenFailure(Path("link.txt"), false));
    const std::string told = ::testing::internal::GetCapturedStderr();
    // The exception text is general; the path and the reason go to stderr, which is captured
    // around the open.
    EXPECT_NE(std::string::npos, told.find(Path("link.txt") + " not opened: a symbolic link")) << told;
    EXPECT_EQ("precious\n", Read(target));

    // A pipe without reader fails at once instead of blocking.
    ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0600));
    EXPECT_EQ("Could not open file.", OpenFailure(Path("fifo"), false));
    // A missing directory is not created, even when appending.
    EXPECT_EQ("Could not open file.", OpenFailure(Path("missing/log.txt"), true));

    // A device is written to but never cut.
    EXPECT_EQ("no exception", OpenFailure("/dev/null", false));

    // A new file is private to its owner.
    const std::string fresh = Path("fresh.txt");
    EXPECT_EQ("no exception", OpenFailure(fresh, true));
    struct stat info;
    ASSERT_EQ(0, ::stat(fresh.c_str(), &info));
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
}
