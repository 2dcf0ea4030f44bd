// A camera whose stream ends on another camera's frame-callback thread (as the exit-time stop in a
// frame callback ends every camera) while its own frame callback runs: that callback is left to
// return by itself, and the library's stop afterwards waits for it, so that no library code runs
// on its thread once LrxShutdown has returned (a plug-in host unloads the library next). Each
// start-up runs in a process of its own.
#include "Global.h"
#include "LrxC.h"
#include "OpenCameraTable.h"
#include "OwnProcess.h"
#include "Proxy.h"
#include "TestFiles.h"

#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lrx;
using namespace std::chrono_literals;

constexpr uint32_t kPayload = 64 * 48 + 64;
// Long enough for a stop that does not wait for the callback to return meanwhile.
constexpr auto kHeldAfterShutdownBegan = 2s;
constexpr auto kStepLimit = 10s;

// The steps of the scenario, in their order.
struct tSteps
{
    std::mutex lock; // protects: everything below
    std::condition_variable changed;
    LrxHandle heldCamera = 0;
    bool heldEntered = false;
    bool heldEnded = false;     // its camera's stream has ended on the other camera's callback thread
    bool shutdownBegun = false;
    bool shutdownReturned = false;
    bool heldSawShutdownReturn = false;
    bool heldReturned = false;

    template <class Condition> bool Await(std::unique_lock<std::mutex>& held, Condition condition)
    {
        return changed.wait_for(held, kStepLimit, condition);
    }
    void Set(bool tSteps::*step)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            this->*step = true;
        }
        changed.notify_all();
    }
};
tSteps* gSteps = nullptr;

// What a stop on a callback thread does to a camera: its stream is disabled (no callback starts
// any more), the camera leaves the table and the registry, and the stream's last reference goes on
// this thread.
void EndCameraOnThisThread(LrxHandle camera)
{
    llk::cAutoreleasePool pool;
    EnableableProxy* stream = OpenCameras().FirstStream(camera);
    if (!stream)
        return;
    stream->Disable();
    GetGlobal()->RemoveProxy(stream);
    OpenCameras().Remove(camera);
    stream->Release();
}

// The held camera's callback: runs until its stream has ended elsewhere and the stop has begun, and
// then until that stop returns (which it must not do first) or a while has passed.
void HeldCallback(LrxHandle, LrxHandle, LrxFrame*)
{
    tSteps& steps = *gSteps;
    std::unique_lock<std::mutex> held(steps.lock);
    if (steps.heldEntered)
        return;
    steps.heldEntered = true;
    steps.changed.notify_all();
    steps.Await(held, [&] { return steps.heldEnded && steps.shutdownBegun; });
    steps.heldSawShutdownReturn =
        steps.changed.wait_for(held, kHeldAfterShutdownBegan, [&] { return steps.shutdownReturned; });
    steps.heldReturned = true;
    steps.changed.notify_all();
}

// The other camera's callback ends the held camera's stream, once.
void EndingCallback(LrxHandle, LrxHandle, LrxFrame*)
{
    tSteps& steps = *gSteps;
    LrxHandle camera = 0;
    {
        std::unique_lock<std::mutex> held(steps.lock);
        if (steps.heldEnded || !steps.Await(held, [&] { return steps.heldEntered; }))
            return;
        camera = steps.heldCamera;
    }
    EndCameraOnThisThread(camera);
    steps.Set(&tSteps::heldEnded);
}

// Opens the camera and captures into one frame with the callback: 0 or the failing call's code.
int32_t Capture(const char* id, LrxFrameCallback callback, LrxFrame* frame, LrxHandle* camera)
{
    int32_t code = LrxCameraOpen(id, LrxAccessModeFull, camera);
    if (code == 0)
        code = LrxFrameAnnounce(*camera, frame, sizeof *frame);
    if (code == 0)
        code = LrxCaptureFrameQueue(*camera, frame, callback);
    if (code == 0)
        code = LrxCaptureStart(*camera);
    if (code == 0)
        code = LrxFeatureCommandRun(*camera, "AcquisitionStart");
    return code;
}

TEST(CallbackThreadClose, TheStopWaitsForTheCallbackOfAStreamEndedOnAnotherCallbackThread)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    test::TempDir dir;
    const std::string configuration = dir / "LrxC.xml";
    test::WriteText(configuration, "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
    const fs::path producer = dir / "TestProducerU3V.cti";
    fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", producer);
    test::InOwnProcess([&]() -> int32_t {
        tSteps steps;
        gSteps = &steps;
        std::vector<uint8_t> heldBuffer(kPayload), endingBuffer(kPayload);
        LrxFrame heldFrame{}, endingFrame{};
        heldFrame.buffer = heldBuffer.data();
        heldFrame.bufferSize = kPayload;
        endingFrame.buffer = endingBuffer.data();
        endingFrame.bufferSize = kPayload;
        if (LrxStartup((configuration + ":" + producer.string()).c_str()) != 0)
            return 1;
        LrxHandle held = 0, ending = 0;
        if (Capture("DEV_TP0001", HeldCallback, &heldFrame, &held) != 0)
            return 2;
        {
            std::lock_guard<std::mutex> guard(steps.lock);
            steps.heldCamera = held;
        }
        if (Capture("DEV_TP0002", EndingCallback, &endingFrame, &ending) != 0)
            return 3;
        {
            std::unique_lock<std::mutex> waiting(steps.lock);
            if (!steps.Await(waiting, [&] { return steps.heldEnded; }))
                return 4;
            steps.shutdownBegun = true;
        }
        steps.changed.notify_all();
        LrxShutdown();
        std::unique_lock<std::mutex> waiting(steps.lock);
        const bool waitedFor = steps.heldReturned;
        steps.shutdownReturned = true;
        steps.changed.notify_all();
        // Done with the steps before they go, whatever the stop did.
        steps.Await(waiting, [&] { return steps.heldReturned; });
        if (!waitedFor) {
            std::fprintf(stderr, "LrxShutdown returned while the callback of the camera ended on another "
                                 "callback thread still ran\n");
            return 5;
        }
        return steps.heldSawShutdownReturn ? 6 : 0;
    });
}

} // namespace
