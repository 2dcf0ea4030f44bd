// The OpenCV recorder example's window: grabs like the asynchronous grab
// example and records every frame into a video file; the camera list follows
// cameras that come and go. GUI thread; recording runs on the grabber's thread.
#pragma once

#include "CameraObserver.h"
#include "GrabWindow.h"

#include <QString>

#include <memory>
#include <mutex>

class VideoRecorder;

class AsynchronousOpenCVRecorder : public KPX::LrxAPI::Examples::GrabWindow
{
    Q_OBJECT
public:
    explicit AsynchronousOpenCVRecorder(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AsynchronousOpenCVRecorder() override;

    // The video file, in the working directory.
    static QString VideoFileName() { return QStringLiteral("LorixRecording.avi"); }
    unsigned long RecordedFrames() const;

protected:
    void FrameArrived(const KPX::LrxAPI::Examples::GrabbedFrame& frame) override;
    void GrabStarted() override;
    void GrabStopped() override;

private slots:
    void OnCameraListChanged(int reason);

private:
    KPX::LrxAPI::ICameraListObserverPtr m_observer;
    mutable std::mutex m_mutex;  // protects: m_recorder
    std::unique_ptr<VideoRecorder> m_recorder;
};
