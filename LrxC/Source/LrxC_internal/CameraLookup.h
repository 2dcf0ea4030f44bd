// The camera list's refresh and the lookups shared by the camera exports: interfaces by handle,
// the open camera of an interface's device, and the handles of an open camera in its record.
//
// Ownership: lookups answer autoreleased objects (each export and task runs in a pool).
// Threads: any application thread; they wait for the interface and device actors.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace llk {
class cObjectList;
}

namespace lrx {

class cInterfaceProxy;
class pProxy;

// The interface proxy registered under the handle (autoreleased), or none.
cInterfaceProxy* InterfaceOfHandle(LrxHandle handle);
// The registered remote device whose local device belongs to the interface and has the camera
// identifier (autoreleased), or none.
pProxy* FindOpenCamera(const cInterfaceProxy* interface, const char* cameraId);
// The extended identifier of an open camera from its local device (the parent of its remote
// device): 0, or 5 when the modules are not linked as expected.
int32_t ExtendedIdOfLocalDevice(const pProxy* localDevice, std::string* id);
// The stream handles (interned), stream count and local-device handle of the open camera: 0, 5
// when it is not open, 2.
int32_t FillOpenCameraHandles(pProxy* remoteDevice, LrxCameraInfo* record);
// Held across a refresh and the reads of the list that follow it: a refresh first drops the
// listed cameras, so that another caller reading in between would miss them.
std::mutex& CameraRefreshMutex();
// Every interface updates its device list at once; then their devices are entered into the
// camera list. The registered interfaces (autoreleased) go to `interfaces` when asked for.
int32_t RefreshCameraList(llk::cObjectList** interfaces);
// The record anew from its interface, its handle fields kept: 0, 5 when the interface or the
// camera is gone, or the failure.
int32_t RefreshCameraInfo(LrxCameraInfo* record);

} // namespace lrx
