/*
 * Ties the camera list, the button and the picture to a FrameGrabber. The constructor builds the
 * widgets, starts the API and fills the list; a click then starts the selected camera by its ID or
 * stops the running grab. Frames arrive on the grabber's thread, where FrameArrived converts them
 * and queues ShowImage for the GUI thread. Derived windows hook in through FrameArrived,
 * GrabStarted and GrabStopped.
 */
#include "GrabWindow.h"

#include "CameraText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace KPX {
namespace LrxAPI {
namespace Examples {

QImage GreyImage(const GrabbedFrame& frame)
{
    const uint64_t pixels = uint64_t(frame.width) * frame.height;
    // Less than one byte per pixel gives a null image, which callers have to check for.
    if (pixels == 0 || pixels > frame.size)
        return QImage();
    // Bytes per pixel, rounded down: 640 x 480 is 307200 pixels, so 614400 bytes give a step of 2
    // and bytes 0, 2, 4 and so on are taken.
    const uint32_t step = static_cast<uint32_t>(frame.size / pixels);
    QImage image(static_cast<int>(frame.width), static_cast<int>(frame.height), QImage::Format_Grayscale8);
    for (uint32_t y = 0; y < frame.height; ++y) {
        uchar* line = image.scanLine(static_cast<int>(y));
        const unsigned char* source = frame.data + uint64_t(y) * frame.width * step;
        for (uint32_t x = 0; x < frame.width; ++x)
            line[x] = source[uint64_t(x) * step];
    }
    return image;
}

GrabWindow::GrabWindow(QWidget* parent, Qt::WindowFlags flags, const QString& title) : QMainWindow(parent, flags)
{
    setWindowTitle(title);
    QWidget* central = new QWidget(this);
    QHBoxLayout* layout = new QHBoxLayout(central);
    QVBoxLayout* side = new QVBoxLayout();
    m_cameraList = new QListWidget(central);
    m_startButton = new QPushButton(tr("Start Image Acquisition"), central);
    m_status = new QLabel(central);
    side->addWidget(m_cameraList);
    side->addWidget(m_startButton);
    side->addWidget(m_status);
    layout->addLayout(side);
    m_picture = new QLabel(central);
    m_picture->setMinimumSize(320, 240);
    layout->addWidget(m_picture, 1);
    setCentralWidget(central);
    connect(m_startButton, &QPushButton::clicked, this, &GrabWindow::OnStartClicked);
    // Comes last because it writes to the status label and the camera list.
    StartApi();
}

GrabWindow::~GrabWindow()
{
    // The grabber still has its camera open, so it must stop before the API shuts down.
    m_grabber.Stop();
    if (m_apiStarted)
        LorixSystem::GetInstance().Shutdown();
}

bool GrabWindow::StartApi()
{
    const LrxErrorType code = LorixSystem::GetInstance().Startup();
    m_apiStarted = code == LrxErrorSuccess;
    if (!m_apiStarted) {
        m_status->setText(tr("Could not start the API: %1").arg(code));
        return false;
    }
    UpdateCameraList();
    return true;
}

void GrabWindow::UpdateCameraList()
{
    // Both are emptied first, so a failed query leaves no stale cameras to pick. A running grab
    // goes on, as the grabber holds its own handle.
    m_cameraList->clear();
    m_cameras.clear();
    unsigned int count = 0;
    if (LorixSystem::GetInstance().GetCameras(nullptr, count) != LrxErrorSuccess)
        return;
    std::vector<CameraPtr> cameras(count);
    if (count > 0 && LorixSystem::GetInstance().GetCameras(cameras.data(), count) != LrxErrorSuccess)
        return;
    cameras.resize(count);
    for (const CameraPtr& camera : cameras) {
        LrxErrorType code = LrxErrorSuccess;
        const std::string name = ReadText([&](char* b, unsigned int& s) { return camera->GetName(b, s); }, code);
        const std::string id = ReadText([&](char* b, unsigned int& s) { return camera->GetID(b, s); }, code);
        m_cameraList->addItem(QString::fromStdString(name + " (" + id + ")"));
    }
    // Row i of the list belongs to m_cameras[i]; OnStartClicked relies on this.
    m_cameras.swap(cameras);
    if (m_cameraList->count() > 0 && m_cameraList->currentRow() < 0)
        m_cameraList->setCurrentRow(0);
}

void GrabWindow::OnStartClicked()
{
    // The same button starts and stops.
    if (m_grabber.Running()) {
        StopGrab();
        return;
    }
    const int row = m_cameraList->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= m_cameras.size())
        return;
    LrxErrorType code = LrxErrorSuccess;
    const std::string id =
        ReadText([&](char* b, unsigned int& s) { return m_cameras[static_cast<size_t>(row)]->GetID(b, s); }, code);
    // The lambda runs on the grabber's thread and reaches a derived window's FrameArrived.
    code = m_grabber.Start(id, [this](const GrabbedFrame& frame) { FrameArrived(frame); });
    if (code != LrxErrorSuccess) {
        m_status->setText(tr("Could not start the acquisition: %1").arg(code));
        return;
    }
    m_startButton->setText(tr("Stop Image Acquisition"));
    m_status->setText(tr("Acquiring"));
    // The grabber's thread is already running here, so an override must expect frames that came
    // before this call.
    GrabStarted();
}

void GrabWindow::StopGrab()
{
    // Once the thread is joined, the frame count read below is final; it lasts until the next
    // start.
    m_grabber.Stop();
    m_startButton->setText(tr("Start Image Acquisition"));
    m_status->setText(tr("%1 frames").arg(m_grabber.Frames()));
    GrabStopped();
}

void GrabWindow::FrameArrived(const GrabbedFrame& frame)
{
    // The image owns its pixels, so it outlives the camera buffer, which is queued again after
    // this method returns. Widgets may be touched on the GUI thread only, hence the queued call.
    QImage image = GreyImage(frame);
    QMetaObject::invokeMethod(this, "ShowImage", Qt::QueuedConnection, Q_ARG(QImage, image));
}

void GrabWindow::ShowImage(QImage image)
{
    // A frame without a usable image leaves the last picture in place.
    if (!image.isNull())
        m_picture->setPixmap(QPixmap::fromImage(image).scaled(m_picture->size(), Qt::KeepAspectRatio));
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
