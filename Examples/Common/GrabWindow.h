// The window both grab examples share: the cameras of the class API, a
// Start/Stop button and the last frame as a grey picture. Built once for
// Qt 5 and once for Qt 6. GUI thread; frames arrive from the grabber's thread
// and are drawn on the GUI thread.
#pragma once

#include "FrameGrabber.h"
#include "LorixCPP/LorixCPP.h"

#include <QImage>
#include <QMainWindow>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace KPX {
namespace LrxAPI {
namespace Examples {

class GrabWindow : public QMainWindow
{
    Q_OBJECT
public:
    GrabWindow(QWidget* parent, Qt::WindowFlags flags, const QString& title);
    ~GrabWindow() override;

    // Starts the API (false and a status line when it fails) and lists the cameras.
    bool StartApi();
    QListWidget* Cameras() const { return m_cameraList; }
    QPushButton* StartButton() const { return m_startButton; }
    QLabel* Status() const { return m_status; }
    unsigned long Frames() const { return m_grabber.Frames(); }

public slots:
    void UpdateCameraList();
    void OnStartClicked();

protected:
    // Runs on the grabber's thread for every complete frame.
    virtual void FrameArrived(const GrabbedFrame& frame);
    virtual void GrabStarted() {}
    virtual void GrabStopped() {}
    void StopGrab();

private slots:
    void ShowImage(QImage image);

private:
    QListWidget* m_cameraList;
    QPushButton* m_startButton;
    QLabel* m_picture;
    QLabel* m_status;
    std::vector<CameraPtr> m_cameras;
    FrameGrabber m_grabber;
    bool m_apiStarted = false;
};

// The frame as 8-bit grey (the first byte of every pixel when it has more).
QImage GreyImage(const GrabbedFrame& frame);

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
