/*
 * Checks how the path of the configuration file is derived from that of the library file, and that
 * the loader can name the file an address belongs to.
 */
#include "LibraryLocation.h"

#include <gtest/gtest.h>

namespace {

// The directory stays, "lib" and the ending go, and ".xml" is added. After ".so" only dotted
// numbers may follow; a name of another form falls back to ./LrxC.xml.
TEST(LibraryLocation, ConfigurationIsNamedAfterTheLibraryFile)
{
    struct
    {
        const char* library;
        const char* candidate;
    } const cases[] = {
        {"/opt/cam/lib/libLrxC.so", "/opt/cam/lib/LrxC.xml"},
        {"/opt/cam/lib/libLrxC.so.1", "/opt/cam/lib/LrxC.xml"},
        {"/opt/cam/lib/libLrxC.so.1.0.2", "/opt/cam/lib/LrxC.xml"},
        {"libLrxC.so", "LrxC.xml"},
        {"./libOther.so.3", "./Other.xml"},
        {"/opt/cam/lib/libLrxC.so.x", "./LrxC.xml"},
        {"/opt/cam/lib/libLrxC.so.1.", "./LrxC.xml"},
        {"/opt/cam/lib/libLrxC.dylib", "./LrxC.xml"},
        {"/opt/lib.so/LrxC", "./LrxC.xml"},
        {"/opt/cam/.so", "./LrxC.xml"},
        {"", "./LrxC.xml"},
        {nullptr, "./LrxC.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lrx::ConfigurationCandidate(c.library), c.candidate) << (c.library ? c.library : "(null)");
}

TEST(LibraryLocation, TheLoaderNamesTheFileOfAnAddress)
{
    EXPECT_FALSE(lrx::LibraryFileOf(reinterpret_cast<const void*>(&lrx::ConfigurationCandidate)).empty());
    EXPECT_TRUE(lrx::LibraryFileOf(nullptr).empty());
}

} // namespace
