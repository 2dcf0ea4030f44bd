#define _GNU_SOURCE
#include "ExitRaces.h"

#include "CaptureScenario.h"
#include "LrxC.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum {
    kRaceFrames = 4,
    kFramesBeforeRace = 6,
    kLongCallbackMs = 6000,
    kNoRaceCamera = 40,
    kNoRaceCapture = 41,
    kNoEnder = 42,
    kNoRaceExit = 43,
    kNoInvalidation = 44,
    kUnknownRace = 45,
    kNoRaceFrames = 46,
    kLongCallbackNotEnded = 47,
    kNoChunkAccess = 48,
};

enum {
    kDuringCaptureEnd,
    kDuringClose,
    kBesideLongCallback,
    kInInvalidation,
    kInInvalidationDuringShutdown,
    kInInvalidationDuringClose,
    kInInvalidationBesideHeldWrite,
    kInChunkCallback,
    kInChunkCallbackFromMain,
    kInChunkCallbackDuringShutdown,
    kRaces
};
static const char* const kRaceModes[kRaces] = {
    "exit-in-callback-during-capture-end",        "exit-in-callback-during-close",
    "exit-in-callback-beside-long-callback",      "exit-in-invalidation-callback",
    "exit-in-invalidation-callback-during-shutdown", "exit-in-invalidation-callback-during-close",
    "exit-in-invalidation-callback-beside-held-write", "exit-in-chunk-callback",
    "exit-in-chunk-callback-from-main",           "exit-in-chunk-callback-during-shutdown"};

typedef struct RaceCamera
{
    LrxHandle handle;
    LrxFrame frames[kRaceFrames];
    atomic_uint delivered;
} RaceCamera;

static RaceCamera gCameras[2];
static int gRace = -1;
static atomic_int gHeld;         /* the one callback that acts has begun */
static atomic_int gEnderTid;     /* the thread in LrxCaptureEnd or LrxCameraClose of camera 0 */
static atomic_int gLongTid;      /* the thread of camera 1's long callback */
static atomic_int gShutdownAsked;
static atomic_int gChunkEntered;   /* the chunk callback that exits has begun */
static atomic_int gOtherRunQueued; /* camera 1's invalidation run waits behind the exiting one */

static int RaceOf(const char* mode)
{
    for (int race = 0; mode && race < kRaces; ++race)
        if (strcmp(mode, kRaceModes[race]) == 0)
            return race;
    return -1;
}

int IsExitRace(const char* mode)
{
    return RaceOf(mode) >= 0;
}

static int ThreadId(void)
{
    return (int)syscall(SYS_gettid);
}

/* Whether the thread sleeps in a wait: ten looks in a row, up to 30 s. */
static int SleepsSteadily(const atomic_int* tid)
{
    int row = 0;
    for (int i = 0; i < 6000 && row < 10; ++i) {
        const int id = atomic_load(tid);
        row = id != 0 && Sleeping(id) ? row + 1 : 0;
        SleepMs(5);
    }
    return row >= 10;
}

/* Until the camera has delivered enough frames (up to 30 s). */
static int Delivered(const RaceCamera* camera)
{
    for (int i = 0; i < 3000 && atomic_load(&camera->delivered) < kFramesBeforeRace; ++i)
        SleepMs(10);
    return atomic_load(&camera->delivered) >= kFramesBeforeRace;
}

/* The last exit handler: camera 1's long callback returns and its thread ends after the library
 * has stopped, with nothing of the library freed under it. */
static void AwaitLongCallback(void)
{
    if (gRace != kBesideLongCallback)
        return;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d", atomic_load(&gLongTid));
    struct stat status;
    for (int i = 0; i < 3000 && stat(path, &status) == 0; ++i)
        SleepMs(10);
    if (stat(path, &status) == 0)
        _exit(kLongCallbackNotEnded);
}

void PrepareExitRace(const char* mode)
{
    gRace = RaceOf(mode);
    atexit(AwaitLongCallback);
}

/* The chunk callback that ends the process, inside the chunk access that runs it. */
static LrxErrorType OnRaceChunks(const LrxHandle handle, void* context)
{
    (void)context;
    atomic_store(&gChunkEntered, 1);
    int64_t width = 0;
    if (LrxFeatureIntGet(handle, "Width", &width) != LrxErrorSuccess)
        _exit(kNoChunkAccess);
    if (gRace == kInChunkCallbackDuringShutdown) {
        atomic_store(&gShutdownAsked, 1);
        /* Until the main thread's shutdown waits for this callback's camera. */
        if (!SleepsSteadily(&gEnderTid))
            _exit(kNoEnder);
    }
    exit(0);
}

/* The whole filled frame as one GigE Vision chunk (data, then its id and length, big-endian),
 * read through a chunk callback that calls exit. */
