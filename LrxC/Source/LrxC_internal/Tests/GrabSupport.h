// What the end-to-end grab tests share: polling for a condition, a start-up on one producer
// copied into the test's directory, and frames over buffers of their own.
#pragma once

#include "LrxC.h"
#include "TestFiles.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lrx::test {

// Polls for about ten seconds.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Starts the library on a copy of the producer (with its settings beside it, when given) and
// opens the only camera it finds: the camera handle, or 0.
inline LrxHandle StartAndOpenOnlyCamera(const TempDir& dir, const std::string& producer, const std::string& settings)
{
    namespace fs = std::filesystem;
    const fs::path copy = dir / fs::path(producer).filename();
    fs::copy_file(producer, copy);
    if (!settings.empty())
        WriteText(fs::path(copy).replace_extension(".xml"), settings);
    const std::string configuration = dir / "LrxC.xml";
    WriteText(configuration, "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
    if (LrxStartup((configuration + ":" + copy.string()).c_str()) != 0)
        return 0;
    LrxCameraInfo info[4] = {};
    uint32_t found = 0;
    LrxHandle camera = 0;
    if (!WaitUntil([&] { return LrxCamerasList(info, 4, &found, sizeof info[0]) == 0 && found == 1; }) ||
        LrxCameraOpen(info[0].idString, LrxAccessModeFull, &camera) != 0)
        return 0;
    return camera;
}

// Frames over buffers of their own, announced to the camera.
struct tAnnouncedFrames
{
    tAnnouncedFrames(size_t count, uint32_t size) : frames(count), memory(count, std::vector<uint8_t>(size))
    {
        for (size_t i = 0; i < count; ++i) {
            frames[i].buffer = memory[i].data();
            frames[i].bufferSize = size;
        }
    }
    // Announces and queues every frame without a callback: 0 or the first failure.
    int32_t AnnounceAndQueue(LrxHandle camera)
    {
        for (LrxFrame& frame : frames) {
            int32_t code = LrxFrameAnnounce(camera, &frame, sizeof frame);
            if (code == 0)
                code = LrxCaptureFrameQueue(camera, &frame, nullptr);
            if (code != 0)
                return code;
        }
        return 0;
    }
    std::vector<LrxFrame> frames;
    std::vector<std::vector<uint8_t>> memory;
};

// Four frames of the camera's payload size, announced and queued, then the capture and the
// camera's acquisition started: 0 or the first failure.
inline int32_t StartCapture(LrxHandle camera, std::unique_ptr<tAnnouncedFrames>& announced)
{
    uint32_t payload = 0;
    int32_t code = LrxPayloadSizeGet(camera, &payload);
    if (code != 0)
        return code;
    announced.reset(new tAnnouncedFrames(4, payload));
    code = announced->AnnounceAndQueue(camera);
    if (code == 0)
        code = LrxCaptureStart(camera);
    if (code == 0)
        code = LrxFeatureCommandRun(camera, "AcquisitionStart");
    return code;
}

} // namespace lrx::test
