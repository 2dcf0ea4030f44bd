// The bodies of the camera exports: listing, information by identifier and by handle, opening
// (known camera, extended identifier, probing and opening on every GigE Vision interface) and
// closing. Each answers an internal or API code for the call frame to map.
//
// Threads: any application thread; the searches run one task per GigE Vision interface and wait
// for all of them.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace lrx {

int32_t CamerasListImpl(LrxCameraInfo* records, uint32_t length, uint32_t* found);
int32_t CameraInfoQueryImpl(const char* id, LrxCameraInfo* info);
int32_t CameraInfoQueryByHandleImpl(LrxHandle handle, LrxCameraInfo* info);
int32_t CameraOpenImpl(const char* id, uint32_t accessMode, LrxHandle* camera);
int32_t CameraCloseImpl(LrxHandle camera);

} // namespace lrx
