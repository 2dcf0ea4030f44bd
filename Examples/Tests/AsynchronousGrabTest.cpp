// The asynchronous grab window over libLorixC.so and the test producer.
#include "AsynchronousGrab.h"
#include "ProducerFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TEST(AsynchronousGrab, ShowsGrabbedFrames)
{
    // QApplication keeps references to argc and argv, so both must live at least as long as it
    // does.
    static int argc = 1;
    static char name[] = "AsynchronousGrabTest";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ProducerFolder folder;
    // Declared after the folder, so the window is destroyed before the folder is removed.
    AsynchronousGrab window;
    ASSERT_GE(window.Cameras()->count(), 1) << window.Status()->text().toStdString();
    window.StartButton()->click();
    ASSERT_EQ(window.Status()->text(), "Acquiring");
    QElapsedTimer timer;
    timer.start();
    // The test has no running event loop, so events are processed here by hand; ten seconds bound
    // the wait.
    while (window.Frames() < 3 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.StartButton()->click();
    EXPECT_GE(window.Frames(), 3u);
    EXPECT_TRUE(window.Status()->text().endsWith(" frames"));
}
