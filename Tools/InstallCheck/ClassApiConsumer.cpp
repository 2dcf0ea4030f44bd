// A program built against an installed SDK's class API (libLorixCPP.so, which
// calls libLorixC.so): it starts the API, counts the cameras it lists and
// shuts it down again.
#include <LorixCPP/LorixCPP.h>

#include <cstdio>

int main()
{
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    const LrxErrorType started = system.Startup();
    unsigned int cameras = 0;
    if (started == LrxErrorSuccess)
        system.GetCameras(nullptr, cameras);
    system.Shutdown();
    std::printf("libLorixCPP.so: start-up answered %d, %u camera(s) listed\n", static_cast<int>(started), cameras);
    return 0;
}
