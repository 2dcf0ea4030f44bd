/*
 * Checks how the producer finds and reads its settings: the XML path derived from the producer's
 * own path, the discovery mode with a mode word to fall back on, and the true or false flags. The
 * tests that need settings open an autorelease pool and get their bundle from a short-lived
 * temporary file, so they run the real XML reader.
 */
#include "ProducerSettings.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/XMLBundle.h>
#include <unistd.h>

namespace {

using gige::DiscoveryMode;

// A bundle read from a temporary file with the given XML.
llk::cXMLBundle* Bundle(const std::string& xml)
{
    // A writable array, because mkstemp puts the final name in place of the X's and the later
    // steps open and remove that name.
    char path[] = "/tmp/gigetl-settings-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << xml;
    llk::cXMLBundle* b = llk::cXMLBundle::New(path, nullptr);
    ::unlink(path);
    return b;
}

TEST(ProducerSettings, PathBesideTheProducerFile)
{
    EXPECT_EQ(gige::SettingsPathFor("/opt/x/LorixGigETL.cti"), "/opt/x/LorixGigETL.xml");
    // The name has to end in ".cti": with a suffix after it, or with no extension, the directory
    // is dropped too and the file is looked for in the working directory.
    EXPECT_EQ(gige::SettingsPathFor("/opt/x/LorixGigETL.cti.2"), "./LorixGigETL.xml");
    EXPECT_EQ(gige::SettingsPathFor("/opt/x.d/LorixGigETL"), "./LorixGigETL.xml");
}

TEST(ProducerSettings, DefaultDiscoveryReadsOnlyTheThreeWords)
{
    llk::cAutoreleasePool pool;
    const struct
    {
        // Null stands for settings without the element.
        const char* value;
        // Decides only when the element is absent or not one of the words, whose case counts:
        // "auto" gives kAuto with 0 and kOff with 1.
        uint32_t modeWord;
        DiscoveryMode expected;
    } cases[] = {
        {"Off", 0, DiscoveryMode::kOff},    {"Once", 1, DiscoveryMode::kOnce},
        {"Auto", 1, DiscoveryMode::kAuto},  {"auto", 0, DiscoveryMode::kAuto},
        {"auto", 1, DiscoveryMode::kOff},   {nullptr, 1, DiscoveryMode::kOff},
        {nullptr, 2, DiscoveryMode::kAuto},
    };
    for (const auto& c : cases) {
        const std::string xml = c.value ? std::string("<Settings><DefaultDeviceDiscovery>") + c.value +
                                              "</DefaultDeviceDiscovery></Settings>"
                                        : "<Settings/>";
        EXPECT_EQ(gige::DefaultDiscovery(Bundle(xml), c.modeWord), c.expected)
            << (c.value ? c.value : "absent") << " " << c.modeWord;
    }
    // No bundle at all behaves like an absent element.
    EXPECT_EQ(gige::DefaultDiscovery(nullptr, 0), DiscoveryMode::kAuto);
}

TEST(ProducerSettings, FlagsDefaultToFalse)
{
    llk::cAutoreleasePool pool;
    llk::cXMLBundle* b = Bundle(
        "<Settings><AllowAllVendors>true</AllowAllVendors><EnableDebugFeatures>yes</EnableDebugFeatures>"
        "</Settings>");
    EXPECT_TRUE(gige::GetFlag(b, "Settings/AllowAllVendors"));
    // Only "true" switches a flag on; "yes", an absent element and a null bundle all read as
    // false.
    EXPECT_FALSE(gige::GetFlag(b, "Settings/EnableDebugFeatures"));
    EXPECT_FALSE(gige::GetFlag(b, "Settings/AllDiscoveryFeatures"));
    EXPECT_FALSE(gige::GetFlag(nullptr, "Settings/AllowAllVendors"));
}

} // namespace
