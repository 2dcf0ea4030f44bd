// A minimal host for tab plug-ins: opens a camera through the class-based API
// (a camera of libLorixC.so, or a simulated one), loads one plug-in, lets it
// build its tab and shows the window. For tests and for a look at a plug-in.
//
// Exit code: the plug-in's CreateWidget result (0 built, 4 not supported, ...),
// 10 when the file is no tab plug-in, 11 when no camera could be opened, 12 for
// a wrong command line.
#include "ClassApiSimulator/SimulatedSystem.h"
#include "DemoCamera.h"
#include "TabHostWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

#include <vector>

namespace {

using namespace KPX::LrxAPI;

// The exit code also carries CreateWidget's result, so the host's own codes have to stay apart
// from the results a plug-in may answer, such as 0 and 4.
constexpr int kNoPlugin = 10;
constexpr int kNoCamera = 11;
constexpr int kUsage = 12;

// Only prints, on standard error; the caller still has to return the matching code. The stream
// writes its text out when it is destroyed at the end of the function.
void Fail(const QString& text)
{
    QTextStream err(stderr);
    err << text << '\n';
}

// The camera of that ID, or the first listed one for an empty ID, opened.
CameraPtr OpenCamera(const QString& id)
{
    LorixSystem& api = LorixSystem::GetInstance();
    CameraPtr camera;
    if (!id.isEmpty()) {
        const LrxErrorType code = api.OpenCameraByID(id.toLocal8Bit().constData(), LrxAccessModeFull, camera);
        if (code != LrxErrorSuccess)
            Fail(QString("Could not open camera %1 (Error code: %2).").arg(id).arg(code));
        // The code is not passed on: main tells success from failure only by whether the pointer
        // is empty.
        return camera;
    }
    unsigned int count = 0;
    // The first call, without an array, asks for the number; the second fills an array of that
    // size and may change the count, which is why the count is tested again afterwards.
    LrxErrorType code = api.GetCameras(nullptr, count);
    std::vector<CameraPtr> cameras(count);
    if (code == LrxErrorSuccess && count > 0)
        code = api.GetCameras(cameras.data(), count);
    if (code != LrxErrorSuccess || count == 0) {
        Fail(QString("No camera found (Error code: %1).").arg(code));
        return CameraPtr();
    }
    code = cameras[0]->Open(LrxAccessModeFull);
    if (code != LrxErrorSuccess) {
        Fail(QString("Could not open the first camera (Error code: %1).").arg(code));
        return CameraPtr();
    }
    return cameras[0];
}

// A failed query gives an empty list, not an error: the plug-in then decides what to do without
// features. The pointer itself is never null.
QSharedPointer<QVector<FeaturePtr>> FeaturesOf(const CameraPtr& camera)
{
    auto features = QSharedPointer<QVector<FeaturePtr>>::create();
    unsigned int count = 0;
    if (camera->GetFeatures(nullptr, count) == LrxErrorSuccess && count > 0) {
        std::vector<FeaturePtr> list(count);
        if (camera->GetFeatures(list.data(), count) == LrxErrorSuccess) {
            for (unsigned int i = 0; i < count; ++i)
                features->append(list[i]);
        }
    }
    return features;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Loads one tab plug-in and shows its tab for an open camera.");
    parser.addHelpOption();
    parser.addPositionalArgument("plugin", "The tab plug-in library.");
    QCommandLineOption simulated("simulated", "Use a simulated camera with brightness and colour features.");
    QCommandLineOption bare("simulated-bare", "Use a simulated camera without features.");
    QCommandLineOption camera("camera", "Open the camera of this ID instead of the first.", "id");
    QCommandLineOption streaming("streaming", "Report the camera as streaming, then as stopped.");
    QCommandLineOption quitAfter("quit-after", "Hide the window and quit after this many milliseconds.", "ms");
    QCommandLineOption screenshot("screenshot", "Save a picture of the window before quitting.", "file");
    parser.addOptions({simulated, bare, camera, streaming, quitAfter, screenshot});
    // process() ends the program itself for --help and for an unknown option, so only the number
    // of plug-in files is left to check.
    parser.process(application);
    if (parser.positionalArguments().size() != 1) {
        Fail("Exactly one plug-in file expected.");
        return kUsage;
    }

    LorixSystem& api = LorixSystem::GetInstance();
    // Declared outside the branch so that main's own reference keeps the simulated system alive
    // until after Shutdown.
    std::shared_ptr<Simulator::SimulatedSystem> system;
    LrxErrorType code;
    if (parser.isSet(simulated) || parser.isSet(bare)) {
        system = std::make_shared<Simulator::SimulatedSystem>();
        // When both simulated options are given, --simulated wins and the camera has its features.
        system->Plug(MakeDemoCamera(parser.isSet(simulated)));
        code = api.Startup(system);
    } else {
        code = api.Startup();
    }
    if (code != LrxErrorSuccess) {
        Fail(QString("Could not start the camera API (Error code: %1).").arg(code));
        api.Shutdown();
        return kNoCamera;
    }
    CameraPtr opened = OpenCamera(parser.value(camera));
    if (!opened) {
        api.Shutdown();
        return kNoCamera;
    }

    int result = 0;
    {
        // The inner block destroys the window, and with it the tab and the features it holds,
        // before the camera is closed and the API shut down.
        TabHostWindow window;
        result = window.AddTab(parser.positionalArguments().front(), FeaturesOf(opened));
        // -1 is replaced because an exit status keeps only eight bits and would show it as 255.
        if (result == -1) {
            Fail(window.error());
            result = kNoPlugin;
        } else {
            // Also reached when the plug-in declined with a result such as 4: the window then
            // shows no tab, and the event loop runs all the same until it is closed or the timer
            // ends it.
            window.show();
            if (parser.isSet(streaming)) {
                // Within one thread a default connection calls its slots inside the emit, so this
                // works before exec() starts the event loop.
                emit window.camIsStreaming(true);
                emit window.camIsStreaming(false);
            }
            if (parser.isSet(quitAfter)) {
                // The captured locals outlive the timer's use of them, since it fires only inside
                // exec() below. Text that is no number becomes 0 and quits as soon as the loop
                // runs. The picture is taken before the window is hidden.
                QTimer::singleShot(parser.value(quitAfter).toInt(), &window, [&] {
                    if (parser.isSet(screenshot))
                        window.grab().save(parser.value(screenshot));
                    window.hide();
                    application.quit();
                });
            }
            application.exec();
        }
    }
    opened->Close();
    api.Shutdown();
    return result;
}
