// lrx::CameraOpener: one attempt to open a camera on one interface: the local device, the remote
// device (the camera handle) and the first stream, registered, enabled and entered into the
// open-camera table and the camera list. A failing step rolls back everything made so far.
// lrx::CloseCamera undoes a completed opening.
//
// Threads: any thread; an attempt lives on the thread that runs it.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace lrx {

class cAggregate;
class cGlobal;
class cInterfaceProxy;
class CameraInfoList;
class DeviceProxy;
class EnableableProxy;
class OpenCameraTable;
class pProxy;

// Adapter kinds chosen from the device's data formats (or its transport type).
uint32_t EventAdapterKindOf(const char* format, uint32_t transportType);
uint32_t ChunkAdapterKindOf(const char* format, uint32_t transportType);

class CameraOpener
{
public:
    CameraOpener() = default;
    CameraOpener(const CameraOpener&) = delete;
    CameraOpener& operator=(const CameraOpener&) = delete;

    // 0 and the camera handle, or the failing step's code with nothing left behind.
    int32_t Open(const char* deviceId, cInterfaceProxy* interface, void* interfaceHandle, cAggregate* aggregate,
                 cGlobal* context, OpenCameraTable* table, uint32_t accessMode, LrxHandle* camera,
                 CameraInfoList* list);

private:
    int32_t Steps(const char* deviceId, cInterfaceProxy* interface, void* interfaceHandle, cAggregate* aggregate,
                  cGlobal* context, OpenCameraTable* table, uint32_t accessMode, LrxHandle* camera,
                  CameraInfoList* list);
    int32_t Register(cGlobal* context, EnableableProxy* proxy, LrxHandle* handle);
    void RollBack(cGlobal* context, OpenCameraTable* table);

    DeviceProxy* mDevice = nullptr;
    EnableableProxy* mRemote = nullptr;
    EnableableProxy* mStream = nullptr;
    LrxHandle mCamera = 0;
    bool mInTable = false;
    int32_t mResult = 0;
    uint32_t mChunkAdapterKind = 0;
};

// Takes the camera out of the table, then disables and unregisters its streams, remote device and
// local device: 0, 5 when it is not open, 13 when a chunk access uses it (nothing changes).
int32_t CloseCamera(LrxHandle camera, cGlobal* context, OpenCameraTable* table);

} // namespace lrx
