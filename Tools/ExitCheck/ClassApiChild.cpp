// An application of the class API that ends without Shutdown: it starts the API over the
// producers of GENICAM_GENTL64_PATH, with a camera-list observer (so the API's own threads are
// busy), lists the cameras a few times and returns from main. 0 when it got that far; the
// process's status tells how its end went.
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

int main()
{
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    if (system.Startup() != LrxErrorSuccess)
        return 2;
    uint32_t interfaces = 0;
    // An interface of each producer: both are loaded.
    if (LrxInterfacesList(nullptr, 0, &interfaces, sizeof(LrxInterfaceInfo)) != LrxErrorSuccess || interfaces < 2)
        return 3;
    if (system.RegisterCameraListObserver(KPX::LrxAPI::ICameraListObserverPtr(new Listener())) != LrxErrorSuccess)
        return 4;
    for (int i = 0; i < 5; ++i) {
        unsigned int count = 0;
        if (system.GetCameras(nullptr, count) != LrxErrorSuccess)
            return 5;
    }
    return 0;
}
