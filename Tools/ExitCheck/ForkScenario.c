/*
 * Parses a fork mode, brings the started library into the state that mode needs, forks, and turns
 * the child's end into a status. With a camera, a capture and an invalidation callback have run
 * before the fork. The child functions read gStart and gCamera from the memory inherited at the
 * fork, so both must be set before it. Without a camera gCamera stays 0, and the children skip
 * their camera steps.
 */
#define _GNU_SOURCE
#include "ForkScenario.h"

#include "ScenarioSteps.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kFrames = 4 };

int IsForkScenario(const char* mode, ForkAction* action, int* withCamera)
{
    static const struct
    {
        const char* name;
        ForkAction action;
    } kModes[] = {{"fork-exit", kForkExit},
                  {"fork-shutdown", kForkShutdown},
                  {"fork-call", kForkCall},
                  {"fork-after-shutdown", kForkAfterShutdown},
                  {FORK_OVER_LORIX_PRODUCERS, kForkExit}};
    for (size_t i = 0; mode && i < sizeof kModes / sizeof kModes[0]; ++i) {
        const size_t length = strlen(kModes[i].name);
        if (strncmp(mode, kModes[i].name, length) != 0)
            continue;
        const int camera = strcmp(mode + length, "-camera") == 0;
        /* A prefix alone is no match: "fork-exit-lorix-producers" also begins with "fork-exit",
           but its rest is neither empty nor "-camera", so the search goes on to its own row. */
        if (mode[length] != 0 && !camera)
            continue;
        *action = kModes[i].action;
        *withCamera = camera;
        return 1;
    }
    return 0;
}

int ForkAndAwait(int (*child)(void), void (*forked)(void))
{
    /* Output still buffered here would be copied into the child and written a second time by its
       exit. */
    fflush(NULL);
    const pid_t process = fork();
    if (process < 0)
        return kForkNoChild;
    if (process == 0) {
        const int code = child();
        /* A failed child skips the exit handlers, so its status reaches the parent unchanged; a
           successful one runs them over the inherited library. */
        if (code != 0)
            _exit(code);
        exit(0);
    }
    if (forked)
        forked();
    int status = 0;
    if (waitpid(process, &status, 0) != process)
        return kForkNoChild;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;
    fprintf(stderr, "the forked child ended with %s %d\n", WIFEXITED(status) ? "status" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return kForkChildFailed;
}

static LrxHandle gCamera;
static LrxFrame gFrames[kFrames];
static int (*gStart)(void);
static atomic_int gFramesCaptured;
static atomic_int gInvalidated;

static FRAME_CALLBACK(Requeue)
{
    FRAME_CALLBACK_BEGIN;
    atomic_fetch_add(&gFramesCaptured, 1);
    /* Hands the frame back, so that the capture does not run dry after kFrames frames. */
    LrxCaptureFrameQueue(camera, frame, Requeue);
}

static void OnInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    atomic_store(&gInvalidated, 1);
}

/* A capture that has delivered a frame and a write that has run an invalidation callback: each
 * uses a thread of the library of its own. */
static int CaptureAndInvalidate(void)
{
    /* In "fork-after-shutdown-camera" this runs again in the child, which inherits both flags
       already set; without the reset its waits would pass on the parent's results. */
    atomic_store(&gFramesCaptured, 0);
    atomic_store(&gInvalidated, 0);
    int code = OpenCamera(0, &gCamera);
    if (code == 0)
        code = AnnounceAndStart(gCamera, gFrames, kFrames);
    for (int i = 0; code == 0 && i < kFrames; ++i)
        if (LrxCaptureFrameQueue(gCamera, &gFrames[i], Requeue) != LrxErrorSuccess)
            code = kForkNoChild;
    if (code == 0 && LrxFeatureCommandRun(gCamera, "AcquisitionStart") != LrxErrorSuccess)
        code = kForkNoChild;
    if (code == 0 && (LrxFeatureInvalidationRegister(gCamera, "TimerIndex", OnInvalidated, NULL) != LrxErrorSuccess ||
                      LrxFeatureIntSet(gCamera, "TimerIndex", 1) != LrxErrorSuccess))
        code = kForkNoChild;
    if (code == 0 && (!WaitFor(&gFramesCaptured) || !WaitFor(&gInvalidated)))
        code = kForkNoChild;
    return code;
}

static int Answered(const char* call, LrxErrorType answer, LrxErrorType expected)
{
    if (answer == expected)
        return 0;
    fprintf(stderr, "in the forked child %s answered %d\n", call, (int)answer);
    return kForkWrongAnswer;
}

static int ChildShutsDown(void)
{
    LrxShutdown();
    return 0;
}

static int ChildCalls(void)
{
    uint32_t found = 0;
    int64_t width = 0;
    int code = Answered("LrxCamerasList", LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)), LrxErrorInvalidCall);
    if (code == 0 && gCamera)
        code = Answered("LrxFeatureIntGet", LrxFeatureIntGet(gCamera, "Width", &width), LrxErrorInvalidCall);
    if (code == 0)
        code = Answered("LrxStartup", (LrxErrorType)gStart(), LrxErrorInvalidCall);
    return code;
}

static int ChildStartsAnew(void)
{
    uint32_t found = 0;
    if (gStart() != LrxErrorSuccess || LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
        return kForkNoRestart;
    /* The inherited handle serves only as a sign that the mode has a camera; CaptureAndInvalidate
       opens the camera again and replaces it. */
    if (gCamera && CaptureAndInvalidate() != 0)
        return kForkNoRestart;
    /* Without a camera the child reaches exit(0) with the library still started. */
    if (gCamera)
        LrxShutdown();
    return 0;
}

static int ChildExits(void)
{
    return 0;
}

int RunForkScenario(const char* mode, int (*start)(void))
{
    ForkAction action = kForkExit;
    int withCamera = 0;
    if (!IsForkScenario(mode, &action, &withCamera))
        return kForkNoChild;
    gStart = start;
    if (withCamera) {
        const int code = CaptureAndInvalidate();
        if (code != 0)
            return code;
    }
    switch (action) {
    case kForkShutdown: return ForkAndAwait(ChildShutsDown, NULL);
    case kForkCall: return ForkAndAwait(ChildCalls, NULL);
    /* The shutdown comes first, in the parent, so the child inherits a library that has already
       ended. */
    case kForkAfterShutdown: LrxShutdown(); return ForkAndAwait(ChildStartsAnew, NULL);
    default: return ForkAndAwait(ChildExits, NULL);
    }
}
