/*
 * Pins down the runtime helpers by their visible results: checksums, console lines, error codes,
 * per-thread values, memory, random numbers, environment, files, time and priority. Console lines
 * are checked both by composing them into a local buffer and by capturing standard output, since
 * the log functions add the current time. Tests that change state shared by the process put it
 * back or do the work in a child process.
 */
#include "llk/Runtime.h"

#include "llk/Console.h"
#include "llk/Crc32.h"
#include "llk/Memory.h"
#include "llk/Result.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(Crc32Test, KnownValuesWithoutFinalInversion)
{
    struct Case
    {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"abc", 0xCADBBE3Du},
        {"", 0xFFFFFFFFu},
        {"123456789", 0x340BC6D9u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(llk::Crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
        EXPECT_EQ(llk::Crc32Text(c.text), c.crc) << c.text;
    }
    // Null text gives the same value as empty text, whatever length is passed.
    EXPECT_EQ(llk::Crc32(nullptr, 5), 0xFFFFFFFFu);
    EXPECT_EQ(llk::Crc32Text(nullptr), 0xFFFFFFFFu);
    // The usual CRC-32 is the inversion.
    EXPECT_EQ(~llk::Crc32("abc", 3), 0x352441C2u);
}

TEST(Crc32Test, CollidingNamesShareOneCrc)
{
    // A CRC alone can't tell two names apart; code that looks names up by CRC must allow for such
    // a pair.
    EXPECT_EQ(llk::Crc32Text("plumless"), llk::Crc32Text("buckeroo"));
}

TEST(ConsoleTest, LineFormForAFixedTime)
{
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so month 2 is March and prints as 03.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    char stamp[48];
    // The milliseconds are padded to three digits: 45 becomes .045.
    llk::ConsoleStamp(stamp, sizeof stamp, when, 45);
    char line[512];
    const std::size_t length = llk::ComposeLogLine(line, sizeof line, stamp, "[E]", "x");
    EXPECT_STREQ(line, "03-05-2024 14:07:09.045 [E] x\n");
    EXPECT_EQ(length, std::strlen(line));
}

TEST(ConsoleTest, LongMessageIsCutAndKeepsItsNewline)
{
    const std::string message(600, 'm');
    char line[512];
    const std::size_t length =
        llk::ComposeLogLine(line, sizeof line, "01-01-2024 00:00:00.000", "[T]", message.c_str());
    // The 600 letters don't fit, so the message gives way and not the newline: the last character
    // is the newline and the one before it still belongs to the message.
    EXPECT_EQ(length, llk::kLogLineMax);
    EXPECT_EQ(std::strlen(line), llk::kLogLineMax);
    EXPECT_EQ(line[length - 1], '\n');
    EXPECT_EQ(line[length - 2], 'm');
}

TEST(ConsoleTest, MessageTextIsNeverAFormat)
{
    testing::internal::CaptureStdout();
    // The percent signs arrive as an argument and must come out unchanged. If the finished message
    // were used as a format again, %n and %s would read arguments that don't exist.
    llk::LogWarning("%s", "100%d %n %s");
    llk::LogInfo("value %d", 42);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" [W] 100%d %n %s\n"), std::string::npos);
    EXPECT_NE(out.find(" [ ] value 42\n"), std::string::npos);
}

