// The start of the updater: options, the single instance, the API start and
// its shut-down, and the exit codes.
#include "DeviceListModel.h"
#include "MainWindow.h"
#include "SingleInstanceLock.h"
#include "Startup.h"
#include "UpdaterTestBed.h"

#include "KPX/System/StaticData.h"

#include <QApplication>

#include <fstream>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace UpdaterTesting {
namespace {

// Runs the whole of RunUpdater in the test process. What would show a box, start or stop the API
// or run the window is replaced by functions that record the call in the fixture's fields.
class StartupTest : public UpdaterTestBed
{
protected:
    // The functions hold a pointer to the fixture, so an environment must not outlive its test.
    // Each call gives the same instance name and program path, so a test can work out the lock's
    // name from a second one.
    StartupEnvironment Environment()
    {
        StartupEnvironment environment;
        environment.showMessage = [this](QMessageBox::Icon icon, const QString& text) {
            // The icon goes in front of the text as a number, so one string comparison checks both
            // the kind of box and its message.
            messages << QString::number(icon) + " " + text;
        };
        environment.startApi = [this](KPX::LrxAPI::LorixSystem& api) {
            // Counts attempts, so a start that fails is included.
            ++starts;
            // The failure is returned without touching the API, so started stays false and nothing
            // has to be shut down.
            if (startFailure != 0)
                return startFailure;
            const int code = api.Startup(system);
            started = code == LrxErrorSuccess;
            return code;
        };
        environment.stopApi = [this](KPX::LrxAPI::LorixSystem& api) {
            ++stops;
            api.Shutdown();
            // Tells the base's TearDown that the API is already down; otherwise it would shut it
            // down a second time.
            started = false;
        };
        // Takes the place of the application's event loop: WaitFor delivers the events, and the 0
        // returned here becomes the exit code of a good run.
        environment.runWindow = [this](MainWindow& window) {
            windowOpened = true;
            // Until the end of the first listing has reached the window.
            EXPECT_TRUE(WaitFor([&] {
                return !window.Enumeration().IsRunning() && window.Form().m_pEnumerationProgressBar->isHidden();
            }));
            // Kept in a field, because the window is no longer at hand once RunUpdater has
            // returned.
            rows = window.Model()->rowCount();
            return 0;
        };
        environment.instanceName = "LorixUpdaterStartupTest-" + std::to_string(getpid());
        environment.programPath = directory.Path("LorixFirmwareUpdater");
        return environment;
    }
    int Run(const std::vector<std::string>& arguments) { return Run(arguments, Environment()); }
    int Run(const std::vector<std::string>& arguments, const StartupEnvironment& environment)
    {
        // The program name comes first, as in argv, so the tests list only the real arguments.
        std::vector<std::string> all = {"LorixFirmwareUpdater"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunUpdater(*qApp, all, environment);
    }
    // The settings file beside the program.
    void WriteSettings(const std::string& text)
    {
        std::ofstream(directory.Path("LorixFirmwareUpdater.xml")) << text;
    }

    QStringList messages;
    int starts = 0;
    int stops = 0;
    int startFailure = 0;
    bool windowOpened = false;
    // Starts at -1, so a window that never ran differs from one that listed no cameras.
    int rows = -1;
};

TEST_F(StartupTest, VersionAndHelpNeitherLockNorStart)
{
    EXPECT_EQ(Run({"--version"}), 0);
    // With both options given the version wins: the second message equals the first.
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
    // Three ways to get the command line wrong: an unknown option, a word that belongs to no
    // option, and one option given twice. Each gives one box and exit code 1.
    EXPECT_EQ(Run({"--bogus"}), 1);
    EXPECT_EQ(Run({"word"}), 1);
    EXPECT_EQ(Run({"-c", "a.lfx", "-c", "b.lfx"}), 1);
    ASSERT_EQ(messages.size(), 3);
    for (const QString& message : messages)
        EXPECT_TRUE(message.startsWith(critical)) << message.toStdString();
    EXPECT_EQ(messages[2], critical + "Cannot load multiple firmware container files.");

    // From here the command line is good and the start itself fails. A failed start must not be
    // followed by a stop, and the window must not open.
    startFailure = LrxErrorResources;
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(messages.back(), critical + "Could not startup Lorix (Error code: -14).");
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(windowOpened);
}

// A translation named by the settings that does not load stops the start before the API;
// one that loads lets it go on.
TEST_F(StartupTest, ATranslationThatDoesNotLoadStopsTheStart)
{
    // A translation file holding only the format's magic number: no messages.
    const unsigned char magic[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                   0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    std::ofstream(directory.Path("empty.qm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(magic), sizeof magic);
    // missing.qm is never written, so the cases cover a file that is not there, one that cannot be
    // read as a translation, and one that loads.
    std::ofstream(directory.Path("broken.qm")) << "not a translation";
    const struct
    {
        const char* file;
        bool loads;
    } cases[] = {{"missing.qm", false}, {"broken.qm", false}, {"empty.qm", true}};
    const QString critical = QString::number(QMessageBox::Critical) + " ";
    for (const auto& c : cases) {
        // The fixture lives through all the rounds, so what the last one recorded has to be
        // cleared for the counts to hold for each file.
        messages.clear();
        starts = 0;
        // The names are relative and thus looked up beside the program, in the directory where the
        // files were just written.
        WriteSettings(std::string("<Settings><TranslationFile>") + c.file + "</TranslationFile></Settings>");
        const int result = Run({});
        if (c.loads) {
            EXPECT_EQ(result, 0) << c.file;
            EXPECT_TRUE(messages.isEmpty()) << c.file << ": " << messages.join("; ").toStdString();
            EXPECT_EQ(starts, 1) << c.file;
        } else {
            EXPECT_EQ(result, 1) << c.file;
            EXPECT_EQ(messages.join("\n").toStdString(), (critical + "Could not load translation file.").toStdString())
                << c.file;
            EXPECT_EQ(starts, 0) << c.file;
        }
    }
}

// A main window that ends by throwing: the API is shut down once before the failure is shown,
// and the lock is free again.
TEST_F(StartupTest, AWindowThatThrowsShutsTheApiDownAndShowsTheFailure)
{
    const struct
    {
        // The third case throws an int, which no handler for an exception class catches, so it
        // ends in the general text.
        std::function<void()> raise;
        const char* text;
    } cases[] = {{[] { throw KPX::System::Exception("The window failed."); }, "The window failed."},
                 {[] { throw std::runtime_error("window broke"); }, "window broke"},
                 {[] { throw 42; }, "Unknown error while starting application."}};
    const QString critical = QString::number(QMessageBox::Critical) + " ";
    for (const auto& c : cases) {
        messages.clear();
        starts = stops = 0;
        // Starts as true, so the check below also fails if no message is shown at all.
        bool startedWhenShown = true;
        StartupEnvironment environment = Environment();
        environment.runWindow = [&](MainWindow&) -> int {
            c.raise();
            return 0;
        };
        // The recording function is copied before it is replaced, and the new one holds that copy.
        // Going through environment.showMessage instead would make it call itself.
        const auto show = environment.showMessage;
        environment.showMessage = [&, show](QMessageBox::Icon icon, const QString& text) {
            // Notes the state at the moment of the message, which is how the order "shut down,
            // then show" is checked.
            startedWhenShown = started;
            show(icon, text);
        };
        EXPECT_EQ(Run({}, environment), 1) << c.text;
        EXPECT_EQ(starts, 1) << c.text;
        EXPECT_EQ(stops, 1) << c.text;
        EXPECT_FALSE(startedWhenShown) << c.text;
        EXPECT_EQ(messages.join("\n").toStdString(), (critical + c.text).toStdString());
        const std::string name = SingleInstanceLock::PerUserName(environment.instanceName);
        // Getting the lock shows that the failed run has freed it. It is held only for this
        // statement, and the object left behind is then removed, so that the next round starts
        // afresh.
        EXPECT_TRUE(SingleInstanceLock::TryLock(name)) << c.text;
        shm_unlink(name.c_str());
    }
}

TEST_F(StartupTest, SecondInstanceIsRefusedAndTheFirstKeepsItsLock)
{
    const std::string name = SingleInstanceLock::PerUserName(Environment().instanceName);
    // The test itself plays the first instance and holds the lock while RunUpdater tries to get it
    // in the same process.
    const boost::shared_ptr<SingleInstanceLock> first = SingleInstanceLock::TryLock(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(messages.back(),
              QString::number(QMessageBox::Critical) + " Another instance of this application is already running.");
    EXPECT_EQ(starts, 0);
    // Still refused: the run that was turned away has not released the lock held by first.
    EXPECT_FALSE(SingleInstanceLock::TryLock(name));
    shm_unlink(name.c_str());
}

TEST_F(StartupTest, RunsTheWindowBetweenStartAndShutdownAndFreesTheLock)
{
    // Plugged in before the run, so that the window's first listing finds exactly one camera.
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
