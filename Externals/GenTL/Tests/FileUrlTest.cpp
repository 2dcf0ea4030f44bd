// File URLs as producers and cameras hand them out, read into local paths.
#include "FileUrl.h"

#include <gtest/gtest.h>

namespace {

struct tUrlCase
{
    const char* url;
    const char* path; // nullptr: refused
};

class FileUrlTest : public ::testing::TestWithParam<tUrlCase>
{
};

TEST_P(FileUrlTest, NamesTheLocalPath)
{
    const tUrlCase& c = GetParam();
    std::string path = "untouched";
    const bool read = gentl::FileUrlPath(c.url, &path);
    if (!c.path) {
        EXPECT_FALSE(read) << c.url << " gave " << path;
        EXPECT_EQ(path, "untouched");
        return;
    }
    ASSERT_TRUE(read) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileUrlTest,
    ::testing::Values(
        // What producers commonly hand out: an absolute path with a schema version behind it.
        tUrlCase{"file:///abs/dir/TestCamera.xml?SchemaVersion=1.1.0", "/abs/dir/TestCamera.xml"},
        tUrlCase{"File:///opt/xml/Cam%20A.zip", "/opt/xml/Cam A.zip"},
        tUrlCase{"FILE:///opt/a%2fb%3F.xml", "/opt/a/b?.xml"},
        tUrlCase{"file:///opt/cam.xml#fragment", "/opt/cam.xml"},
        tUrlCase{"file:///opt/cam.xml?a=1#f", "/opt/cam.xml"},
        tUrlCase{"file:///opt/odd;name|1.xml", "/opt/odd;name|1.xml"},
        // The other authority forms of RFC 8089: this machine only.
        tUrlCase{"file://localhost/opt/cam.xml", "/opt/cam.xml"},
        tUrlCase{"file://LocalHost/opt/cam.xml", "/opt/cam.xml"},
        tUrlCase{"file://host/opt/cam.xml", nullptr}, tUrlCase{"file://home/camera.xml", nullptr},
        tUrlCase{"file://localhost", nullptr}, tUrlCase{"file:/opt/cam.xml", "/opt/cam.xml"},
        tUrlCase{"file:////home/user/camera.xml", "/home/user/camera.xml"},
        // DOS drive letters, with "|" or ":" behind the letter.
        tUrlCase{"File:///C|/data/camera%20desc.xml", "C:/data/camera desc.xml"},
        tUrlCase{"file:///c:/data/cam.xml", "c:/data/cam.xml"},
        tUrlCase{"file:C|/data/cam.xml", "C:/data/cam.xml"},
        // Not a usable path.
        tUrlCase{"file:cam.xml", nullptr}, tUrlCase{"file:", nullptr}, tUrlCase{"file:///", nullptr},
        tUrlCase{"file:///?SchemaVersion=1.0.0", nullptr}, tUrlCase{"file:///opt/cam%2.xml", nullptr},
        tUrlCase{"file:///opt/cam%", nullptr}, tUrlCase{"file:///opt/cam%zz.xml", nullptr},
        tUrlCase{"file:///opt/cam%00.xml", nullptr}, tUrlCase{"local:cam.xml;10000;40", nullptr},
        tUrlCase{"http://host/cam.xml", nullptr}, tUrlCase{"fil", nullptr}));

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes)
{
    std::string out;
    ASSERT_TRUE(gentl::PercentDecode("a%20b%7Cc%7cd|", &out));
    EXPECT_EQ(out, "a b|c|d|");
    EXPECT_FALSE(gentl::PercentDecode("a%2", &out));
    EXPECT_FALSE(gentl::PercentDecode("%g0", &out));
    EXPECT_FALSE(gentl::PercentDecode("%00", &out));
    EXPECT_EQ(out, "a b|c|d|");
}

} // namespace
