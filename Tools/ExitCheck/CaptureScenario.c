#define _GNU_SOURCE
#include "CaptureScenario.h"

#include "ExitScenarios.h"
#include "ScenarioSteps.h"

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
    kNoCapture = 14,
    kNoFrames = 15,
    kNoWaiter = 16,
    kWaitNotEnded = 17,
    kNoExitInCallback = 18,
    kUnknownMode = 19,
    kNoStopper = 20,
    kCallbackOutlivedShutdown = 21,
};

static LrxFrame gFrames[kFrames];
static atomic_uint gDelivered;
static atomic_int gExitInCallback;

static pthread_t gWaiter;
static atomic_int gWaiterStarted;
static atomic_int gWaiterTid;
static atomic_int gWaitResult = 1;
static LrxHandle gCamera;

static FRAME_CALLBACK(OnFrame)
{
    FRAME_CALLBACK_BEGIN;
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

static pthread_t gStopper;
static atomic_int gStopperStarted;

/* Runs after the library's exit handler: the shutdown left running has ended, and the wait left
 * must have ended, aborted. */
static void CheckWaiterEnded(void)
{
    if (atomic_load(&gStopperStarted))
        pthread_join(gStopper, NULL);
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
    PrepareExitScenario();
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

static atomic_int gShutting;
static atomic_int gHeld;
static atomic_int gHeldReturned;

/* One callback stays until the shutdown is under way, then calls in as a grab loop does (the call
 * meets the shutdown) and returns a little later. */
static FRAME_CALLBACK(OnFrameMeetingShutdown)
{
    FRAME_CALLBACK_BEGIN;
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
static FRAME_CALLBACK(OnFrameExitingDuringShutdown)
{
    FRAME_CALLBACK_BEGIN;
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

static atomic_int gShutdownSeen;

/* One callback stays until the main thread has seen the shutdown under way: the shutdown waits
 * for that callback, so it cannot end before. */
static FRAME_CALLBACK(OnFrameHoldingShutdown)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_fetch_add(&gDelivered, 1) + 1 < kFramesBeforeEnd || atomic_exchange(&gHeld, 1)) {
        LrxCaptureFrameQueue(camera, frame, OnFrameHoldingShutdown);
        return;
    }
    for (int i = 0; i < 60000 && !atomic_load(&gShutdownSeen); ++i)
        SleepMs(1);
}

/* Leaves a shutdown under way on another thread: the program ends while it runs. A shutdown left
 * to itself may end before this thread runs again (on a loaded machine this thread may get no
 * processor for as long), and every call then answers that the library is not started: a held
 * callback keeps it under way until this thread has seen it. */
static int LeaveShuttingDown(void)
{
    int code = CaptureUntilHeld(OnFrameHoldingShutdown);
    if (code == 0 && pthread_create(&gStopper, NULL, ShutDown, NULL) != 0)
        code = kNoStopper;
    if (code == 0) {
        atomic_store(&gStopperStarted, 1);
        code = kNoStopper;
        for (int i = 0; i < 20000 && code != 0; ++i) {
            uint32_t found = 0;
            if (LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) == LrxErrorInvalidCall)
                code = 0;
        }
    }
    atomic_store(&gShutdownSeen, 1);
    return code;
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

int RunCaptureScenario(const char* mode, uint32_t cameraIndex)
{
    if (IsExitScenario(mode))
        return RunExitScenario(mode, cameraIndex);
    int code = OpenCamera(cameraIndex, &gCamera);
    if (code == 0)
        code = AnnounceAndStart(gCamera, gFrames, kFrames);
    if (code != 0)
        return code;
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
