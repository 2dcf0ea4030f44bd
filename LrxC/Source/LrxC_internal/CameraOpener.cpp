/*
 * Opens a camera as a set of linked modules and takes it apart again. CameraOpener::Open runs
 * Steps: create the local and the remote device, register both, create and register the first
 * stream if there is one, then enter the camera in the table and the camera list. The modules made
 * on the way are kept in members, from which RollBack undoes a failed open. CloseCamera works from
 * the table instead. The handle the caller gets is the one the remote device was registered under.
 */
#include "CameraOpener.h"

#include "Aggregate.h"
#include "CameraInfoList.h"
#include "DeviceModule.h"
#include "FeatureRequests.h"
#include "Global.h"
#include "InterfaceModule.h"
#include "ModuleCreation.h"
#include "OpenCameraTable.h"
#include "RequestIds.h"
#include "StreamProxy.h"

#include "llk/AutoreleasePool.h"
#include "llk/Data.h"
#include "llk/String.h"

#include <cstring>
#include <string>
#include <vector>

namespace lrx {

namespace {

// Transport-layer type codes.
constexpr uint32_t kGigEVision = 1;
constexpr uint32_t kCameraLink = 2;
constexpr uint32_t kIidc = 3;
constexpr uint32_t kCameraLinkHS = 6;
constexpr uint32_t kUsb3Vision = 7;

bool Is(const char* text, const char* expected)
{
    return std::strcmp(text, expected) == 0;
}

// The enumeration feature's entry as text; false when it cannot be read.
bool ReadFormat(DeviceProxy* device, const char* feature, std::string* text);

// Disabled first, then taken out of the context; null is skipped, so a rollback can pass modules
// that were not created.
void Unregister(cGlobal* context, EnableableProxy* proxy)
{
    if (!proxy)
        return;
    proxy->Disable();
    context->RemoveProxy(proxy);
}

} // namespace

// A format text decides alone, and the transport type counts only without one: "USB3Vision" gives
// 5, an unknown text gives 1 even for transport type 1, and no text with type 6 gives 2.
uint32_t EventAdapterKindOf(const char* format, uint32_t transportType)
{
    if (format) {
        if (Is(format, "None"))
            return 0;
        if (Is(format, "GigEVision") || Is(format, "GigEVisionExtendedId"))
            return 4;
        return Is(format, "USB3Vision") ? 5 : 1;
    }
    switch (transportType) {
    case kGigEVision: return 4;
    case kCameraLink:
    case kCameraLinkHS: return 2;
    case kIidc: return 3;
    case kUsb3Vision: return 5;
    default: return 1;
    }
}

// Text goes before transport type as for events, but the results differ: the text "USB3Vision"
// gives 2 here, while type 7 without a text gives 5.
uint32_t ChunkAdapterKindOf(const char* format, uint32_t transportType)
{
    if (format) {
        if (Is(format, "None"))
            return 0;
        return Is(format, "GigEVision") ? 4 : 2;
    }
    switch (transportType) {
    case kIidc: return 3;
    case kUsb3Vision: return 5;
    case kGigEVision: return 4;
    default: return 2;
    }
}

int32_t CameraOpener::Open(const char* deviceId, cInterfaceProxy* interface, void* interfaceHandle,
                           cAggregate* aggregate, cGlobal* context, OpenCameraTable* table, uint32_t accessMode,
                           LrxHandle* camera, CameraInfoList* list)
{
    int32_t code = 0;
    {
        // Modules rolled back are destroyed (their devices closed) before the answer.
        llk::cAutoreleasePool pool;
        code = Steps(deviceId, interface, interfaceHandle, aggregate, context, table, accessMode, camera, list);
        if (code != 0)
            RollBack(context, table);
    }
    // On success the context and the table have the modules; after a rollback they may be
    // destroyed, so no pointer is kept.
    mDevice = nullptr;
    mRemote = nullptr;
    mStream = nullptr;
    return code;
}

// Writes mResult only on failure, so a caller can set it to 0, register several modules and test
// once; with two failures the later code stays. A module whose Enable fails stays in the context
// until RollBack.
int32_t CameraOpener::Register(cGlobal* context, EnableableProxy* proxy, LrxHandle* handle)
{
    int32_t code = context->AddProxy(proxy, handle);
    if (code == 0)
        code = proxy->Enable();
    if (code != 0)
        mResult = code;
    return code;
}

int32_t CameraOpener::Steps(const char* deviceId, cInterfaceProxy* interface, void* interfaceHandle,
                            cAggregate* aggregate, cGlobal* context, OpenCameraTable* table, uint32_t accessMode,
                            LrxHandle* camera, CameraInfoList* list)
{
    if (!camera || !aggregate || !deviceId || !*deviceId || !interface || !context || !table || !list)
        return 12;
    int32_t code = 0;
    mDevice = DeviceProxy::Create(interface, deviceId, interfaceHandle, aggregate, accessMode, &code);
    if (!mDevice)
        return code;
    uint32_t transportType = 0;
    if ((code = mDevice->TransportType(&transportType)) != 0)
        return code;
    std::string format;
    // The kind is worked out before format is read again below, so one string serves both; an
    // unreadable feature passes null and leaves the choice to the transport type.
    const uint32_t eventKind =
        EventAdapterKindOf(ReadFormat(mDevice, "DeviceEventDataFormat", &format) ? format.c_str() : nullptr,
                           transportType);
    mChunkAdapterKind =
        ChunkAdapterKindOf(ReadFormat(mDevice, "DeviceChunkDataFormat", &format) ? format.c_str() : nullptr,
                           transportType);
    llk::cString* identifier = mDevice->Identifier();
    void* deviceHandle = mDevice->GenTLHandle();
    mRemote = CreateRemoteDeviceModule(mDevice, identifier, aggregate, deviceHandle, accessMode, eventKind,
                                       mChunkAdapterKind, &code);
    if (!mRemote)
        return code != 0 ? code : 12;

    mResult = 0;
    Register(context, mDevice, nullptr);
    // Runs even when registering the device failed; mResult, tested after both, still holds that
    // failure.
    Register(context, mRemote, &mCamera);
    if (mResult != 0)
        return mResult;

    uint32_t streams = 0;
    if ((code = mDevice->StreamCount(&streams)) != 0)
        return code;
    // A device without streams still opens, with mStream null; of several streams just the one at
    // index 0 is created.
    if (streams >= 1) {
        tStreamIdPair pair;
        uint32_t one = 1;
        if ((code = mDevice->StreamIds(&pair, &one, 0)) != 0)
            return code;
        llk::cString* streamId = pair.streamId ? llk::cString::New(pair.streamId, false) : nullptr;
        if (!streamId)
            return 2;
        // Needs mCamera, which the registration of the remote device filled in.
        mStream = CreateStreamModule(mDevice, streamId, 0, aggregate, deviceHandle, mCamera, accessMode,
                                     mChunkAdapterKind, &code);
        if (!mStream)
            return code != 0 ? code : 12;
        mResult = 0;
        if (Register(context, mStream, nullptr) != 0)
            return mResult;
    }

    if ((code = table->Add(mCamera, mDevice, mRemote, mStream)) != 0)
        return code;
    // From here on RollBack also has to take the camera out of the table.
    mInTable = true;

    LrxCameraInfo record{};
    if ((code = interface->CameraInfoById(identifier->Text(), &record)) != 0)
        return code;
    if (mStream) {
        const LrxHandle handle = mStream->Handle();
        llk::cData* kept = context->InternData(&handle, sizeof handle);
        if (!kept)
            return 2;
        record.streamHandles = reinterpret_cast<const LrxHandle*>(kept->Bytes());
        record.streamCount = 1;
    }
    record.localDeviceHandle = mDevice->Handle();
    record.interfaceHandle = interface->Handle();
    record.transportLayerHandle = interface->Parent() ? interface->Parent()->Handle() : 0;
    // The last step that can fail: a failing Store leaves the list as it was, so RollBack has no
    // list entry to undo.
    if ((code = list->UpdateOpened(record)) != 0)
        return code;
    *camera = mCamera;
    return 0;
}

void CameraOpener::RollBack(cGlobal* context, OpenCameraTable* table)
{
    if (!context)
        return;
    Unregister(context, mRemote);
    Unregister(context, mDevice);
    Unregister(context, mStream);
    if (mInTable && table)
        table->Remove(mCamera);
    mInTable = false;
    mCamera = 0;
}

int32_t CloseCamera(LrxHandle camera, cGlobal* context, OpenCameraTable* table)
{
    // The references taken here keep the modules alive after the table has let go of them; they
    // are given back at the end, also when a step fails.
    EnableableProxy* remote = table->GetRemoteDevice(camera);
    DeviceProxy* device = table->GetDevice(camera);
    std::vector<EnableableProxy*> streams;
    int32_t code = table->CopyStreams(camera, &streams);
    if (code == 0)
        code = table->Remove(camera);
    // The camera has left the table before its modules are taken down; when CopyStreams or Remove
    // fails, the modules are left as they are.
    if (code == 0) {
        // Refused on callback threads, a close may wait for a running frame callback.
        for (EnableableProxy* stream : streams)
            Stream::EndCaptureIfCapturing(stream);
        for (EnableableProxy* stream : streams)
            Unregister(context, stream);
        Unregister(context, remote);
        Unregister(context, device);
    }
    for (EnableableProxy* stream : streams)
        stream->Release();
    if (remote)
        remote->Release();
    if (device)
        device->Release();
    return code;
}

namespace {

bool ReadFormat(DeviceProxy* device, const char* feature, std::string* text)
{
    const char* entry = nullptr;
    Request::FeatureGetData get;
    get.name = feature;
    get.dataType = LrxFeatureDataEnum;
    get.value = &entry;
    if (device->SendFeatureRequest(Request::kFeatureGetTag, &get) != 0 || !entry)
        return false;
    // Copied at once, as entry points to text this function does not own.
    text->assign(entry);
    return true;
}

} // namespace

} // namespace lrx
