// The start of the updater: options, the single instance, the API start and
// its shut-down, and the exit codes.
#include "DeviceListModel.h"
#include "MainWindow.h"
#include "SingleInstanceLock.h"
#include "Startup.h"
#include "UpdaterTestBed.h"

#include <QApplication>

#include <sys/mman.h>
#include <unistd.h>

namespace UpdaterTesting {
namespace {

class StartupTest : public UpdaterTestBed
{
protected:
    StartupEnvironment Environment()
    {
        StartupEnvironment environment;
        environment.showMessage = [this](QMessageBox::Icon icon, const QString& text) {
            messages << QString::number(icon) + " " + text;
        };
        environment.startApi = [this](KPX::LrxAPI::LorixSystem& api) {
            ++starts;
            if (startFailure != 0)
                return startFailure;
            const int code = api.Startup(system);
            started = code == LrxErrorSuccess;
            return code;
        };
        environment.stopApi = [this](KPX::LrxAPI::LorixSystem& api) {
            ++stops;
            api.Shutdown();
            started = false;
        };
        environment.runWindow = [this](MainWindow& window) {
            windowOpened = true;
            // Until the end of the first listing has reached the window.
            EXPECT_TRUE(WaitFor([&] {
                return !window.Enumeration().IsRunning() && window.Form().m_pEnumerationProgressBar->isHidden();
            }));
            rows = window.Model()->rowCount();
            return 0;
        };
        environment.instanceName = "LorixUpdaterStartupTest-" + std::to_string(getpid());
        return environment;
    }
    int Run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {"LorixFirmwareUpdater"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunUpdater(*qApp, all, Environment());
    }

    QStringList messages;
    int starts = 0;
    int stops = 0;
    int startFailure = 0;
    bool windowOpened = false;
    int rows = -1;
};

TEST_F(StartupTest, VersionAndHelpNeitherLockNorStart)
{
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(Run({"-v", "-h"}), 0);
    EXPECT_EQ(Run({"--help"}), 0);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], QString::number(QMessageBox::Information) + " 1.2.0");
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_TRUE(messages[2].contains("--container")) << messages[2].toStdString();
    EXPECT_TRUE(messages[2].contains("Available options"));
    EXPECT_EQ(starts, 0);
}

TEST_F(StartupTest, FailuresShowOneCriticalBoxAndExitNonZero)
{
    const QString critical = QString::number(QMessageBox::Critical) + " ";
    EXPECT_EQ(Run({"--bogus"}), 1);
    EXPECT_EQ(Run({"word"}), 1);
    EXPECT_EQ(Run({"-c", "a.lfx", "-c", "b.lfx"}), 1);
    ASSERT_EQ(messages.size(), 3);
    for (const QString& message : messages)
        EXPECT_TRUE(message.startsWith(critical)) << message.toStdString();
    EXPECT_EQ(messages[2], critical + "Cannot load multiple firmware container files.");

    startFailure = LrxErrorResources;
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(messages.back(), critical + "Could not startup Lorix (Error code: -14).");
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(windowOpened);
}

TEST_F(StartupTest, SecondInstanceIsRefusedAndTheFirstKeepsItsLock)
{
    const std::string name = SingleInstanceLock::PerUserName(Environment().instanceName);
    const boost::shared_ptr<SingleInstanceLock> first = SingleInstanceLock::TryLock(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(messages.back(),
              QString::number(QMessageBox::Critical) + " Another instance of this application is already running.");
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(SingleInstanceLock::TryLock(name));
    shm_unlink(name.c_str());
}

TEST_F(StartupTest, RunsTheWindowBetweenStartAndShutdownAndFreesTheLock)
{
    AddCamera(CameraPlan());
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(windowOpened);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(messages.isEmpty());
    const std::string name = SingleInstanceLock::PerUserName(Environment().instanceName);
    EXPECT_TRUE(SingleInstanceLock::TryLock(name));
    shm_unlink(name.c_str());
}

} // namespace
} // namespace UpdaterTesting
