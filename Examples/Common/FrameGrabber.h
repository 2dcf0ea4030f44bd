// Grabs frames of one camera through the C API on a thread of its own and
// hands each complete frame to a callback (on that thread). The camera is
// opened by its ID through the C API; the class API only lists it.
// Start and Stop from one thread; the callback must not call them.
#pragma once

#include "LorixC.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Examples {

struct GrabbedFrame
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelFormat = 0;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
};

class FrameGrabber
{
public:
    using FrameHandler = std::function<void(const GrabbedFrame&)>;

    ~FrameGrabber();
    // Opens the camera, announces and queues the buffers and starts
    // acquisition; LrxErrorSuccess or the code of the failed call, with
    // everything undone.
    LrxErrorType Start(const std::string& cameraId, FrameHandler handler);
    // Stops acquisition, joins the thread and closes the camera.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // Complete frames delivered since Start.
    unsigned long Frames() const { return m_frames.load(); }

private:
    static constexpr int BufferCount = 4;

    void Loop();
    void Release();

    LrxHandle m_camera = nullptr;
    std::vector<LrxFrame> m_buffers;
    std::vector<std::vector<unsigned char>> m_memory;
    FrameHandler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_frames{0};
};

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
