/*
 * Brings the camera list up to date and links its records to open cameras. RefreshCameraList drops
 * the listed entries, posts an update to the registered interfaces, waits for the posted ones and
 * enters their devices through ListDevices, which adds the handles of open cameras.
 * RefreshCameraInfo renews a single record without touching the list. RefreshCameraList does not
 * lock CameraRefreshMutex itself, so that is up to its caller, and the autoreleased objects need a
 * pool around the call.
 */
#include "CameraLookup.h"

#include "CameraInfoList.h"
#include "ExtendedCameraId.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "InterfaceModule.h"
#include "OpenCameraTable.h"
#include "Proxy.h"

#include "llk/Data.h"
#include "llk/ObjectList.h"
#include "llk/Semaphore.h"
#include "llk/String.h"

#include <cstring>
#include <memory>
#include <vector>

namespace lrx {

cInterfaceProxy* InterfaceOfHandle(LrxHandle handle)
{
    cGlobal* context = GetGlobal();
    pRegistrant* found = context ? context->GetByHandle(handle) : nullptr;
    if (!found)
        return nullptr;
    // Gives the reference from GetByHandle to the pool, also for the case below where the handle
    // belongs to another kind of module, the cast fails and null is answered.
    found->Autorelease();
    return dynamic_cast<cInterfaceProxy*>(found);
}

pProxy* FindOpenCamera(const cInterfaceProxy* interface, const char* cameraId)
{
    cGlobal* context = GetGlobal();
    llk::cObjectList* remotes = llk::cObjectList::New(4, true);
    if (!context || !remotes || !interface || !cameraId ||
        context->ListByClass(kClassRemoteDeviceProxy, remotes) != 0)
        return nullptr;
    for (uint32_t i = 0; i < remotes->Count(); ++i) {
        auto* remote = static_cast<pProxy*>(remotes->ObjectAt(i));
        // Two steps up: the parent of a remote device is its local device, whose parent is the
        // interface. Both interface and identifier must match, so the same identifier under
        // another interface is not taken.
        const pProxy* device = remote->Parent();
        if (device && device->Parent() == interface && remote->RegistryId() &&
            std::strcmp(remote->RegistryId(), cameraId) == 0) {
            // Keeps the object alive on its own account, whatever becomes of the list.
            remote->Retain();
            remote->Autorelease();
            return remote;
        }
    }
    return nullptr;
}

int32_t ExtendedIdOfLocalDevice(const pProxy* localDevice, std::string* id)
{
    const auto* interface = localDevice ? dynamic_cast<const cInterfaceProxy*>(localDevice->Parent()) : nullptr;
    if (!interface || !localDevice->Identifier())
        return 5;
    try {
        *id = ExtendedCameraIdOf(interface, localDevice->Identifier()->Text());
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

int32_t FillOpenCameraHandles(pProxy* remoteDevice, LrxCameraInfo* record)
{
    cGlobal* context = GetGlobal();
    if (!remoteDevice || !record || !context)
        return 12;
    std::vector<EnableableProxy*> streams;
    // The streams come with a reference each, which the loop below gives back once the handle is
    // read.
    const int32_t code = OpenCameras().CopyStreams(remoteDevice->Handle(), &streams);
    if (code != 0)
        return code;
    std::vector<LrxHandle> handles;
    for (EnableableProxy* stream : streams) {
        handles.push_back(stream->Handle());
        stream->Release();
    }
    if (handles.empty()) {
        record->streamHandles = nullptr;
        record->streamCount = 0;
    } else {
        // The record holds a bare pointer, so the array has to live on in the context: two 64-bit
        // handles give 16 bytes and a streamCount of 2.
        llk::cData* kept = context->InternData(handles.data(), handles.size() * sizeof(LrxHandle));
        if (!kept)
            return 2;
        record->streamHandles = reinterpret_cast<const LrxHandle*>(kept->Bytes());
        record->streamCount = static_cast<uint32_t>(handles.size());
    }
    record->localDeviceHandle = remoteDevice->Parent() ? remoteDevice->Parent()->Handle() : 0;
    return 0;
}

namespace {

struct tPostedUpdate
{
    cInterfaceProxy* interface;
    llk::cSemaphore* semaphore;
    std::shared_ptr<tDeviceListUpdateCell> cell;
};

// The devices of one interface into the camera list: 0 or the list's failure.
int32_t ListDevices(cInterfaceProxy* interface)
{
    uint32_t count = 0;
    // An interface that cannot be counted adds no devices and does not fail the refresh.
    if (interface->DeviceCount(&count) != 0)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        LrxCameraInfo record{};
        uint32_t filled = 1;
        if (interface->CameraInfos(&record, i, &filled) != 0 || filled != 1)
            continue;
        // Update replaces the whole record, so the stream and local device handles of an open
        // camera have to be in it first, or the list would lose them.
        if (pProxy* open = FindOpenCamera(interface, record.idString))
            FillOpenCameraHandles(open, &record);
        const int32_t code = Cameras().Update(record);
        if (code != 0)
            return code;
    }
    return 0;
}

} // namespace

std::mutex& CameraRefreshMutex()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

int32_t RefreshCameraList(llk::cObjectList** interfaces)
{
    cGlobal* context = GetGlobal();
    llk::cObjectList* list = llk::cObjectList::New(16, true);
    if (!list || !context)
        return 2;
    // Dropped before the interfaces are asked, so a failure further down leaves the list without
    // these entries.
    Cameras().RemoveStale();
    if (context->ListByClass(kClassInterfaceProxy, list) != 0)
        return 2;
    std::vector<tPostedUpdate> posted;
    int32_t result = 0;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* interface = static_cast<cInterfaceProxy*>(list->ObjectAt(i));
        llk::cSemaphore* semaphore = llk::cSemaphore::New();
        auto cell = std::make_shared<tDeviceListUpdateCell>();
        if (!semaphore) {
            result = 2;
            break;
        }
        // Only posted updates are waited for; an interface that fails to take one adds no devices
        // and does not fail the refresh.
        if (interface->UpdateDeviceListAsync(semaphore, cell) == 0)
            posted.push_back({interface, semaphore, cell});
    }
    // Every posted update is waited for, also after a failure: each actor signals its semaphore
    // once, at the latest when the interface shuts down.
    for (const tPostedUpdate& update : posted) {
        update.semaphore->Wait(1);
        // After a first failure the loop goes on waiting but lists nothing more.
        if (result == 0 && update.cell->result.load() == 0)
            result = ListDevices(update.interface);
    }
    if (interfaces)
        *interfaces = list;
    return result;
}

int32_t RefreshCameraInfo(LrxCameraInfo* record)
{
    cInterfaceProxy* interface = InterfaceOfHandle(record->interfaceHandle);
    if (!interface)
        return 5;
    LrxCameraInfo fresh{};
    const int32_t code = interface->CameraInfoById(record->idString, &fresh);
    if (code == GC_ERR_INVALID_ID)
        return 5;
    if (code != 0)
        return code;
    // The five handle fields are carried over because the whole record is overwritten next; for an
    // open camera FillOpenCameraHandles then replaces the local device and stream fields with the
    // current ones.
    fresh.transportLayerHandle = record->transportLayerHandle;
    fresh.interfaceHandle = record->interfaceHandle;
    fresh.localDeviceHandle = record->localDeviceHandle;
    fresh.streamHandles = record->streamHandles;
    fresh.streamCount = record->streamCount;
    *record = fresh;
    if (pProxy* open = FindOpenCamera(interface, record->idString))
        return FillOpenCameraHandles(open, record);
    return 0;
}

} // namespace lrx
