// The asynchronous OpenCV recorder example program.
#include "AsynchronousOpenCVRecorder.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    AsynchronousOpenCVRecorder window(nullptr, Qt::WindowFlags());
    window.show();
    return application.exec();
}
