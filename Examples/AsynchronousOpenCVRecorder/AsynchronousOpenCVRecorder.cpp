/*
 * Records the frames of a grab into a video file while the base window shows them. FrameArrived
 * runs on the grabber's thread, turns the frame into a grey image, writes it through VideoRecorder
 * and then passes the frame on to GrabWindow. GrabStarted puts a new recorder in place on the GUI
 * thread, so m_mutex guards both the pointer and the recorder behind it.
 */
#include "AsynchronousOpenCVRecorder.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

using KPX::LrxAPI::Examples::CameraObserver;
using KPX::LrxAPI::Examples::GrabbedFrame;

// The video file, opened with the first frame's size.
class VideoRecorder
{
public:
    void Write(const QImage& grey)
    {
        // Borrows the pixels of grey without a copy. The line length is passed because QImage pads
        // rows to 4 bytes: 642 pixels take 644 bytes.
        const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                           static_cast<size_t>(grey.bytesPerLine()));
        // When opening fails, the next frame tries again with its own size.
        if (!m_writer.isOpened()) {
            m_size = view.size();
            if (!m_writer.open(AsynchronousOpenCVRecorder::VideoFileName().toStdString(),
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, m_size, true))
                return;
        }
        // Frames of another size than the first are left out of the file.
        if (view.size() != m_size)
            return;
        // The file is opened for colour, so the writer needs three channels.
        cv::cvtColor(view, m_colour, cv::COLOR_GRAY2BGR);
        m_writer.write(m_colour);
        ++m_frames;
    }
    unsigned long Frames() const { return m_frames; }

private:
    cv::VideoWriter m_writer;
    cv::Size m_size;
    cv::Mat m_colour;
    unsigned long m_frames = 0;
};

AsynchronousOpenCVRecorder::AsynchronousOpenCVRecorder(QWidget* parent, Qt::WindowFlags flags)
    : GrabWindow(parent, flags, QStringLiteral("Lorix API Asynchronous OpenCV Recorder Example"))
{
    CameraObserver* observer = new CameraObserver();
    connect(observer, &CameraObserver::CameraListChangedSignal, this, &AsynchronousOpenCVRecorder::OnCameraListChanged);
    m_observer = KPX::LrxAPI::ICameraListObserverPtr(observer);
    KPX::LrxAPI::LorixSystem::GetInstance().RegisterCameraListObserver(m_observer);
}

AsynchronousOpenCVRecorder::~AsynchronousOpenCVRecorder()
{
    KPX::LrxAPI::LorixSystem::GetInstance().UnregisterCameraListObserver(m_observer);
    // Joins the grabber's thread here, because its FrameArrived uses m_mutex and m_recorder, which
    // are destroyed right after this body.
    StopGrab();
}

unsigned long AsynchronousOpenCVRecorder::RecordedFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorder ? m_recorder->Frames() : 0;
}

void AsynchronousOpenCVRecorder::OnCameraListChanged(int)
{
    UpdateCameraList();
}

void AsynchronousOpenCVRecorder::GrabStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recorder.reset(new VideoRecorder());
}

void AsynchronousOpenCVRecorder::GrabStopped()
{
    // Keeps the count; the file is closed with the recorder when the next grab starts.
}

void AsynchronousOpenCVRecorder::FrameArrived(const GrabbedFrame& frame)
{
    const QImage grey = KPX::LrxAPI::Examples::GreyImage(frame);
    if (!grey.isNull()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Null until the first GrabStarted, and a frame can arrive before that.
        if (m_recorder)
            m_recorder->Write(grey);
    }
    GrabWindow::FrameArrived(frame);
}
