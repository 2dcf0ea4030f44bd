// The refusal table on callback threads, in process: the markers live in the kit's thread value,
// which the shared library keeps to its own copy of the kit.
#include "ApiState.h"
#include "CallbackMarker.h"
#include "LrxC.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <functional>
#include <string>

namespace {

constexpr LrxHandle kCamera = 0x5000000000000001ull;
using lrx::kChunkThreadMarker;
using lrx::kFrameThreadMarker;
using lrx::kInvalidationThreadMarker;

class Refusal : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { lrx::SetUpApiState(); }
    static void TearDownTestSuite() { lrx::TearDownApiState(); }
};

// Marks the calling thread as a callback thread for the scope.
class MarkedThread
{
public:
    explicit MarkedThread(uintptr_t marker) { lrx::SetCallbackMarker(marker); }
    ~MarkedThread() { lrx::SetCallbackMarker(0); }
};

TEST_F(Refusal, CallbackThreadsAreRefusedByTheTable)
{
    LrxCameraInfo camera;
    uint32_t u32;
    int64_t i64;
    LrxHandle handle;
    LrxVersionInfo version;
    LrxFrame frame{};
    struct
    {
        uintptr_t marker;
        const char* name;
        std::function<LrxErrorType()> call;
        LrxErrorType expected;
    } const cases[] = {
        {kInvalidationThreadMarker, "int set", [] { return LrxFeatureIntSet(kCamera, "W", 1); }, -15},
        {kInvalidationThreadMarker, "int get", [&] { return LrxFeatureIntGet(kCamera, "W", &i64); }, -2},
        {kInvalidationThreadMarker, "camera close", [] { return LrxCameraClose(kCamera); }, -15},
        {kInvalidationThreadMarker, "settings load passes the gate first", [] { return LrxSettingsLoad(kCamera, "f", nullptr, 0); }, -2},
        {kFrameThreadMarker, "camera open", [&] { return LrxCameraOpen("id", 1, &handle); }, -15},
        {kFrameThreadMarker, "cameras list", [&] { return LrxCamerasList(nullptr, 0, &u32, 80); }, -2},
        {kFrameThreadMarker, "camera close", [] { return LrxCameraClose(kCamera); }, -15},
        {kChunkThreadMarker, "cameras list", [&] { return LrxCamerasList(nullptr, 0, &u32, 80); }, -15},
        {kChunkThreadMarker, "camera info size first", [&] { return LrxCameraInfoQuery("id", &camera, 79); }, -8},
        {kChunkThreadMarker, "camera info by handle size first", [&] { return LrxCameraInfoQueryByHandle(kCamera, &camera, 79); }, -8},
        {kChunkThreadMarker, "camera info", [&] { return LrxCameraInfoQuery("id", &camera, 80); }, -15},
        {kChunkThreadMarker, "version", [&] { return LrxVersionQuery(&version, 12); }, -15},
        {kChunkThreadMarker, "command run", [] { return LrxFeatureCommandRun(kCamera, "W"); }, -15},
        {kChunkThreadMarker, "frame wait refuses inside the gate", [&] { return LrxCaptureFrameWait(kCamera, &frame, 1); }, -2},
        {kChunkThreadMarker, "startup", [] { return LrxStartup(nullptr); }, -15},
        {kInvalidationThreadMarker, "startup", [] { return LrxStartup(nullptr); }, -15},
    };
    for (const auto& c : cases) {
        MarkedThread marked(c.marker);
        EXPECT_EQ(c.call(), c.expected) << std::hex << c.marker << " " << c.name;
    }
}

// Past the gate, a settings save on an invalidation callback would wait for the module whose
// callback is running; a close likewise. Run in a child so that the start-up stays its own.
TEST_F(Refusal, SettingsSaveAndCloseOnAnInvalidationThreadAfterStartUp)
{
    lrx::test::TempDir dir;
    std::filesystem::copy_file(std::string(TP_DIR) + "/TestProducerNorvane.cti", dir / "P.cti");
    lrx::test::WriteText(dir / "LrxC.xml", "<Settings/>");
    const std::string list = dir / "LrxC.xml" + ":" + dir / "P.cti";
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(
        {
            int failures = LrxStartup(list.c_str()) != 0;
            lrx::SetCallbackMarker(kInvalidationThreadMarker);
            failures += LrxSettingsSave(kCamera, "x.xml", nullptr, 0) != LrxErrorInvalidCall;
            failures += LrxCameraClose(kCamera) != LrxErrorInvalidCall;
            failures += LrxSettingsLoad(kCamera, "x.xml", nullptr, 0) == LrxErrorInvalidCall;
            lrx::SetCallbackMarker(0);
            LrxShutdown();
            _exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// A call in progress that calls in again while LrxShutdown waits for it (as a callback would) is
// turned away at once instead of blocking on the API mutex, so the shutdown completes.
TEST_F(Refusal, ShutdownNeverWaitsForACallBlockedOnTheApiMutex)
{
    lrx::test::TempDir dir;
    std::filesystem::copy_file(std::string(TP_DIR) + "/TestProducerNorvane.cti", dir / "P.cti");
    lrx::test::WriteText(dir / "LrxC.xml", "<Settings/>");
    const std::string list = dir / "LrxC.xml" + ":" + dir / "P.cti";
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(
        {
            alarm(20); // a deadlock ends the child with SIGALRM
            if (LrxStartup(list.c_str()) != 0)
                _exit(3);
            std::atomic<int> inside{0};
            std::atomic<int32_t> again{1};
            std::thread call([&] {
                inside = lrx::EnterApiCall() == 0 ? 1 : -1;
                // The shutdown, begun on the main thread, waits for this call to leave (within
                // the alarm).
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                while (!lrx::ApiState().shuttingDown && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                int64_t value = 0;
                again = LrxFeatureIntGet(kCamera, "W", &value);
                lrx::LeaveApiCall();
            });
            while (inside == 0)
                std::this_thread::yield();
            LrxShutdown();
            call.join();
            _exit(inside == 1 && again == LrxErrorInvalidCall ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
