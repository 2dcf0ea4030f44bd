/* What the children's scenarios need of the C library they run over, written once for both:
 * libLrxC.so with USE_LRXC, libLorixC.so without. The scenarios write a frame callback as
 *   static FRAME_CALLBACK(OnFrame) { FRAME_CALLBACK_BEGIN; ... }
 * with the camera's handle in `camera` and the frame in `frame`. */
#ifndef LORIX_EXITCHECK_CAPI_H
#define LORIX_EXITCHECK_CAPI_H

#ifdef USE_LRXC
#include "LrxC.h"
#define CAMERA_ID(info) ((info).idString)
/* libLrxC.so also passes the stream the frame came from. */
#define FRAME_CALLBACK(name) void name(const LrxHandle camera, const LrxHandle stream, LrxFrame* frame)
#define FRAME_CALLBACK_BEGIN (void)stream
#else
#include "LorixC.h"
#define CAMERA_ID(info) ((info).cameraId)
#define FRAME_CALLBACK(name) void name(const LrxHandle camera, LrxFrame* frame)
#define FRAME_CALLBACK_BEGIN ((void)0)
#endif

#endif