static void AccessChunksAndExit(LrxFrame* frame)
{
    uint8_t* bytes = (uint8_t*)frame->buffer;
    const uint32_t length = frame->bufferSize - 8;
    const uint8_t trailer[8] = {0x12,
                                0x34,
                                0x56,
                                0x78,
                                (uint8_t)(length >> 24),
                                (uint8_t)(length >> 16),
                                (uint8_t)(length >> 8),
                                (uint8_t)length};
    memcpy(bytes + length, trailer, sizeof trailer);
    /* Once the exit has begun in the chunk callback the access returns, and this thread goes on
     * as the application's would. */
    if (LrxChunkDataAccess(frame, OnRaceChunks, NULL) == LrxErrorSuccess || !atomic_load(&gChunkEntered))
        _exit(kNoChunkAccess);
}

static void OnRaceFrame(const LrxHandle camera, const LrxHandle stream, LrxFrame* frame)
{
    (void)stream;
    RaceCamera* own = camera == gCameras[1].handle ? &gCameras[1] : &gCameras[0];
    const int first = own == &gCameras[0];
    const int due = atomic_fetch_add(&own->delivered, 1) + 1 >= kFramesBeforeRace;
    switch (gRace) {
    case kDuringCaptureEnd:
    case kDuringClose:
        if (first && due && !atomic_exchange(&gHeld, 1)) {
            /* The ending call waits for this callback. */
            if (!SleepsSteadily(&gEnderTid))
                _exit(kNoEnder);
            exit(0);
        }
        break;
    case kInChunkCallback:
    case kInChunkCallbackDuringShutdown:
        if (first && due && !atomic_exchange(&gHeld, 1))
            AccessChunksAndExit(frame);
        break;
    case kBesideLongCallback:
        if (!first && due && !atomic_load(&gLongTid)) {
            atomic_store(&gLongTid, ThreadId());
            SleepMs(kLongCallbackMs);
        } else if (first && atomic_load(&gLongTid) && !atomic_exchange(&gHeld, 1)) {
            exit(0);
        }
        break;
    default:
        break;
    }
    LrxCaptureFrameQueue(camera, frame, OnRaceFrame);
}

static void OnRaceInvalidation(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    if (atomic_exchange(&gHeld, 1))
        return;
    if (gRace == kInInvalidationBesideHeldWrite) {
        for (int i = 0; i < 3000 && !atomic_load(&gOtherRunQueued); ++i)
            SleepMs(10);
        if (!atomic_load(&gOtherRunQueued))
            _exit(kNoInvalidation);
    }
    if ((gRace == kInInvalidationDuringClose || gRace == kInInvalidationBesideHeldWrite) && !SleepsSteadily(&gEnderTid))
        _exit(kNoEnder);
    if (gRace == kInInvalidationDuringShutdown) {
        atomic_store(&gShutdownAsked, 1);
        /* Until the library refuses calls: the shutdown is under way. */
        uint32_t found = 0;
        for (int i = 0; i < 30000 && LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorInvalidCall; ++i)
            SleepMs(1);
    }
    exit(0);
}

/* Camera 1's callback: its run is queued behind the exiting one and never starts. */
static void OnQueuedInvalidation(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
}

static void* WriteCameraOne(void* unused)
{
    (void)unused;
    atomic_store(&gEnderTid, ThreadId());
    /* Held until camera 1's run has ended. */
    LrxFeatureIntSet(gCameras[1].handle, "TimerIndex", 0);
    return NULL;
}

/* Camera 1's write starts a run of its callback, queued behind camera 0's running one; a second
 * write of camera 1 then waits for that run. */
static int HoldWriteBehindQueuedRun(void)
{
    if (LrxFeatureInvalidationRegister(gCameras[1].handle, "TimerIndex", OnQueuedInvalidation, NULL) !=
            LrxErrorSuccess ||
        LrxFeatureIntSet(gCameras[1].handle, "TimerIndex", 1) != LrxErrorSuccess)
        return kNoInvalidation;
    atomic_store(&gOtherRunQueued, 1);
    pthread_t writer;
    if (pthread_create(&writer, NULL, WriteCameraOne, NULL) != 0)
        return kNoEnder;
    pthread_detach(writer);
    return 0;
}

