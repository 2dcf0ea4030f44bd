/*
 * Feeds small XML texts through a file and a bundle to the configuration reader and checks the
 * resulting structure. Read makes that round trip for one text, and ExpectDefaults holds the
 * values that must stand when a key is absent or its value is unusable. The tests go from no
 * usable input, through a file that sets every key, to a lone empty Log element.
 */
#include "llk/LibraryConfiguration.h"

#include "TempDir.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"
#include "llk/XMLBundle.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

class LibraryConfiguration : public ::testing::Test
{
protected:
    llk::cAutoreleasePool mPool;
    llk::test::TempDir mDir;
    void SetUp() override { ASSERT_TRUE(mDir.ok()); }

    llk::tLibraryConfiguration Read(const std::string& text)
    {
        const std::string path = mDir / "LorixC.xml";
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the bundle loads it. Each call truncates and reuses the same file.
        std::ofstream(path) << text;
        llk::tLibraryConfiguration configuration;
        llk::ReadLibraryConfiguration(llk::cXMLBundle::New(path.c_str(), nullptr), &configuration);
        return configuration;
    }
};

void ExpectDefaults(const llk::tLibraryConfiguration& c)
{
    EXPECT_EQ(c.logFileName, nullptr);
    EXPECT_FALSE(c.appendLog);
    EXPECT_FALSE(c.hasLog);
    EXPECT_FALSE(c.logEnable);
    EXPECT_FALSE(c.logAppend);
    EXPECT_EQ(c.logFile, nullptr);
    EXPECT_TRUE(c.producerUnion);
    EXPECT_EQ(c.concurrencyMin, 1u);
    EXPECT_EQ(c.concurrencyMax, 6u);
    EXPECT_EQ(c.schedulerStride, 5u);
    EXPECT_EQ(c.schedulerTimeout, 150u);
}

TEST_F(LibraryConfiguration, MissingOrUnreadableFilesGiveTheDefaults)
{
    {
        SCOPED_TRACE("no bundle");
        llk::tLibraryConfiguration configuration;
        llk::ReadLibraryConfiguration(nullptr, &configuration);
        ExpectDefaults(configuration);
    }
    // The last text has the right root but unusable values: "soon" is no number, -1 must not wrap
    // to a huge stride, "no" does not turn the union off and "1" does not turn appending on.
    for (const char* text : {"", "<Settings>", "<Settings/>", "<Other><LogFileName>x</LogFileName></Other>",
                             "<Settings><Scheduler><Timeout>soon</Timeout><Stride>-1</Stride></Scheduler>"
                             "<Producer><Union>no</Union></Producer><AppendLog>1</AppendLog></Settings>"}) {
        SCOPED_TRACE(text);
        ExpectDefaults(Read(text));
    }
}

TEST_F(LibraryConfiguration, EveryKeyIsRead)
{
    // Each value differs from its default, so a key that is skipped shows up. Numbers may be
    // decimal or hexadecimal (0x10 is 16, 0x40 is 64), and both "true" and "True" count.
    const llk::tLibraryConfiguration c =
        Read("<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
             "<Settings>\n"
             "  <LogFileName>trace.log</LogFileName>\n"
             "  <AppendLog>True</AppendLog>\n"
             "  <Log><Enable>true</Enable><Append>True</Append><FileName>other.log</FileName></Log>\n"
             "  <Producer><Union>False</Union></Producer>\n"
             "  <Scheduler><Concurrency><Min>2</Min><Max>0x10</Max></Concurrency>\n"
             "    <Stride>7</Stride><Timeout>0x40</Timeout></Scheduler>\n"
             "</Settings>\n");
    ASSERT_NE(c.logFileName, nullptr);
    EXPECT_STREQ(c.logFileName->Text(), "trace.log");
    EXPECT_TRUE(c.appendLog);
    EXPECT_TRUE(c.hasLog);
    EXPECT_TRUE(c.logEnable);
    EXPECT_TRUE(c.logAppend);
    ASSERT_NE(c.logFile, nullptr);
    EXPECT_STREQ(c.logFile->Text(), "other.log");
    EXPECT_FALSE(c.producerUnion);
    EXPECT_EQ(c.concurrencyMin, 2u);
    EXPECT_EQ(c.concurrencyMax, 16u);
    EXPECT_EQ(c.schedulerStride, 7u);
    EXPECT_EQ(c.schedulerTimeout, 64u);
}

TEST_F(LibraryConfiguration, LogElementAloneIsSeen)
{
    const llk::tLibraryConfiguration c = Read("<Settings><Log/></Settings>");
    // hasLog records that the element is present, apart from logEnable, which stays false without
    // its own child element.
    EXPECT_TRUE(c.hasLog);
    EXPECT_FALSE(c.logEnable);
    EXPECT_EQ(c.logFile, nullptr);
}

} // namespace
