// The main road from end to end: libLorixC.so (through the demo's grab
// program) loads LorixGigETL.cti, lists and opens the fake camera, reads its
// geometry through the camera's own description, captures frames into
// announced buffers and closes; the frames it writes are checked here.
// Namespaces of the test's own; root only (skipped otherwise).
#include "ProducerLoader.h"
#include "StreamTestbed.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LorixCGrabNet, FramesOfTheFakeCameraThroughTheCApi)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    // A private copy of the producer with its settings beside it; the grab
    // runs in that directory, where libLorixC.so looks for producers.
    ProducerLoader copy("<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</"
                        "DefaultDeviceDiscovery>"
                        "</Settings>");
    const std::string frames = copy.Dir() + "/frames";
    const std::string command = "cd '" + copy.Dir() +
                                "' && mkdir frames && GENICAM_GENTL64_PATH= '" LORIXC_GRAB "' '" + frames +
                                "' 3 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The fake camera's default: 512 x 512 Mono8, a picture that moves.
    const std::string header = "P5\n512 512\n255\n";
    std::vector<std::vector<char>> images;
    for (const char* name : {"/frame-000.pgm", "/frame-001.pgm", "/frame-002.pgm"}) {
        images.push_back(FileBytes(frames + name));
        ASSERT_EQ(images.back().size(), header.size() + 512 * 512) << name;
        EXPECT_EQ(std::string(images.back().data(), header.size()), header) << name;
    }
    EXPECT_NE(images[0], images[1]);
}

} // namespace