TEST(ConsoleTest, LongFormattedMessageKeepsWholeLine)
{
    const std::string big(700, 'q');
    testing::internal::CaptureStdout();
    llk::LogDebug("%s", big.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // Formatting 700 characters must not lose the line ending either; the line is cut to the same
    // maximum as a composed one.
    ASSERT_EQ(out.size(), llk::kLogLineMax);
    EXPECT_EQ(out.back(), '\n');
    // The stamp takes 23 characters, 10 for the date, a space and 12 for the time, so the level
    // mark starts at offset 23.
    EXPECT_EQ(out.substr(23, 5), " [D] ");
}

TEST(RuntimeTest, ErrorNumbersMapToResultCodes)
{
    // Several errors share one code: EIO counts as busy, and EINVAL and EPERM both end up as the
    // general failure.
    const std::pair<int, uint32_t> cases[] = {
        {0, llk::kOK},          {ENOENT, llk::kNotFound}, {EIO, llk::kBusy},
        {EBUSY, llk::kBusy},    {ENOMEM, llk::kNoMemory}, {ETIMEDOUT, llk::kTimedOut},
        {EINVAL, llk::kFailed}, {EPERM, llk::kFailed},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(llk::ErrorCode(error), code) << error;
    // On Linux 110 is ETIMEDOUT and 22 is EINVAL. The plain numbers also fix the values of the
    // result codes, which the named constants above would not.
    EXPECT_EQ(llk::ErrorCode(110), 6u);
    EXPECT_EQ(llk::ErrorCode(22), 1u);
    errno = ENOENT;
    EXPECT_EQ(llk::LastErrorCode(), llk::kNotFound);
}

TEST(RuntimeTest, RaiseThrowsOnlyNonZeroCodes)
{
    EXPECT_NO_THROW(llk::Raise(0));
    try {
        llk::Raise(5);
        // Reached only if Raise returns instead of throwing.
        FAIL() << "no exception";
    } catch (uint32_t code) {
        EXPECT_EQ(code, 5u);
    }
}

TEST(RuntimeTest, ThreadValuesArePerThread)
{
    // The thread values need the runtime to be set up beforehand.
    ASSERT_TRUE(llk::RuntimeIsSetUp());
    int a = 0, b = 0;
    llk::SetThreadValue(&a);
    llk::SetThreadValue2(&b);
    // Starts as non-null, so a null afterwards proves that the other thread really read its own
    // empty slot.
    void* seen1 = &a;
    void* seen2 = &b;
    std::thread other([&] {
        seen1 = llk::GetThreadValue();
        seen2 = llk::GetThreadValue2();
    });
    other.join();
    EXPECT_EQ(seen1, nullptr);
    EXPECT_EQ(seen2, nullptr);
    EXPECT_EQ(llk::GetThreadValue(), &a);
    EXPECT_EQ(llk::GetThreadValue2(), &b);
    // The slots point at locals of this test, so they must be cleared before it returns.
    llk::SetThreadValue(nullptr);
    llk::SetThreadValue2(nullptr);
}

TEST(RuntimeTest, MemoryHelpers)
{
    auto* block = static_cast<unsigned char*>(llk::Allocate(16, true));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0);
    std::memset(block, 0xAB, 16);
    // The arguments are the new size and then the old one. Bytes 0 to 15 are kept, and the old
    // size tells where zeroing starts, so bytes 16 to 31 must be 0.
    block = static_cast<unsigned char*>(llk::Reallocate(block, 32, 16));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[15], 0xAB);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(block[i], 0) << i;
    llk::Zero(block, 4);
    EXPECT_EQ(block[3], 0);
    llk::Copy(nullptr, block, 4); // ignored
    llk::Free(block, 32);
    llk::Free(nullptr, 8);
    // With no old block this is a plain allocation, and an old size of 0 means that all 8 bytes
    // are zeroed.
    auto* fresh = static_cast<unsigned char*>(llk::Reallocate(nullptr, 8, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[7], 0);
    llk::Free(fresh, 0);
}

TEST(RuntimeTest, RandomStaysInItsRange)
{
    llk::SeedRandom(1234);
    for (int i = 0; i < 1000; ++i) {
        // Both ends belong to the range, so 100 and 110 are valid results.
        const uint64_t r = llk::Random(100, 110);
        EXPECT_GE(r, 100u);
        EXPECT_LE(r, 110u);
    }
    EXPECT_EQ(llk::Random(7, 7), 7u);
    (void)llk::Random(0, UINT64_MAX); // full width: no division by zero
}

TEST(RuntimeTest, EnvironmentAndFiles)
{
    setenv("LLK_TEST_VARIABLE", "value", 1);
    char* value = llk::GetEnvironment("LLK_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "value");
    // The returned text belongs to the caller and is freed with a size of 0.
    llk::Free(value, 0);
    unsetenv("LLK_TEST_VARIABLE");
    EXPECT_EQ(llk::GetEnvironment("LLK_TEST_VARIABLE"), nullptr);
    char* temp = llk::TempDirectory();
    EXPECT_STREQ(temp, "/tmp/");
    EXPECT_TRUE(llk::FileExists(temp));
    llk::Free(temp, 0);
    EXPECT_FALSE(llk::FileExists("/nonexistent/llk/path"));
    // Any address inside a module identifies it; here it is that of a function.
    char* path = llk::ModulePath(reinterpret_cast<const void*>(&llk::Crc32));
    ASSERT_NE(path, nullptr);
    EXPECT_GT(std::strlen(path), 0u);
    llk::Free(path, 0);
}

TEST(RuntimeTest, TimeAdvances)
{
    const double start = llk::Seconds();
    llk::Sleep(30);
    const double elapsed = llk::Seconds() - start;
    // One millisecond less than the sleep, to allow for rounding between the clocks.
    EXPECT_GE(elapsed, 0.029);
    // The tick value moves in steps of 10 ms.
    EXPECT_EQ(llk::TickMilliseconds() % 10, 0u);
}

TEST(RuntimeTest, PriorityLevelsSetNiceValues)
{
    // In a child, so that the test process keeps its own priority.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Level 0 is the lowest priority: 19 is the highest nice value on Linux.
        const bool ok = llk::SetProcessPriority(0) == llk::kOK && getpriority(PRIO_PROCESS, 0) == 19;
        // _exit ends the child without running the exit handlers and buffered output it inherited
        // from the test process.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
