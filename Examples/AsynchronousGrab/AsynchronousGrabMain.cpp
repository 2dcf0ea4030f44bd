// The asynchronous grab example program.
#include "AsynchronousGrab.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    AsynchronousGrab window(nullptr, Qt::WindowFlags());
    window.show();
    return application.exec();
}
