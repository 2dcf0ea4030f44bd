#define _GNU_SOURCE
#include "CaptureScenario.h"

#ifdef USE_LRXC
#include "LrxC.h"
#define CAMERA_ID(info) ((info).idString)
#define CALLBACK_ARGUMENTS const LrxHandle camera, const LrxHandle stream, LrxFrame* frame
#else
#include "LorixC.h"
#define CAMERA_ID(info) ((info).cameraId)
#define CALLBACK_ARGUMENTS const LrxHandle camera, LrxFrame* frame
#endif

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum {
    kFrames = 4,
    kFramesBeforeEnd = 6,
    kNoCamera = 10,
    kNoOpen = 11,
    kNoPayload = 12,
    kNoAnnounce = 13,
    kNoCapture = 14,
    kNoFrames = 15,
    kNoWaiter = 16,
    kWaitNotEnded = 17,
    kNoExitInCallback = 18,
    kUnknownMode = 19,
    kNoStopper = 20,
    kCallbackOutlivedShutdown = 21,
    kNoLongCallback = 22,
    kNoEnder = 23,
    kLongCallbackNotEnded = 24,
    kNoInvalidation = 25,
};

/* Longer than every time limit the libraries have ever put on a wait for a callback. */
enum { kLongCallbackMs = 7000 };

static LrxFrame gFrames[kFrames];
static atomic_uint gDelivered;
static atomic_int gExitInCallback;

static pthread_t gWaiter;
static atomic_int gWaiterStarted;
static atomic_int gWaiterTid;
static atomic_int gWaitResult = 1;
static LrxHandle gCamera;

/* The second camera of the two-camera scenarios, whose one callback runs long. */
static LrxHandle gOther;
static LrxFrame gOtherFrames[kFrames];
static atomic_uint gOtherDelivered;
static atomic_int gLongRunning;
static atomic_int gLongReturned;
static atomic_int gLongTid;

/* A thread in a capture end or a close while a callback calls exit. */
static pthread_t gEnder;
static atomic_int gEnderStarted;
static atomic_int gEnderTid;
static LrxHandle gEnderCamera;
static int gEnderCloses;
/* The callback that ends the process may do so now. */
static atomic_int gExitNow;
static atomic_int gHeldForExit;

void SleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static void OnFrame(CALLBACK_ARGUMENTS)
{
#ifdef USE_LRXC
    (void)stream;
#endif
    if (atomic_fetch_add(&gDelivered, 1) + 1 >= kFramesBeforeEnd && atomic_load(&gExitInCallback))
        exit(0);
    LrxCaptureFrameQueue(camera, frame, OnFrame);
}

static void* WaitWithoutLimit(void* unused)
{
    (void)unused;
    atomic_store(&gWaiterTid, (int)syscall(SYS_gettid));
    atomic_store(&gWaiterStarted, 1);
    atomic_store(&gWaitResult, LrxCaptureFrameWait(gCamera, &gFrames[0], 0xFFFFFFFFu));
    return NULL;
}

int Sleeping(int tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    char line[512] = {0};
    const size_t read = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    const char* state = read > 0 ? strrchr(line, ')') : NULL;
    return state && state[1] == ' ' && state[2] == 'S';
}

int HoldsSleeping(int tid)
{
    int steady = 0;
    for (int i = 0; i < 3000 && steady < 10; ++i) {
        steady = Sleeping(tid) ? steady + 1 : 0;
        if (steady < 10)
            SleepMs(10);
    }
    return steady >= 10;
}

/* Whether the thread has ended within 30 s. */
static int Ends(int tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d", tid);
    for (int i = 0; i < 3000 && access(path, F_OK) == 0; ++i)
        SleepMs(10);
    return access(path, F_OK) != 0;
}

static pthread_t gStopper;
static atomic_int gStopperStarted;

/* Runs after the library's exit handler: the shutdown left running has ended, and the wait left
 * must have ended, aborted. */
static void CheckWaiterEnded(void)
{
    if (atomic_load(&gStopperStarted))
        pthread_join(gStopper, NULL);
    /* The process lives on past the library's stop until the call left on another thread has
     * returned, and the long callback has returned and its thread has ended (its camera is gone):
     * nothing of the library that they still reach may be gone, nor may they enter a finalised
     * producer. */
    if (atomic_load(&gEnderStarted))
        pthread_join(gEnder, NULL);
    if (atomic_load(&gLongRunning)) {
        for (int i = 0; i < 3000 && !atomic_load(&gLongReturned); ++i)
            SleepMs(10);
        if (!atomic_load(&gLongReturned) || !Ends(atomic_load(&gLongTid))) {
            fprintf(stderr, "the long callback did not end\n");
            _exit(kLongCallbackNotEnded);
        }
    }
    if (!atomic_load(&gWaiterStarted))
        return;
    pthread_join(gWaiter, NULL);
    if (atomic_load(&gWaitResult) != LrxErrorAborted) {
        fprintf(stderr, "the unlimited wait answered %d\n", atomic_load(&gWaitResult));
        _exit(kWaitNotEnded);
    }
}

