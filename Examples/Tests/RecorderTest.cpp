// The OpenCV recorder's window over libLorixC.so and the test producer, and
// the examples' camera-list observer.
#include "AsynchronousOpenCVRecorder.h"
#include "CameraObserver.h"
#include "ProducerFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace {

// Both tests share one QApplication, since Qt allows a single instance per process. It is created
// on first use and never deleted, so its destructor does not run during static destruction. argc
// and argv are static because Qt keeps referring to them.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "RecorderTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace

TEST(ExampleObserver, ForwardsPlugInAndOutOnly)
{
    App();
    KPX::LrxAPI::Examples::CameraObserver observer;
    std::vector<int> reasons;
    // A connection to a lambda without a context object is direct, so reasons is filled before
    // CameraListChanged returns and no event loop is needed.
    QObject::connect(&observer, &KPX::LrxAPI::Examples::CameraObserver::CameraListChangedSignal,
                     [&](int reason) { reasons.push_back(reason); });
    // Of the five values only 0 and 1 may come through, in that order; -1 stands for a value
    // outside the range.
    for (int reason : {0, 1, 2, 3, -1})
        observer.CameraListChanged(KPX::LrxAPI::CameraPtr(), static_cast<KPX::LrxAPI::UpdateTriggerType>(reason));
    EXPECT_EQ(reasons, (std::vector<int>{0, 1}));
}

TEST(OpenCVRecorder, RecordsGrabbedFrames)
{
    App();
    ProducerFolder folder;
    {
        // The inner scope destroys the window, and the recorder with it, before the video file is
        // examined, while the folder still exists.
        AsynchronousOpenCVRecorder window;
        ASSERT_GE(window.Cameras()->count(), 1) << window.Status()->text().toStdString();
        window.StartButton()->click();
        ASSERT_EQ(window.Status()->text(), "Acquiring");
        QElapsedTimer timer;
        timer.start();
        while (window.RecordedFrames() < 3 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.StartButton()->click();
        EXPECT_GE(window.RecordedFrames(), 3u);
    }
    const std::filesystem::path video = folder.Path() / AsynchronousOpenCVRecorder::VideoFileName().toStdString();
    ASSERT_TRUE(std::filesystem::exists(video));
    EXPECT_GT(std::filesystem::file_size(video), 0u);
}