static int OpenRaceCamera(uint32_t index, RaceCamera* camera)
{
    LrxCameraInfo cameras[8];
    uint32_t found = 0;
    /* Discovery runs in the background: poll, bounded. */
    for (int i = 0; i < 300 && found <= index; ++i) {
        if (LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            found = 0;
        if (found <= index)
            SleepMs(100);
    }
    if (found <= index || LrxCameraOpen(cameras[index].idString, LrxAccessModeFull, &camera->handle) != LrxErrorSuccess)
        return kNoRaceCamera;
    return 0;
}

static int Capture(RaceCamera* camera)
{
    int64_t payload = 0;
    if (LrxFeatureIntGet(camera->handle, "PayloadSize", &payload) != LrxErrorSuccess || payload <= 0)
        return kNoRaceCapture;
    for (int i = 0; i < kRaceFrames; ++i) {
        camera->frames[i].buffer = malloc((size_t)payload);
        camera->frames[i].bufferSize = (uint32_t)payload;
        if (!camera->frames[i].buffer ||
            LrxFrameAnnounce(camera->handle, &camera->frames[i], sizeof(LrxFrame)) != LrxErrorSuccess)
            return kNoRaceCapture;
    }
    if (LrxCaptureStart(camera->handle) != LrxErrorSuccess)
        return kNoRaceCapture;
    const LrxFrameCallback callback = gRace == kInChunkCallbackFromMain ? NULL : OnRaceFrame;
    for (int i = 0; i < kRaceFrames; ++i)
        if (LrxCaptureFrameQueue(camera->handle, &camera->frames[i], callback) != LrxErrorSuccess)
            return kNoRaceCapture;
    return LrxFeatureCommandRun(camera->handle, "AcquisitionStart") == LrxErrorSuccess ? 0 : kNoRaceCapture;
}

static void* EndCameraZero(void* unused)
{
    (void)unused;
    atomic_store(&gEnderTid, ThreadId());
    if (gRace == kDuringCaptureEnd)
        LrxCaptureEnd(gCameras[0].handle);
    else
        LrxCameraClose(gCameras[0].handle);
    return NULL;
}

/* Once the callback that acts has begun, another thread ends camera 0 and waits for it. */
static int EndWhileHeld(void)
{
    for (int i = 0; i < 3000 && !atomic_load(&gHeld); ++i)
        SleepMs(10);
    pthread_t ender;
    if (!atomic_load(&gHeld) || pthread_create(&ender, NULL, EndCameraZero, NULL) != 0)
        return kNoEnder;
    /* Its call returns during the exit (the wait for the exiting callback ends): never joined. */
    pthread_detach(ender);
    return 0;
}

/* Once camera 0 delivers, a write of a feature that stays writable while capturing runs an
 * invalidation callback. */
static int Invalidate(void)
{
    if (!Delivered(&gCameras[0]))
        return kNoRaceFrames;
    if (LrxFeatureInvalidationRegister(gCameras[0].handle, "TimerIndex", OnRaceInvalidation, NULL) !=
            LrxErrorSuccess ||
        LrxFeatureIntSet(gCameras[0].handle, "TimerIndex", 1) != LrxErrorSuccess)
        return kNoInvalidation;
    return 0;
}

/* The main thread waits for a frame of camera 0 (queued without a callback) and reads its chunks. */
static int AccessChunksFromMain(void)
{
    if (LrxCaptureFrameWait(gCameras[0].handle, &gCameras[0].frames[0], 30000) != LrxErrorSuccess)
        return kNoRaceCapture;
    AccessChunksAndExit(&gCameras[0].frames[0]);
    return 0;
}

int RunExitRace(const char* mode)
{
    gRace = RaceOf(mode);
    if (gRace < 0)
        return kUnknownRace;
    const int invalidation = gRace == kInInvalidation || gRace == kInInvalidationDuringShutdown ||
                             gRace == kInInvalidationDuringClose || gRace == kInInvalidationBesideHeldWrite;
    int code = OpenRaceCamera(0, &gCameras[0]);
    if (code == 0 && (gRace == kBesideLongCallback || gRace == kInInvalidationBesideHeldWrite))
        code = OpenRaceCamera(1, &gCameras[1]);
    if (code == 0)
        code = Capture(&gCameras[0]);
    if (code == 0 && gRace == kBesideLongCallback)
        code = Capture(&gCameras[1]);
    if (code == 0 && invalidation)
        code = Invalidate();
    if (code == 0 && gRace == kInInvalidationBesideHeldWrite)
        code = HoldWriteBehindQueuedRun();
    if (code == 0 && (gRace == kDuringCaptureEnd || gRace == kDuringClose || gRace == kInInvalidationDuringClose))
        code = EndWhileHeld();
    if (code == 0 && gRace == kInChunkCallbackFromMain)
        code = AccessChunksFromMain();
    if (code == 0 && (gRace == kInInvalidationDuringShutdown || gRace == kInChunkCallbackDuringShutdown)) {
        for (int i = 0; i < 3000 && !atomic_load(&gShutdownAsked); ++i)
            SleepMs(10);
        atomic_store(&gEnderTid, ThreadId());
        LrxShutdown();
    }
    if (code != 0)
        return code;
    /* A callback ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoRaceExit;
}