void PrepareCaptureExit(void)
{
    atexit(CheckWaiterEnded);
}

static int OpenCamera(uint32_t index, LrxHandle* camera)
{
    LrxCameraInfo cameras[8];
    uint32_t found = 0;
    /* Discovery runs in the background: poll, bounded. */
    for (int i = 0; i < 100 && found <= index; ++i) {
        if (LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            found = 0;
        if (found <= index)
            SleepMs(100);
    }
    if (found <= index)
        return kNoCamera;
    return LrxCameraOpen(CAMERA_ID(cameras[index]), LrxAccessModeFull, camera) == LrxErrorSuccess ? 0 : kNoOpen;
}

static int AnnounceAndStart(LrxHandle camera, LrxFrame* frames)
{
    int64_t payload = 0;
    if (LrxFeatureIntGet(camera, "PayloadSize", &payload) != LrxErrorSuccess || payload <= 0)
        return kNoPayload;
    for (int i = 0; i < kFrames; ++i) {
        frames[i].buffer = malloc((size_t)payload);
        frames[i].bufferSize = (uint32_t)payload;
        if (!frames[i].buffer || LrxFrameAnnounce(camera, &frames[i], sizeof(LrxFrame)) != LrxErrorSuccess)
            return kNoAnnounce;
    }
    return LrxCaptureStart(camera) == LrxErrorSuccess ? 0 : kNoCapture;
}

static int LeaveWaiting(void)
{
    if (LrxCaptureFrameQueue(gCamera, &gFrames[0], NULL) != LrxErrorSuccess)
        return kNoCapture;
    if (pthread_create(&gWaiter, NULL, WaitWithoutLimit, NULL) != 0)
        return kNoWaiter;
    for (int i = 0; i < 2000; ++i) {
        const int tid = atomic_load(&gWaiterTid);
        if (tid != 0 && Sleeping(tid))
            return 0;
        SleepMs(5);
    }
    return kNoWaiter;
}

static int LeaveCapturing(int exitInCallback)
{
    atomic_store(&gExitInCallback, exitInCallback);
    for (int i = 0; i < kFrames; ++i)
        if (LrxCaptureFrameQueue(gCamera, &gFrames[i], OnFrame) != LrxErrorSuccess)
            return kNoCapture;
    if (LrxFeatureCommandRun(gCamera, "AcquisitionStart") != LrxErrorSuccess)
        return kNoCapture;
    for (int i = 0; i < 2000 && atomic_load(&gDelivered) < kFramesBeforeEnd; ++i)
        SleepMs(10);
    if (atomic_load(&gDelivered) < kFramesBeforeEnd)
        return kNoFrames;
    if (!exitInCallback)
        return 0;
    /* The callback ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoExitInCallback;
}

static void* ShutDown(void* unused)
{
    (void)unused;
    LrxShutdown();
    return NULL;
}

/* Leaves a shutdown under way on another thread: the program ends while it runs. */
static int LeaveShuttingDown(void)
{
    int code = LeaveCapturing(0);
    if (code != 0 || pthread_create(&gStopper, NULL, ShutDown, NULL) != 0)
        return code != 0 ? code : kNoStopper;
    atomic_store(&gStopperStarted, 1);
    for (int i = 0; i < 20000; ++i) {
        uint32_t found = 0;
        if (LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) == LrxErrorInvalidCall)
            return 0;
    }
    return kNoStopper;
}

static atomic_int gShutting;
static atomic_int gHeld;
static atomic_int gHeldReturned;

/* One callback stays until the shutdown is under way, then calls in as a grab loop does (the call
 * meets the shutdown) and returns a little later. */
static void OnFrameMeetingShutdown(CALLBACK_ARGUMENTS)
{
#ifdef USE_LRXC
    (void)stream;
#endif
    if (atomic_fetch_add(&gDelivered, 1) + 1 < kFramesBeforeEnd || atomic_exchange(&gHeld, 1)) {
        LrxCaptureFrameQueue(camera, frame, OnFrameMeetingShutdown);
        return;
    }
    for (int i = 0; i < 6000 && !atomic_load(&gShutting); ++i)
        SleepMs(10);
    SleepMs(200);
    LrxCaptureFrameQueue(camera, frame, OnFrameMeetingShutdown);
    SleepMs(100);
    atomic_store(&gHeldReturned, 1);
}

/* The held callback waits until LrxShutdown is under way on the main thread, then ends the
 * process. */
static void OnFrameExitingDuringShutdown(CALLBACK_ARGUMENTS)
{
#ifdef USE_LRXC
    (void)stream;
#endif
    if (atomic_fetch_add(&gDelivered, 1) + 1 < kFramesBeforeEnd || atomic_exchange(&gHeld, 1)) {
        LrxCaptureFrameQueue(camera, frame, OnFrameExitingDuringShutdown);
        return;
    }
    /* Until the library refuses calls: the shutdown is under way. */
    uint32_t found = 0;
    for (int i = 0; i < 60000 && LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorInvalidCall; ++i)
        SleepMs(1);
    exit(0);
}

/* Frames flow through the callback until one of its calls holds on: 0 then. */
static int CaptureUntilHeld(LrxFrameCallback callback)
{
    for (int i = 0; i < kFrames; ++i)
        if (LrxCaptureFrameQueue(gCamera, &gFrames[i], callback) != LrxErrorSuccess)
            return kNoCapture;
    if (LrxFeatureCommandRun(gCamera, "AcquisitionStart") != LrxErrorSuccess)
        return kNoCapture;
    for (int i = 0; i < 2000 && !atomic_load(&gHeld); ++i)
        SleepMs(10);
    return atomic_load(&gHeld) ? 0 : kNoFrames;
}

/* LrxShutdown while a frame callback calls exit: the producers must be stopped before they are
 * finalised, and the shutdown, which waits for that callback, never returns. */
static int ShutDownWhileCallbackExits(void)
{
    const int code = CaptureUntilHeld(OnFrameExitingDuringShutdown);
    if (code != 0)
        return code;
    LrxShutdown();
    /* The callback's exit ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoExitInCallback;
}

/* LrxShutdown while a callback runs that calls the library: the shutdown returns once that
 * callback has. */
static int ShutDownMeetingCallback(void)
{
    const int code = CaptureUntilHeld(OnFrameMeetingShutdown);
    if (code != 0)
        return code;
    atomic_store(&gShutting, 1);
    LrxShutdown();
    return atomic_load(&gHeldReturned) ? 0 : kCallbackOutlivedShutdown;
}

/* The exiting camera's callback: frames flow until the process may end; with gHeldForExit armed,
 * the first callback after a few frames stays until then, so that a call on another thread can
 * wait for it. */
static void OnFrameThenExit(CALLBACK_ARGUMENTS)
{
#ifdef USE_LRXC
    (void)stream;
#endif
    if (atomic_fetch_add(&gDelivered, 1) + 1 >= kFramesBeforeEnd && atomic_exchange(&gHeldForExit, 0)) {
        atomic_store(&gHeld, 1);
        for (int i = 0; i < 6000 && !atomic_load(&gExitNow); ++i)
            SleepMs(10);
        exit(0);
    }
    if (atomic_load(&gExitNow))
        exit(0);
    LrxCaptureFrameQueue(camera, frame, OnFrameThenExit);
}

/* The other camera's callback: one of them runs longer than every limit. */
static void OnFrameOnceLong(CALLBACK_ARGUMENTS)
{
#ifdef USE_LRXC
    (void)stream;
#endif
    if (atomic_fetch_add(&gOtherDelivered, 1) + 1 >= kFramesBeforeEnd && !atomic_exchange(&gLongRunning, 1)) {
        atomic_store(&gLongTid, (int)syscall(SYS_gettid));
        SleepMs(kLongCallbackMs);
        atomic_store(&gLongReturned, 1);
        return;
    }
    LrxCaptureFrameQueue(camera, frame, OnFrameOnceLong);
}

static void* EndOnOtherThread(void* unused)
{
    (void)unused;
    atomic_store(&gEnderTid, (int)syscall(SYS_gettid));
    if (gEnderCloses)
        LrxCameraClose(gEnderCamera);
    else
        LrxCaptureEnd(gEnderCamera);
    return NULL;
}

static int Capture(LrxHandle camera, LrxFrame* frames, LrxFrameCallback callback)
{
    for (int i = 0; i < kFrames; ++i)
        if (LrxCaptureFrameQueue(camera, &frames[i], callback) != LrxErrorSuccess)
            return kNoCapture;
    return LrxFeatureCommandRun(camera, "AcquisitionStart") == LrxErrorSuccess ? 0 : kNoCapture;
}

static int WaitFor(atomic_int* flag)
{
    for (int i = 0; i < 3000 && !atomic_load(flag); ++i)
        SleepMs(10);
    return atomic_load(flag);
}

/* A frame callback calls exit while a call on another thread ends a camera: "exit-beside-…" while
 * the other camera's callback runs longer than every limit ("…-long-callback": no such call;
 * "…-capture-end", "…-close": the call ends that other camera, waiting for that callback), and
 * "exit-while-capture-end", "exit-while-close": the call ends the exiting callback's own camera,
 * waiting for that very callback. An exit handler registered before the library's start waits
 * for the call to return, and for the long callback to end. */
static int ExitWhileEnding(const char* mode, uint32_t cameraIndex)
{
    const int beside = strncmp(mode, "exit-beside-", 12) == 0;
    const char* call = mode + (beside ? 12 : 11);
    int code = 0;
    if (beside) {
        code = OpenCamera(cameraIndex + 1, &gOther);
        if (code == 0)
            code = AnnounceAndStart(gOther, gOtherFrames);
        if (code == 0)
            code = Capture(gOther, gOtherFrames, OnFrameOnceLong);
        if (code == 0 && !WaitFor(&gLongRunning))
            code = kNoLongCallback;
    } else {
        atomic_store(&gHeldForExit, 1);
    }
    if (code == 0)
        code = Capture(gCamera, gFrames, OnFrameThenExit);
    if (code == 0 && !beside && !WaitFor(&gHeld))
        code = kNoFrames;
    if (code != 0)
        return code;
    if (strcmp(call, "long-callback") != 0) {
        gEnderCamera = beside ? gOther : gCamera;
        gEnderCloses = strcmp(call, "close") == 0;
        if (pthread_create(&gEnder, NULL, EndOnOtherThread, NULL) != 0)
            return kNoEnder;
        atomic_store(&gEnderStarted, 1);
        /* Inside its wait for the callback. */
        for (int i = 0; i < 3000 && atomic_load(&gEnderTid) == 0; ++i)
            SleepMs(10);
        if (atomic_load(&gEnderTid) == 0 || !HoldsSleeping(atomic_load(&gEnderTid)))
            return kNoEnder;
    }
    atomic_store(&gExitNow, 1);
    /* A callback ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoExitInCallback;
}

static atomic_int gInvalidated;

static void ExitWhenInvalidated(const LrxHandle handle, const char* name, void* duringShutdown)
{
    (void)handle;
    (void)name;
    atomic_store(&gInvalidated, 1);
    if (duringShutdown) {
        /* Until the library refuses calls: the shutdown is under way. */
        uint32_t found = 0;
        for (int i = 0; i < 60000 && LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorInvalidCall;
             ++i)
            SleepMs(1);
    }
    exit(0);
}

/* An invalidation callback calls exit while the camera captures; with duringShutdown, once the
 * main thread's LrxShutdown is under way. */
static int ExitInInvalidationCallback(int duringShutdown)
{
    int code = LeaveCapturing(0);
    if (code != 0)
        return code;
    /* The test camera sends its device's invalidation event for the register named at 0x1A0. */
    int64_t width = 0;
    const char name[] = "WidthReg";
    const uint32_t one = 1;
    uint32_t done = 0;
    if (LrxFeatureInvalidationRegister(gCamera, "Width", ExitWhenInvalidated, duringShutdown ? &gInvalidated : NULL) !=
            LrxErrorSuccess ||
        LrxFeatureIntGet(gCamera, "Width", &width) != LrxErrorSuccess ||
        LrxMemoryWrite(gCamera, 0x1A0, sizeof name, name, &done) != LrxErrorSuccess ||
        LrxMemoryWrite(gCamera, 0x184, sizeof one, (const char*)&one, &done) != LrxErrorSuccess)
        return kNoInvalidation;
    if (duringShutdown && WaitFor(&gInvalidated))
        LrxShutdown();
    /* The callback ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoInvalidation;
}

int RunCaptureScenario(const char* mode, uint32_t cameraIndex)
{
    int code = OpenCamera(cameraIndex, &gCamera);
    if (code == 0)
        code = AnnounceAndStart(gCamera, gFrames);
    if (code != 0)
        return code;
    if (strncmp(mode, "exit-beside-", 12) == 0 || strncmp(mode, "exit-while-", 11) == 0)
        return ExitWhileEnding(mode, cameraIndex);
    if (strncmp(mode, "exit-in-invalidation-callback", 29) == 0)
        return ExitInInvalidationCallback(strstr(mode, "during-shutdown") != NULL);
    if (strcmp(mode, "wait") == 0)
        return LeaveWaiting();
    if (strcmp(mode, "capture") == 0)
        return LeaveCapturing(0);
    if (strcmp(mode, "exit-in-callback") == 0)
        return LeaveCapturing(1);
    if (strcmp(mode, "exit-during-shutdown") == 0)
        return LeaveShuttingDown();
    if (strcmp(mode, "shutdown-meeting-callback") == 0)
        return ShutDownMeetingCallback();
    if (strcmp(mode, "exit-in-callback-during-shutdown") == 0)
        return ShutDownWhileCallbackExits();
    return kUnknownMode;
}
