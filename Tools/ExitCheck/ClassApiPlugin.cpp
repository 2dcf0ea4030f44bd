// A plug-in that uses the class API: its start-up starts the API, whose threads then run in
// libLorixCPP.so until the API's shutdown or the process's exit.
#include "LorixCPP/LorixSystem.h"

extern "C" __attribute__((visibility("default"))) int ClassApiPluginStart()
{
    return KPX::LrxAPI::LorixSystem::GetInstance().Startup();
}
