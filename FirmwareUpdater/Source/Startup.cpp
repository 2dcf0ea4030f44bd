/*
 * Carries the program from its arguments to its exit code. RunUpdater loads the settings, installs
 * the translation, parses the options, answers version and help with a box, takes the
 * single-instance lock and hands over to RunWindowAndApi, which puts the start and stop of the
 * camera API around the window. Failures travel as exceptions up to RunUpdater, which turns them
 * into one message box and the code 1. Boxes, API calls and the event loop are reached through
 * StartupEnvironment, so a caller can replace them.
 */
#include "Startup.h"

#include "GuiGuard.h"
#include "MainWindow.h"
#include "Settings.h"
#include "SingleInstanceLock.h"
#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"
#include "LorixCPP/LorixCPP.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>

#include <boost/program_options.hpp>

#include <exception>
#include <sstream>

namespace {

QString StartupTr(const char* text)
{
    return Updater::Tr("QObject", text);
}

int RunWindowAndApi(const std::string& containerFile, const StartupEnvironment& environment)
{
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    const int code = environment.startApi(system);
    // This throw lies before the try block, so a start that failed is not followed by stopApi.
    if (code != LrxErrorSuccess)
        throw KPX::System::Exception(StartupTr("Could not startup Lorix (Error code: %1).").arg(code).toStdString());
    try {
        int result = 0;
        {
            // The window has a block of its own so that it is destroyed before stopApi runs; it
            // was given system and must not outlive the running API. After an exception, unwinding
            // keeps the same order.
            MainWindow window(system, containerFile.empty() ? nullptr : containerFile.c_str());
            result = environment.runWindow(window);
        }
        environment.stopApi(system);
        return result;
    } catch (...) {
        environment.stopApi(system);
        throw;
    }
}
} // namespace

const char* const kSingleInstanceName = "5B0E2C71-9A4D-4F3B-8C6E-2D7A91F04E38";

StartupEnvironment StartupEnvironment::Default(QApplication& application)
{
    StartupEnvironment environment;
    // The lambdas hold application by reference, so the environment must not be used after the
    // application is gone.
    environment.showMessage = [&application](QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, Updater::MessageTitle(), text, QMessageBox::Ok);
        box.show();
        // By default Qt leaves the event loop when the last window closes, so exec returns once
        // the user has closed the box.
        application.exec();
    };
    environment.startApi = [](KPX::LrxAPI::LorixSystem& system) { return static_cast<int>(system.Startup()); };
    environment.stopApi = [](KPX::LrxAPI::LorixSystem& system) { system.Shutdown(); };
    environment.runWindow = [&application](MainWindow& window) {
        window.show();
        return application.exec();
    };
    environment.instanceName = kSingleInstanceName;
    environment.programPath = QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
    return environment;
}

void PrepareApplication(QApplication& application)
{
    application.setApplicationName(StartupTr("Lorix Firmware Updater"));
    application.setApplicationVersion(Updater::kUpdaterVersion);
    application.setWindowIcon(QIcon(":/MainWindow/Icon.png"));
}

int RunUpdater(QApplication& application, const std::vector<std::string>& arguments,
               const StartupEnvironment& environment)
{
    namespace po = boost::program_options;
    QString failure;
    try {
        const boost::shared_ptr<Settings> settings = Settings::Load(environment.programPath);
        QTranslator translator;
        if (settings->HasTranslationFileName() &&
            !translator.load(QString::fromLocal8Bit(settings->GetTranslationFileName().c_str())))
            throw KPX::System::Exception(StartupTr("Could not load translation file.").toStdString());
        application.installTranslator(&translator);
        // The translator is removed on every way out of this scope.
        struct Uninstall
        {
            // Declared after translator, this object is destroyed before it, so the application
            // gives up its pointer while the translator still exists.
            QApplication& application;
            QTranslator& translator;
            ~Uninstall() { application.removeTranslator(&translator); }
        } uninstall{application, translator};

        po::options_description options(StartupTr("Available options").toStdString());
        options.add_options()
            ("container,c", po::value<std::vector<std::string>>(), StartupTr("Name of firmware container file").toStdString().c_str())
            ("version,v", StartupTr("Print version").toStdString().c_str())
            ("help,h", StartupTr("Print help").toStdString().c_str());
        // Drops the program path. An empty vector is copied from its beginning, as stepping one
        // past it would leave the range.
        std::vector<std::string> commandLine(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        po::variables_map values;
        // No positional arguments: a bare word is an error, not ignored.
        po::store(po::command_line_parser(commandLine).options(options).positional(po::positional_options_description()).run(),
                  values);

        // Version and help return before the lock is tried, so they also work while another
        // updater is running. With both options given, only the version is shown.
        if (values.count("version")) {
            environment.showMessage(QMessageBox::Information, QString::fromLatin1(Updater::kUpdaterVersion));
            return 0;
        }
        if (values.count("help")) {
            std::ostringstream text;
            text << options;
            environment.showMessage(QMessageBox::Information, QString::fromStdString(text.str()));
            return 0;
        }
        std::string containerFile;
        if (values.count("container")) {
            const std::vector<std::string>& files = values["container"].as<std::vector<std::string>>();
            // The option may be repeated on the command line: "-c a -c b" gives two entries and is
            // refused here, while "-c a" gives one.
            if (files.size() > 1)
                throw KPX::System::Exception(StartupTr("Cannot load multiple firmware container files.").toStdString());
            if (!files.empty())
                containerFile = files.front();
        }
        // The pointer stays in scope until RunWindowAndApi has returned; releasing it sooner would
        // let a second updater start beside the open window.
        const boost::shared_ptr<SingleInstanceLock> lock =
            SingleInstanceLock::TryLock(SingleInstanceLock::PerUserName(environment.instanceName));
        if (!lock)
            throw KPX::System::Exception(StartupTr("Another instance of this application is already running.").toStdString());
        return RunWindowAndApi(containerFile, environment);
    } catch (const KPX::System::Exception& e) {
        failure = Updater::FromLibrary(e.ToString());
    } catch (const std::exception& e) {
        failure = Updater::Tr("QObject", e.what());
    } catch (...) {
        failure = StartupTr("Unknown error while starting application.");
    }
    // An exception from the box itself is swallowed, so the caller still gets the exit code 1.
    try {
        environment.showMessage(QMessageBox::Critical, failure);
    } catch (...) {
    }
    return 1;
}
