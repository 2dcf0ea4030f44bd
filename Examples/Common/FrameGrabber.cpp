/*
 * Runs one camera's acquisition over a ring of four buffers. Start opens the camera, hands the
 * buffers to the API and launches Loop, which waits for each buffer in turn, passes complete
 * frames to the handler and queues the buffer again. Stop ends that thread before Release gives
 * the buffers and the camera back.
 */
#include "FrameGrabber.h"

namespace KPX {
namespace LrxAPI {
namespace Examples {

FrameGrabber::~FrameGrabber()
{
    Stop();
}

LrxErrorType FrameGrabber::Start(const std::string& cameraId, FrameHandler handler)
{
    Stop();
    LrxErrorType code = LrxCameraOpen(cameraId.c_str(), LrxAccessModeFull, &m_camera);
    if (code != LrxErrorSuccess) {
        m_camera = nullptr;
        return code;
    }
    int64_t payload = 0;
    code = LrxFeatureIntGet(m_camera, "PayloadSize", &payload);
    // A payload size the camera reports is capped before it becomes an allocation.
    if (code == LrxErrorSuccess && (payload <= 0 || payload > (int64_t(1) << 30)))
        code = LrxErrorInvalidValue;
    // Both vectors get their final length before an address is handed out; growing them later
    // would move frames the API still points to.
    m_buffers.assign(BufferCount, LrxFrame{});
    m_memory.assign(BufferCount, std::vector<unsigned char>());
    for (int i = 0; i < BufferCount && code == LrxErrorSuccess; ++i) {
        m_memory[i].resize(static_cast<size_t>(payload));
        m_buffers[i].buffer = m_memory[i].data();
        m_buffers[i].bufferSize = static_cast<uint32_t>(payload);
        code = LrxFrameAnnounce(m_camera, &m_buffers[i], sizeof(LrxFrame));
        if (code == LrxErrorSuccess)
            code = LrxCaptureFrameQueue(m_camera, &m_buffers[i], nullptr);
    }
    if (code == LrxErrorSuccess)
        code = LrxCaptureStart(m_camera);
    if (code == LrxErrorSuccess)
        code = LrxFeatureCommandRun(m_camera, "AcquisitionStart");
    if (code != LrxErrorSuccess) {
        // Also clears up a start that got only part of the way; the results of the calls in
        // Release are ignored for that reason.
        Release();
        return code;
    }
    m_handler = std::move(handler);
    // The Stop call above left this true, and Loop would end at once.
    m_stop = false;
    m_frames = 0;
    m_thread = std::thread(&FrameGrabber::Loop, this);
    return LrxErrorSuccess;
}

void FrameGrabber::Loop()
{
    // Follows the order of queueing: 0, 1, 2, 3, then 0 again.
    for (size_t next = 0; !m_stop; next = (next + 1) % m_buffers.size()) {
        LrxFrame& frame = m_buffers[next];
        // A bounded wait, so that Stop is seen within half a second.
        while (!m_stop && LrxCaptureFrameWait(m_camera, &frame, 500) == LrxErrorTimeout) {
        }
        if (m_stop)
            break;
        if (frame.status == LrxFrameStatusComplete && m_handler) {
            GrabbedFrame grabbed;
            grabbed.width = frame.width;
            grabbed.height = frame.height;
            grabbed.pixelFormat = frame.pixelFormat;
            grabbed.data = static_cast<const unsigned char*>(frame.buffer);
            // Keeps a reported image size from reaching past the buffer.
            grabbed.size = frame.imageSize <= frame.bufferSize ? frame.imageSize : frame.bufferSize;
            ++m_frames;
            m_handler(grabbed);
        }
        // From here the API may overwrite the buffer, so the handler's data pointer is valid only
        // during its call.
        if (LrxCaptureFrameQueue(m_camera, &frame, nullptr) != LrxErrorSuccess)
            break;
    }
}

void FrameGrabber::Stop()
{
    m_stop = true;
    // Loop uses m_camera and m_buffers, so it must have ended before Release clears them.
    if (m_thread.joinable())
        m_thread.join();
    if (m_camera)
        Release();
}

void FrameGrabber::Release()
{
    LrxFeatureCommandRun(m_camera, "AcquisitionStop");
    LrxCaptureEnd(m_camera);
    LrxCaptureQueueFlush(m_camera);
    // The frames must be revoked before their memory is freed below.
    LrxFrameRevokeAll(m_camera);
    LrxCameraClose(m_camera);
    m_camera = nullptr;
    m_buffers.clear();
    m_memory.clear();
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
