// The start of the updater: settings and translation, command line, the
// single-instance lock, the camera API and the main window. Every failure
// ends in one critical box and a non-zero exit code. GUI thread.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class MainWindow;
class QApplication;

namespace KPX {
namespace LrxAPI {
class LorixSystem;
}
} // namespace KPX

struct StartupEnvironment
{
    // Shows a box and runs until it is closed.
    std::function<void(QMessageBox::Icon, const QString&)> showMessage;
    // Starts and stops the camera API.
    std::function<int(KPX::LrxAPI::LorixSystem&)> startApi;
    std::function<void(KPX::LrxAPI::LorixSystem&)> stopApi;
    // Runs the shown window until it is closed; the event loop's result.
    std::function<int(MainWindow&)> runWindow;
    // Before the per-user suffix.
    std::string instanceName;
    // The program's file: its settings file lies beside it.
    std::string programPath;

    // The program's own: boxes without parent, libLorixC.so, the GUI's loop.
    static StartupEnvironment Default(QApplication& application);
};

// The fixed name of the lock (a GUID).
extern const char* const kSingleInstanceName;

// Sets the application's name, version and icon.
void PrepareApplication(QApplication& application);
// arguments: the process's, program path first. Returns the exit code: the
// window's loop result, 0 after the version or help box, 1 after a failure.
int RunUpdater(QApplication& application, const std::vector<std::string>& arguments,
               const StartupEnvironment& environment);
