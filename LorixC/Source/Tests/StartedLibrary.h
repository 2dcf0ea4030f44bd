// A test executable that talks to the shared library as an application does: the library is
// started once, in a directory of its own that holds one test producer, and the first listed
// camera is opened per test.
#pragma once

#include "LorixC.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lrx::test {

class StartedLibrary : public ::testing::Environment
{
public:
    // `variant` names a producer file in the test producers' directory, without ".cti".
    explicit StartedLibrary(std::string variant) : variant_(std::move(variant)) {}

    void SetUp() override
    {
        char pattern[] = "/tmp/lorixc-api-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        directory_ = made;
        std::filesystem::copy_file(std::string(TP_DIR) + "/" + variant_ + ".cti", directory_ / "Producer.cti");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
        unsetenv("GENICAM_GENTL64_PATH");
        ASSERT_EQ(LrxStartup(), 0);
    }
    void TearDown() override
    {
        LrxShutdown();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    // The directory the library was started in (the working directory while tests run).
    const std::filesystem::path& Directory() const { return directory_; }

private:
    std::string variant_;
    std::filesystem::path directory_;
    std::filesystem::path previous_;
};

// Opens the first listed camera with the given access mode.
inline void OpenFirstCamera(uint32_t access, LrxHandle* camera)
{
    uint32_t count = 0;
    ASSERT_EQ(LrxCamerasList(nullptr, 0, &count, sizeof(LrxCameraInfo)), 0);
    ASSERT_GT(count, 0u);
    std::vector<LrxCameraInfo> cameras(count);
    ASSERT_EQ(LrxCamerasList(cameras.data(), count, &count, sizeof(LrxCameraInfo)), 0);
    ASSERT_EQ(LrxCameraOpen(cameras[0].cameraId, access, camera), 0);
}

} // namespace lrx::test
