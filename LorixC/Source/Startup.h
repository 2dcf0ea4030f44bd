// Start-up and shut-down of the library, and the interface and camera operations the exports
// run inside their call frame.
//
// Threads: StartLibrary and StopLibrary take the API mutex (never while waiting for calls in
// progress); the operations run on the calling thread and wait for the module actors.
// Codes: API codes (negative) or internal codes that the frame maps.
#pragma once

#include "LorixC.h"

#include <cstdint>

namespace llk {
class cObjectList;
}

namespace lrx {

class pProxy;

// Longest wait for the systems to report their interfaces enumerated.
constexpr uint32_t kSystemsReadyLimitMs = 30000;

int32_t StartLibrary();
// LrxShutdown. Before it waits for the calls in progress it ends every open camera's capture and
// frame waits (the waits answer 11), since nothing would deliver their frames any more, and
// waits, under no lock, for their running frame callbacks (which find the stop under way). Does
// nothing on a callback thread. The exit handler that a start-up arms stops the library the same
// way on any thread, a callback thread included. Answers the library's hold on its module when
// this call ended the library, which the export drops on its way out; else null.
void* StopLibrary();

// Rebuilds the camera map from every interface; the interface proxies used go to the list.
int32_t CollectCameraInfos(llk::cObjectList** interfaces);
int32_t CamerasList(LrxCameraInfo* records, uint32_t listLength, uint32_t* found);
int32_t CameraInfoQuery(const char* id, LrxCameraInfo* info);
int32_t CameraOpen(const char* id, uint32_t accessMode, LrxHandle* handle);
// The proxy the frame resolved (retained by the frame for the call).
int32_t CameraClose(pProxy* camera);
int32_t InterfacesList(LrxInterfaceInfo* records, uint32_t listLength, uint32_t* found);
int32_t InterfaceOpen(const char* id, LrxHandle* handle);
int32_t InterfaceClose(pProxy* iface);

} // namespace lrx
