// The class generator program.
#include "LorixClassGenerator.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

// Returns the event loop's exit code, or -1 after an exception.
int main(int argc, char* argv[])
{
    // Built outside the try block because the message box in the handler still needs it once the
    // window is gone.
    QApplication application(argc, argv);
    try {
        LorixClassGenerator window;
        window.show();
        return application.exec();
    } catch (const std::exception& error) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromLatin1(error.what()));
        box.addButton(QStringLiteral("Exit"), QMessageBox::AcceptRole);
        box.exec();
        return -1;
    }
}
