/* libLrxC.so's side of the two-library child: the library's functions that this file and the
 * shared steps (ScenarioSteps.c) call, forwarded to the library loaded with dlopen. Not exported by
 * the program, they do not stand in for libLorixC.so's own names. */
#define _GNU_SOURCE
#include "ScenarioSteps.h"
#include "TwoLibraryChild.h"

#include <stdio.h>
#include <stdlib.h>

/* LrxCaptureEnd and LrxChunkDataAccess come on top of the shared list: they are the calls in which
   libLorixC.so's callback waits. */
#define LRXC_FUNCTIONS(X) CAPTURE_FUNCTIONS(X) X(LrxCaptureEnd) X(LrxChunkDataAccess)

#define DECLARE(name) static __typeof__(&name) p##name;
LRXC_FUNCTIONS(DECLARE)
#undef DECLARE

LrxErrorType LrxStartup(const char* pathConfiguration)
{
    /* As in the other forwarders, the pointer is null until LrxSideStart has bound it, so no
       shared step may call the library before that. */
    return pLrxStartup(pathConfiguration);
}

LrxErrorType LrxCamerasList(LrxCameraInfo* cameraInfo, uint32_t listLength, uint32_t* numFound,
                            uint32_t sizeofCameraInfo)
{
    return pLrxCamerasList(cameraInfo, listLength, numFound, sizeofCameraInfo);
}

LrxErrorType LrxCameraOpen(const char* idString, LrxAccessModeType accessMode, LrxHandle* cameraHandle)
{
    return pLrxCameraOpen(idString, accessMode, cameraHandle);
}

LrxErrorType LrxFeatureIntGet(const LrxHandle handle, const char* name, int64_t* value)
{
    return pLrxFeatureIntGet(handle, name, value);
}

LrxErrorType LrxFeatureCommandRun(const LrxHandle handle, const char* name)
{
    return pLrxFeatureCommandRun(handle, name);
}

LrxErrorType LrxFrameAnnounce(const LrxHandle handle, LrxFrame* frame, uint32_t sizeofFrame)
{
    return pLrxFrameAnnounce(handle, frame, sizeofFrame);
}

LrxErrorType LrxCaptureStart(const LrxHandle handle)
{
    return pLrxCaptureStart(handle);
}

LrxErrorType LrxCaptureEnd(const LrxHandle handle)
{
    return pLrxCaptureEnd(handle);
}

LrxErrorType LrxCaptureFrameQueue(const LrxHandle handle, LrxFrame* frame, LrxFrameCallback callback)
{
    return pLrxCaptureFrameQueue(handle, frame, callback);
}

LrxErrorType LrxChunkDataAccess(const LrxFrame* frame, LrxChunkAccessCallback chunkAccessCallback,
                                void* userContext)
{
    return pLrxChunkDataAccess(frame, chunkAccessCallback, userContext);
}

/* 71 and 72 differ from the other side's 81 to 83, so the child's status tells which library
   failed. */
enum { kFrames = 4, kNoStart = 71, kNoFrames = 72 };

static LrxHandle gCamera;
static LrxFrame gFrames[kFrames];
/* Written in this library's frame callback and read from libLorixC.so's. In a chunk row OnLrxFrame
   has five frames queued again, the sixth kept and a later one end the process, so the keep is
   decided before the exit. */
static LrxFrame* gKept;

static LrxErrorType ExitInChunks(const LrxHandle handle, void* context)
{
    (void)handle;
    (void)context;
    /* Ends the process through exit or _exit, so the return below only satisfies the callback's
       type. */
    ExitOnceWaitedFor();
    return LrxErrorSuccess;
}

static LrxErrorType ReturnAtOnce(const LrxHandle handle, void* context)
{
    (void)handle;
    (void)context;
    return LrxErrorSuccess;
}

static void OnFrame(const LrxHandle camera, const LrxHandle stream, LrxFrame* frame)
{
    (void)stream;
    switch (OnLrxFrame()) {
    case kKeepFrame:
        /* The frame is not queued again, so its chunks stay as they are for
           LrxSideAccessKeptFrame. */
        gKept = frame;
        return;
    case kExitInFrame:
        ExitOnceWaitedFor();
        return;
    case kExitInChunks:
        /* Here exit is called from inside the chunk callback, with the frame callback still on the
           stack beneath it. */
        AccessChunks(frame, ExitInChunks);
        return;
    default:
        LrxCaptureFrameQueue(camera, frame, OnFrame);
    }
}

int LrxSideStart(const char* library, const char* producer)
{
    static const char* const names[] = {LRXC_FUNCTIONS(LIBRARY_FUNCTION_NAME)};
    void** const slots[] = {LRXC_FUNCTIONS(LIBRARY_FUNCTION_SLOT)};
    const int bound = BindLibrary(library, names, slots, (int)(sizeof names / sizeof names[0]));
    if (bound != 0)
        return bound;
    /* The configuration that admits the test producer's vendor is the folder's. */
    const char* folder = getenv("GENICAM_GENTL64_PATH");
    char list[4096];
    /* snprintf returns the length the whole text needs, so 4096 or more means the list was cut,
       and it is refused. Folder /g and producer p.cti give /g/LrxC.xml:p.cti. */
    if (!folder || snprintf(list, sizeof list, "%s/LrxC.xml:%s", folder, producer) >= (int)sizeof list)
        return kNoStart;
    return LrxStartup(list) == LrxErrorSuccess ? 0 : kNoStart;
}

int LrxSideCapture(void)
{
    int code = OpenCamera(0, &gCamera);
    if (code == 0)
        code = AnnounceAndStart(gCamera, gFrames, kFrames);
    /* The queue is filled before AcquisitionStart, so the callback can run as soon as images
       arrive. */
    for (int i = 0; code == 0 && i < kFrames; ++i)
        code = LrxCaptureFrameQueue(gCamera, &gFrames[i], OnFrame) == LrxErrorSuccess ? 0 : kNoFrames;
    return code == 0 && LrxFeatureCommandRun(gCamera, "AcquisitionStart") != LrxErrorSuccess ? kNoFrames
                                                                                             : code;
}

void LrxSideEndCapture(void)
{
    /* Called from libLorixC.so's frame callback while a callback of this library is still running,
       which is what the capture end waits for. */
    LrxCaptureEnd(gCamera);
}

void LrxSideAccessKeptFrame(void)
{
    AccessChunks(gKept, ReturnAtOnce);
}
