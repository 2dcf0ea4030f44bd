/*
 * Lists the cameras that LorixC reports and hands out a LorixCCamera for a chosen one. Each
 * listing reads cameras and interfaces anew and joins them by interface ID; nothing is cached
 * between calls. Creating a camera makes no library call, and opening it is a separate step.
 */
#include "LorixCSystem.h"

#include "LorixCCamera.h"

#include <map>

namespace KPX {
namespace LrxAPI {

namespace {

// The C API's two-call lists: count, then records; a list that grew in between
// is asked again, a bounded number of times.
template <class Record, class Call>
LrxErrorType ListRecords(std::vector<Record>& records, Call call)
{
    // Each round takes a new count. With 3 cameras counted and 4 present at the fetch,
    // LrxErrorMoreData leads to another round with room for 4; after four such rounds the code
    // goes to the caller.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t count = 0;
        LrxErrorType code = call(nullptr, 0u, &count);
        if (code != LrxErrorSuccess)
            return code;
        records.assign(count, Record());
        if (count == 0)
            return LrxErrorSuccess;
        uint32_t found = 0;
        code = call(records.data(), count, &found);
        if (code == LrxErrorMoreData)
            continue;
        if (code != LrxErrorSuccess)
            return code;
        // Handles a list that shrank in between: 5 counted and 3 found keeps 3.
        records.resize(found < count ? found : count);
        return LrxErrorSuccess;
    }
    return LrxErrorMoreData;
}

std::string Text(const char* text)
{
    return text ? text : "";
}

} // namespace

// The list-change callback is left unused, since changes are found by polling.
LrxErrorType LorixCSystem::Startup(std::function<void()>)
{
    return LrxStartup();
}

void LorixCSystem::Shutdown()
{
    LrxShutdown();
}

LrxErrorType LorixCSystem::ListCameras(std::vector<CameraDescription>& cameras)
{
    std::vector<LrxCameraInfo> infos;
    LrxErrorType code = ListRecords(infos, [](LrxCameraInfo* list, uint32_t length, uint32_t* found) {
        return LrxCamerasList(list, length, found, sizeof(LrxCameraInfo));
    });
    if (code != LrxErrorSuccess)
        return code;
    // Interface kinds by interface ID; a camera whose interface is not listed is of unknown kind.
    std::vector<LrxInterfaceInfo> interfaces;
    std::map<std::string, LrxInterfaceType> kinds;
    // A failed interface listing is tolerated: kinds stays empty and the cameras are still
    // returned, each of unknown kind.
    if (ListRecords(interfaces, [](LrxInterfaceInfo* list, uint32_t length, uint32_t* found) {
            return LrxInterfacesList(list, length, found, sizeof(LrxInterfaceInfo));
        }) == LrxErrorSuccess) {
        for (const LrxInterfaceInfo& info : interfaces)
            kinds[Text(info.interfaceId)] = info.interfaceKind;
    }
    cameras.clear();
    for (const LrxCameraInfo& info : infos) {
        CameraDescription description;
        description.id = Text(info.cameraId);
        description.name = Text(info.cameraName);
        description.serialNumber = Text(info.serialNumber);
        description.interfaceId = Text(info.interfaceId);
        auto kind = kinds.find(description.interfaceId);
        description.interfaceType =
            kind == kinds.end() ? static_cast<LrxInterfaceType>(LrxInterfaceUnknown) : kind->second;
        cameras.push_back(description);
    }
    return LrxErrorSuccess;
}

LrxErrorType LorixCSystem::CreateCamera(const CameraDescription& camera, std::shared_ptr<CameraBackend>& backend)
{
    // The ID is not checked here; LorixC first sees it in Open.
    backend = std::make_shared<LorixCCamera>(camera.id);
    return LrxErrorSuccess;
}

std::shared_ptr<SystemBackend> MakeLorixCBackend()
{
    return std::make_shared<LorixCSystem>();
}

} // namespace LrxAPI
} // namespace KPX
