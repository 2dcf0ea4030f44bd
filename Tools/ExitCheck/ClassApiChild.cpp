// An application of the class API that ends without Shutdown. It starts the API over the
// producers of GENICAM_GENTL64_PATH with a camera-list observer (so the API's own threads are
// busy). Without an argument it lists the cameras a few times (both Lorix producers loaded) and
// returns from main. With a capture scenario's mode as argument (CaptureScenario.h) it opens the
// test producer's first camera through the API and captures from the second through
// libLorixC.so, leaving the scenario running. 0 when it got that far; the process's status tells
// how its end went.
#include "CaptureScenario.h"
#include "LorixC.h"
#include "LorixCPP/LorixSystem.h"
#include "LorixCPP/Observers.h"

namespace {

class Listener : public KPX::LrxAPI::ICameraListObserver
{
public:
    void CameraListChanged(KPX::LrxAPI::CameraPtr, KPX::LrxAPI::UpdateTriggerType) override {}
};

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
    return RunCaptureScenario(mode, 1);
}
