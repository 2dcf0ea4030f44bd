// LorixFirmwareUpdater: lists the cameras, loads a firmware container and
// writes the chosen firmware sets into the cameras.
#include "Startup.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    PrepareApplication(application);
    const std::vector<std::string> arguments(argv, argv + argc);
    return RunUpdater(application, arguments, StartupEnvironment::Default(application));
}
