// An application of the class API that ends without Shutdown. It starts the API over the
// producers of GENICAM_GENTL64_PATH with a camera-list observer (so the API's own threads are
// busy). Without an argument it lists the cameras a few times (both Lorix producers loaded) and
// returns from main. With a capture scenario's mode as argument (CaptureScenario.h) it opens the
// test producer's first camera through the API and captures from the second through
// libLorixC.so (an exit scenario of ExitScenarios.def also from the third), leaving the scenario
// running. With "observer-exit" it captures so and a feature
// observer of the first camera calls exit. 0 when it got that far; the process's status tells how
// its end went.
#include "CaptureScenario.h"
#include "LorixC.h"
#include "LorixCPP/LorixSystem.h"
#include "LorixCPP/Observers.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

class Listener : public KPX::LrxAPI::ICameraListObserver
{
public:
    void CameraListChanged(KPX::LrxAPI::CameraPtr, KPX::LrxAPI::UpdateTriggerType) override {}
};

class ExitingObserver : public KPX::LrxAPI::IFeatureObserver
{
public:
    void FeatureChanged(const KPX::LrxAPI::FeaturePtr&) override { std::exit(0); }
};

// Frames flow on the second camera while an observer of the first camera's feature ends the
// process; a failure's status otherwise.
int ExitInObserver(const KPX::LrxAPI::CameraPtr& camera)
{
    if (const int code = RunCaptureScenario("capture", 1))
        return code;
    KPX::LrxAPI::FeaturePtr height;
    if (camera->GetFeatureByName("Height", height) != LrxErrorSuccess || !height ||
        height->RegisterObserver(KPX::LrxAPI::IFeatureObserverPtr(new ExitingObserver())) != LrxErrorSuccess ||
        height->SetValue(64) != LrxErrorSuccess)
        return 7;
    // The observer ends the process; this thread only waits for that, bounded.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 8;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : nullptr;
    if (mode != nullptr)
        PrepareCaptureExit();
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    if (system.Startup() != LrxErrorSuccess)
        return 2;
    if (mode == nullptr) {
        uint32_t interfaces = 0;
        // An interface of each producer: both are loaded.
        if (LrxInterfacesList(nullptr, 0, &interfaces, sizeof(LrxInterfaceInfo)) != LrxErrorSuccess ||
            interfaces < 2)
            return 3;
    }
    if (system.RegisterCameraListObserver(KPX::LrxAPI::ICameraListObserverPtr(new Listener())) != LrxErrorSuccess)
        return 4;
    unsigned int count = 0;
    for (int i = 0; i < 5; ++i) {
        if (system.GetCameras(nullptr, count) != LrxErrorSuccess)
            return 5;
    }
    if (mode == nullptr)
        return 0;
    KPX::LrxAPI::CameraPtr cameras[2];
    count = 2;
    if (system.GetCameras(cameras, count) != LrxErrorSuccess || count < 2 ||
        cameras[0]->Open(LrxAccessModeFull) != LrxErrorSuccess)
        return 6;
    if (std::strcmp(mode, "observer-exit") == 0)
        return ExitInObserver(cameras[0]);
    return RunCaptureScenario(mode, 1);
}
