#define _GNU_SOURCE
#include "ExitScenarios.h"

#include "ScenarioSteps.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

enum {
    kFrames = 4,
    kFramesBeforeExit = 6,
    /* Longer than every time limit the libraries have ever put on a wait for a callback. */
    kLongCallbackMs = 7000,
    kNoEnder = 40,
    kNoExit = 41,
    kNoInvalidation = 42,
    kUnknownScenario = 43,
    kNoFrames = 44,
    kNoLongCallback = 45,
    kLongCallbackNotEnded = 46,
    /* A scenario written for the other library's API only. */
    kOtherLibrary = 47,
    kNoChunkAccess = 48,
    kNoHold = 49,
    kNoWaiter = 50,
    kWaiterNotEnded = 51,
};

typedef struct ScenarioCamera
{
    LrxHandle handle;
    LrxFrame frames[kFrames];
    atomic_uint delivered;
} ScenarioCamera;

/* The exiting callback's camera, and the one beside it. */
static ScenarioCamera gOwn;
static ScenarioCamera gOther;
static uint32_t gOtherIndex;

/* The one callback that acts has begun; it may end the process now. */
static atomic_int gActing;
static atomic_int gExitNow;
/* The exiting camera's first callback after a few frames stays until gExitNow. */
static atomic_int gHoldOne;

/* The other camera's one long callback. */
static atomic_int gLongTid;
static atomic_int gLongReturned;

/* A thread of the application in a call that waits for a callback while one calls exit. */
static pthread_t gEnder;
static atomic_int gEnderStarted;
static atomic_int gEnderTid;
static LrxErrorType (*gEnderCall)(LrxHandle);
static LrxHandle gEnderCamera;

/* What the exiting invalidation callback waits for before it calls exit. */
static int (*gBeforeExit)(void);
/* The other camera's invalidation run is queued behind the exiting one. */
static atomic_int gOtherRunQueued;

static int ThreadId(void)
{
    return (int)syscall(SYS_gettid);
}

static void LetGoOfHeldCallback(void);

/* Runs after the library's exit handler: the call left on another thread has returned, and the
 * long callback has returned and its thread has ended (its camera is gone). The process lives on
 * past the library's stop until then: nothing of the library that they still reach may be gone,
 * nor may they enter a finalised producer. */
static void JoinWhatIsLeft(void)
{
    if (atomic_load(&gEnderStarted))
        pthread_join(gEnder, NULL);
    const int longTid = atomic_load(&gLongTid);
    if (longTid != 0 && (!WaitFor(&gLongReturned) || !Ends(longTid))) {
        fprintf(stderr, "the long callback did not end\n");
        _exit(kLongCallbackNotEnded);
    }
    LetGoOfHeldCallback();
}

void PrepareExitScenario(void)
{
    atexit(JoinWhatIsLeft);
}

static FRAME_CALLBACK(OnOwnFrame)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_fetch_add(&gOwn.delivered, 1) + 1 >= kFramesBeforeExit && atomic_exchange(&gHoldOne, 0)) {
        atomic_store(&gActing, 1);
        WaitFor(&gExitNow);
        exit(0);
    }
    if (atomic_load(&gExitNow))
        exit(0);
    LrxCaptureFrameQueue(camera, frame, OnOwnFrame);
}

static FRAME_CALLBACK(OnOtherFrame)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_fetch_add(&gOther.delivered, 1) + 1 >= kFramesBeforeExit && atomic_load(&gLongTid) == 0) {
        atomic_store(&gLongTid, ThreadId());
        SleepMs(kLongCallbackMs);
        atomic_store(&gLongReturned, 1);
        return;
    }
    LrxCaptureFrameQueue(camera, frame, OnOtherFrame);
}

static int Capture(ScenarioCamera* camera, LrxFrameCallback callback)
{
    for (int i = 0; i < kFrames; ++i)
        if (LrxCaptureFrameQueue(camera->handle, &camera->frames[i], callback) != LrxErrorSuccess)
            return kNoFrames;
    return LrxFeatureCommandRun(camera->handle, "AcquisitionStart") == LrxErrorSuccess ? 0 : kNoFrames;
}

/* The camera delivers frames (up to 30 s). */
static int Delivers(const ScenarioCamera* camera)
{
    for (int i = 0; i < 3000 && atomic_load(&camera->delivered) < kFramesBeforeExit; ++i)
        SleepMs(10);
    return atomic_load(&camera->delivered) >= kFramesBeforeExit ? 0 : kNoFrames;
}

static int OpenOther(void)
{
    const int code = OpenCamera(gOtherIndex, &gOther.handle);
    return code != 0 ? code : AnnounceAndStart(gOther.handle, gOther.frames, kFrames);
}

static void* RunEnder(void* unused)
{
    (void)unused;
    atomic_store(&gEnderTid, ThreadId());
    gEnderCall(gEnderCamera);
    return NULL;
}

/* Another thread makes the call; an exit handler joins it. */
static int StartEnder(LrxErrorType (*call)(LrxHandle), LrxHandle camera)
{
    gEnderCall = call;
    gEnderCamera = camera;
    if (pthread_create(&gEnder, NULL, RunEnder, NULL) != 0)
        return kNoEnder;
    atomic_store(&gEnderStarted, 1);
    return 0;
}

/* The thread of that id has come to its wait (up to 30 s each for its start and its wait). */
static int Waits(atomic_int* tid)
{
    return WaitFor(tid) && HoldsSleeping(atomic_load(tid));
}

static int EnderWaits(void)
{
    return Waits(&gEnderTid);
}

static LrxErrorType EndCapture(LrxHandle camera)
{
    return LrxCaptureEnd(camera);
}

static LrxErrorType Close(LrxHandle camera)
{
    return LrxCameraClose(camera);
}

/* A write whose invalidation run must wait for the run started before it. */
static LrxErrorType WriteTimerIndex(LrxHandle camera)
{
    return LrxFeatureIntSet(camera, "TimerIndex", 0);
}

/* A callback ends the process; the calling thread only waits for that, bounded. */
static int AwaitExit(int code)
{
    if (code != 0)
        return code;
    SleepMs(60000);
    return kNoExit;
}

/* With a call, another thread makes it for the camera and comes to its wait; then the exiting frame
 * callback may end the process. */
static int ExitOnceWaiting(int code, LrxErrorType (*call)(LrxHandle), LrxHandle camera)
{
    if (code == 0 && call != NULL && (StartEnder(call, camera) != 0 || !EnderWaits()))
        code = kNoEnder;
    if (code == 0)
        atomic_store(&gExitNow, 1);
    return AwaitExit(code);
}

/* A frame callback of the exiting camera calls exit while the other camera's callback runs longer
 * than every limit; with a call, another thread is in it for the other camera, waiting for that
 * callback. */
static int ExitBesideLongCallbackIn(LrxErrorType (*call)(LrxHandle))
{
    int code = OpenOther();
    if (code == 0)
        code = Capture(&gOther, OnOtherFrame);
    if (code == 0 && !WaitFor(&gLongTid))
        code = kNoLongCallback;
    if (code == 0)
        code = Capture(&gOwn, OnOwnFrame);
    return ExitOnceWaiting(code, call, gOther.handle);
}

static int ExitBesideLongCallback(void)
{
    return ExitBesideLongCallbackIn(NULL);
}

static int ExitBesideCaptureEnd(void)
{
    return ExitBesideLongCallbackIn(EndCapture);
}

static int ExitBesideClose(void)
{
    return ExitBesideLongCallbackIn(Close);
}

/* A frame callback calls exit while another thread is in the call for its own camera, waiting for
 * that very callback. */
static int ExitWhileIn(LrxErrorType (*call)(LrxHandle))
{
    atomic_store(&gHoldOne, 1);
    int code = Capture(&gOwn, OnOwnFrame);
    if (code == 0 && !WaitFor(&gActing))
        code = kNoFrames;
    return ExitOnceWaiting(code, call, gOwn.handle);
}

static int ExitWhileCaptureEnd(void)
{
    return ExitWhileIn(EndCapture);
}

static int ExitWhileClose(void)
{
    return ExitWhileIn(Close);
}

static void ExitWhenInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    if (atomic_exchange(&gActing, 1))
        return;
    if (gBeforeExit != NULL && !gBeforeExit())
        _exit(kNoEnder);
    exit(0);
}

static void OnQueuedInvalidation(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
}

/* The camera sends its device's invalidation event for the register named at 0x1A0. */
static int InvalidateFromDevice(void)
{
    int64_t width = 0;
    const char name[] = "WidthReg";
    const uint32_t one = 1;
    uint32_t done = 0;
    if (LrxFeatureInvalidationRegister(gOwn.handle, "Width", ExitWhenInvalidated, NULL) != LrxErrorSuccess ||
        LrxFeatureIntGet(gOwn.handle, "Width", &width) != LrxErrorSuccess ||
        LrxMemoryWrite(gOwn.handle, 0x1A0, sizeof name, name, &done) != LrxErrorSuccess ||
        LrxMemoryWrite(gOwn.handle, 0x184, sizeof one, (const char*)&one, &done) != LrxErrorSuccess)
        return kNoInvalidation;
    return 0;
}

/* The library's own invalidation after a write of a feature that stays writable while capturing. */
static int InvalidateByWrite(void)
{
    if (LrxFeatureInvalidationRegister(gOwn.handle, "TimerIndex", ExitWhenInvalidated, NULL) != LrxErrorSuccess ||
        LrxFeatureIntSet(gOwn.handle, "TimerIndex", 1) != LrxErrorSuccess)
        return kNoInvalidation;
    return 0;
}

/* Until the library refuses calls: a shutdown is under way (up to 60 s). */
static int ShutdownUnderWay(void)
{
    uint32_t found = 0;
    for (int i = 0; i < 60000 && LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorInvalidCall; ++i)
        SleepMs(1);
    return 1;
}

static int HeldWriteWaits(void)
{
    return WaitFor(&gOtherRunQueued) && EnderWaits();
}

/* An invalidation callback of the capturing camera calls exit, once gBeforeExit holds. */
static int Invalidate(int (*trigger)(void), int (*beforeExit)(void))
{
    gBeforeExit = beforeExit;
    int code = Capture(&gOwn, OnOwnFrame);
    if (code == 0)
        code = Delivers(&gOwn);
    return code != 0 ? code : trigger();
}

static int ExitInDeviceInvalidation(void)
{
    return AwaitExit(Invalidate(InvalidateFromDevice, NULL));
}

static int ExitInWriteInvalidation(void)
{
    return AwaitExit(Invalidate(InvalidateByWrite, NULL));
}

/* ... once the main thread's LrxShutdown is under way. */
static int ExitInInvalidationDuringShutdown(int (*trigger)(void))
{
    const int code = Invalidate(trigger, ShutdownUnderWay);
    if (code == 0 && WaitFor(&gActing))
        LrxShutdown();
    return AwaitExit(code);
}

static int ExitInDeviceInvalidationDuringShutdown(void)
{
    return ExitInInvalidationDuringShutdown(InvalidateFromDevice);
}

static int ExitInWriteInvalidationDuringShutdown(void)
{
    return ExitInInvalidationDuringShutdown(InvalidateByWrite);
}

/* ... once another thread waits in the call for the camera. */
static int ExitInWriteInvalidationWhile(LrxErrorType (*call)(LrxHandle))
{
    int code = Invalidate(InvalidateByWrite, EnderWaits);
    if (code == 0 && !WaitFor(&gActing))
        code = kNoInvalidation;
    return AwaitExit(code != 0 ? code : StartEnder(call, gOwn.handle));
}

static int ExitInWriteInvalidationDuringClose(void)
{
    return ExitInWriteInvalidationWhile(Close);
}

/* The write waits for the run that the first write started: the exiting one. */
static int ExitInWriteInvalidationDuringHeldWrite(void)
{
    return ExitInWriteInvalidationWhile(WriteTimerIndex);
}

/* ... once a write of the other camera has queued a run of its invalidation callback behind the
 * exiting one, and another thread's write of the other camera waits for that run. */
static int ExitInWriteInvalidationBesideHeldWrite(void)
{
    int code = OpenCamera(gOtherIndex, &gOther.handle);
    if (code == 0)
        code = Invalidate(InvalidateByWrite, HeldWriteWaits);
    if (code == 0 && (LrxFeatureInvalidationRegister(gOther.handle, "TimerIndex", OnQueuedInvalidation, NULL) !=
                          LrxErrorSuccess ||
                      LrxFeatureIntSet(gOther.handle, "TimerIndex", 1) != LrxErrorSuccess))
        code = kNoInvalidation;
    if (code != 0)
        return code;
    atomic_store(&gOtherRunQueued, 1);
    return AwaitExit(StartEnder(WriteTimerIndex, gOther.handle));
}

#ifdef USE_LRXC
/* The chunk callback that exits (or reads through the exit) has begun and read its camera, in the
 * access of that frame, with that feature-access handle. */
static atomic_int gChunkEntered;
static LrxFrame* gAccessed;
static LrxHandle gChunkHandle;
/* The chunk callback reads its camera's features through main's exit instead of exiting. */
static int gReadsThroughExit;
/* The program's exit handlers run. */
static atomic_int gExitBegun;
/* The thread of camera's invalidation callback that reads behind the chunk callback. */
static atomic_int gReaderTid;

/* The chunk callback, inside the chunk access that runs it, calls exit once gBeforeExit holds. */
static LrxErrorType ExitInChunks(const LrxHandle handle, void* context)
{
    (void)context;
    gChunkHandle = handle;
    int64_t width = 0;
    if (LrxFeatureIntGet(handle, "Width", &width) != LrxErrorSuccess)
        _exit(kNoChunkAccess);
    atomic_store(&gChunkEntered, 1);
    if (gBeforeExit != NULL && !gBeforeExit())
        _exit(kNoEnder);
    exit(0);
}

/* Reads its camera's features on the spot until main's exit begins (up to 30 s), and a while
 * longer, inside the exit-time stop, which waits for this chunk access. */
static LrxErrorType ReadInChunksThroughExit(const LrxHandle handle, void* context)
{
    (void)context;
    int64_t width = 0;
    if (LrxFeatureIntGet(handle, "Width", &width) != LrxErrorSuccess)
        _exit(kNoChunkAccess);
    atomic_store(&gChunkEntered, 1);
    int later = 0;
    for (int i = 0; i < 30000 && later < 200 && LrxFeatureIntGet(handle, "Width", &width) == LrxErrorSuccess; ++i) {
        later += atomic_load(&gExitBegun);
        SleepMs(1);
    }
    return LrxErrorSuccess;
}

/* A chunk callback that reads a feature and returns. */
static LrxErrorType ReadInChunks(const LrxHandle handle, void* context)
{
    (void)context;
    int64_t width = 0;
    LrxFeatureIntGet(handle, "Width", &width);
    return LrxErrorSuccess;
}

/* The frame's chunks read through the chunk callback that calls exit. Once the exit has begun
 * there, the access returns and this thread goes on as the application's would. */
static void AccessChunksAndExit(LrxFrame* frame)
{
    gAccessed = frame;
    if (AccessChunks(frame, ExitInChunks) == LrxErrorSuccess || !atomic_load(&gChunkEntered))
        _exit(kNoChunkAccess);
}

static FRAME_CALLBACK(AccessChunksOfOwnFrame)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_fetch_add(&gOwn.delivered, 1) + 1 < kFramesBeforeExit || atomic_exchange(&gActing, 1))
        LrxCaptureFrameQueue(camera, frame, AccessChunksOfOwnFrame);
    else if (gReadsThroughExit)
        AccessChunks(frame, ReadInChunksThroughExit);
    else
        AccessChunksAndExit(frame);
}

/* Registered after the library's start: runs before its exit-time stop. */
static void NoteExitBegun(void)
{
    atomic_store(&gExitBegun, 1);
}

/* The calls that other threads make beside the chunk callback that exits, one thread each. */
enum {
    kCallCaptureEnd,
    kCallClose,
    kCallFlush,
    kCallRevoke,
    kCallRevokeAll,
    kCallFrameWait,
    kCallRead,
    kCallWrite,
    kCallSettingsSave,
    kCallSettingsLoad,
    kCallSecondAccess,
    kCallOtherCameraRead,
    kBesideCalls
};
static atomic_int gBesideTids[kBesideCalls];
static atomic_int gBesideAnswered[kBesideCalls];
/* The exit begins as the calls do, rather than once they all wait or repeat. */
static int gRacing;

/* The settings file of the races, in the producer folder the test made. */
static void SettingsPath(char* path, size_t size)
{
    const char* folder = getenv("GENICAM_GENTL64_PATH");
    snprintf(path, size, "%s/chunk-race.xml", folder ? folder : ".");
}

/* One call beside the chunk callback that exits: the exiting camera's, or the other one's, which
 * waits for its trigger. */
static LrxErrorType CallBeside(int call, int round)
{
    int64_t width = 0;
    char path[512];
    SettingsPath(path, sizeof path);
    switch (call) {
    case kCallCaptureEnd:
        return LrxCaptureEnd(gOwn.handle);
    case kCallClose:
        return LrxCameraClose(gOwn.handle);
    case kCallFlush:
        return LrxCaptureQueueFlush(gOwn.handle);
    case kCallRevoke:
        return LrxFrameRevoke(gOwn.handle, gAccessed);
    case kCallRevokeAll:
        return LrxFrameRevokeAll(gOwn.handle);
    case kCallFrameWait:
        return LrxCaptureFrameWait(gOther.handle, &gOther.frames[0], 0xFFFFFFFFu);
    case kCallRead:
        return LrxFeatureIntGet(gOwn.handle, "Width", &width);
    case kCallWrite:
        return LrxFeatureIntSet(gOwn.handle, "TimerIndex", round & 1);
    case kCallSettingsSave:
        return LrxSettingsSave(gOwn.handle, path, NULL, 0);
    case kCallSettingsLoad:
        return LrxSettingsLoad(gOwn.handle, path, NULL, 0);
    case kCallSecondAccess:
        return AccessChunks(gAccessed, ReadInChunks);
    default:
        return LrxFeatureIntGet(gOther.handle, "Width", &width);
    }
}

/* Each call is made again while it answers as it did (busy, or success): the calls go on through
 * the exit. Never joined: they are answered during it. */
static void* CallBesideChunkExit(void* call)
{
    const int which = (int)(intptr_t)call;
    atomic_store(&gBesideTids[which], ThreadId());
    const LrxErrorType first = CallBeside(which, 0);
    atomic_store(&gBesideAnswered[which], 1);
    for (int round = 1; round < 3000 && CallBeside(which, round) == first; ++round)
        SleepMs(1);
    return NULL;
}

/* Whether every thread beside has begun its call and, unless racing, waits inside it (asleep) or
 * has been answered once (it goes on calling). */
static int BesideCallsHeld(void)
{
    for (int call = 0; call < kBesideCalls; ++call) {
        const int id = atomic_load(&gBesideTids[call]);
        if (id == 0 || (!gRacing && !atomic_load(&gBesideAnswered[call]) && !Sleeping(id)))
            return 0;
    }
    return 1;
}

/* In the chunk callback, before it exits (up to 30 s): the threads beside are in their calls,
 * steadily unless racing. */
static int BesideCallsMade(void)
{
    int row = 0;
    for (int i = 0; i < 6000 && row < (gRacing ? 1 : 10); ++i) {
        row = BesideCallsHeld() ? row + 1 : 0;
        SleepMs(gRacing ? 1 : 5);
    }
    return row > 0;
}

/* The chunk callback's write of a feature with an invalidation callback, whose run is queued
 * behind the chunk callback. */
static int WriteInChunks(void)
{
    return LrxFeatureIntSet(gChunkHandle, "TimerIndex", 1) == LrxErrorSuccess;
}

/* ... and another thread's write of the camera waits, queued behind the chunk callback and then
 * held for that run. */
static int WriteInChunksBesideHeldWrite(void)
{
    return WriteInChunks() && EnderWaits();
}

/* ... and that run's read of the camera waits, queued behind the chunk callback. */
static int WriteInChunksBeforeRead(void)
{
    return WriteInChunks() && Waits(&gReaderTid);
}

/* The invalidation run reads a feature of its camera, queued behind the chunk callback that
 * wrote the feature and exits. */
static void ReadWhenInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)name;
    (void)context;
    atomic_store(&gReaderTid, ThreadId());
    int64_t width = 0;
    LrxFeatureIntGet(handle, "Width", &width);
}

/* The invalidation run lasts until the program's exit begins: the writes of its camera wait for
 * it. */
static void HoldUntilExitWhenInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    for (int i = 0; i < 3000 && !atomic_load(&gExitBegun); ++i)
        SleepMs(10);
}

/* A frame callback reads its frame's chunks, and the chunk callback calls exit once beforeExit
 * holds; once the chunk callback has begun, the main thread starts the calls beside it. */
static int ExitInChunksBeside(int (*beforeExit)(void), int (*beside)(void))
{
    gBeforeExit = beforeExit;
    int code = Capture(&gOwn, AccessChunksOfOwnFrame);
    if (code == 0 && !WaitFor(&gChunkEntered))
        code = kNoChunkAccess;
    return AwaitExit(code == 0 && beside != NULL ? beside() : code);
}

static int StartCallsBeside(void)
{
    for (int call = 0; call < kBesideCalls; ++call) {
        pthread_t beside;
        if (pthread_create(&beside, NULL, CallBesideChunkExit, (void*)(intptr_t)call) != 0)
            return kNoEnder;
        pthread_detach(beside);
    }
    return 0;
}

static int StartHeldWrite(void)
{
    return StartEnder(WriteTimerIndex, gOwn.handle);
}

/* ... with the invalidation callback that the chunk callback's write runs. */
static int ExitInChunksAfterWrite(LrxInvalidationCallback onInvalidated, int (*beforeExit)(void), int (*beside)(void))
{
    if (LrxFeatureInvalidationRegister(gOwn.handle, "TimerIndex", onInvalidated, NULL) != LrxErrorSuccess)
        return kNoInvalidation;
    return ExitInChunksBeside(beforeExit, beside);
}

/* The other camera waits for its trigger (a frame queued without a callback, nothing acquired),
 * and the settings file exists; then the calls beside the chunk callback. */
static int ExitInChunksBesideCalls(int racing)
{
    gRacing = racing;
    char path[512];
    SettingsPath(path, sizeof path);
    int code = OpenOther();
    if (code == 0 && (LrxCaptureFrameQueue(gOther.handle, &gOther.frames[0], NULL) != LrxErrorSuccess ||
                      LrxSettingsSave(gOwn.handle, path, NULL, 0) != LrxErrorSuccess))
        code = kNoFrames;
    return code != 0 ? code : ExitInChunksBeside(BesideCallsMade, StartCallsBeside);
}
#endif

/* The exit while a callback waits for what the exiting thread holds: the exiting thread (main, a
 * frame, invalidation or chunk access callback of the exiting camera) takes the application's
 * own mutex, a callback of the other camera (a frame, invalidation or chunk access callback)
 * waits for that mutex, perhaps another thread is in a call that waits for that callback, and
 * the exiting thread calls exit holding the mutex. Nothing the exit waits for may wait for that
 * callback: it never returns. */
enum { kExitFromMain, kExitInFrame, kExitInInvalidation, kExitInChunks };
enum { kWaitInFrame, kWaitInInvalidation, kWaitInChunks };

static pthread_mutex_t gApplicationMutex = PTHREAD_MUTEX_INITIALIZER;
static int gExiter;
static int gWaiter;
/* The exiting camera's next callback takes the mutex; it holds it. */
static atomic_int gHoldNow;
static atomic_int gHolding;
/* The other camera's next callback waits for the mutex; the thread that waits. */
static atomic_int gWaitNow;
static atomic_int gWaiterTid;
/* The thread in a call beside, never joined: its call waits for the waiting callback. */
static atomic_int gBesideTid;
/* main lets go of the mutex in its exit handler that runs after the producers' finalisers. */
static int gLetGoAtEnd;

/* The waiting callback comes back into the library, which has ended, and its thread ends (up to
 * 30 s): what it still makes of the library there must not enter a finalised producer. */
static void LetGoOfHeldCallback(void)
{
    if (!gLetGoAtEnd)
        return;
    pthread_mutex_unlock(&gApplicationMutex);
    if (!Ends(atomic_load(&gWaiterTid))) {
        fprintf(stderr, "the waiting callback's thread did not end\n");
        _exit(kWaiterNotEnded);
    }
}

static void HoldAndExit(void)
{
    pthread_mutex_lock(&gApplicationMutex);
    atomic_store(&gHolding, 1);
    WaitFor(&gExitNow);
    exit(0);
}

static void WaitForApplicationMutex(void)
{
    atomic_store(&gWaiterTid, ThreadId());
    pthread_mutex_lock(&gApplicationMutex);
    pthread_mutex_unlock(&gApplicationMutex);
}

#ifdef USE_LRXC
static LrxErrorType HoldInChunks(const LrxHandle handle, void* context)
{
    (void)handle;
    (void)context;
    HoldAndExit();
    return LrxErrorSuccess;
}

static LrxErrorType WaitInChunks(const LrxHandle handle, void* context)
{
    (void)handle;
    (void)context;
    WaitForApplicationMutex();
    return LrxErrorSuccess;
}
#endif

static FRAME_CALLBACK(HoldInOwnFrame)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_fetch_add(&gOwn.delivered, 1) + 1 >= kFramesBeforeExit && atomic_exchange(&gHoldNow, 0)) {
#ifdef USE_LRXC
        /* Once the exit has begun there, the access returns and this thread goes on. */
        if (gExiter == kExitInChunks) {
            if (AccessChunks(frame, HoldInChunks) == LrxErrorSuccess || !atomic_load(&gHolding))
                _exit(kNoChunkAccess);
            return;
        }
#endif
        HoldAndExit();
    }
    LrxCaptureFrameQueue(camera, frame, HoldInOwnFrame);
}

static FRAME_CALLBACK(WaitInOtherFrame)
{
    FRAME_CALLBACK_BEGIN;
    if (atomic_exchange(&gWaitNow, 0)) {
#ifdef USE_LRXC
        if (gWaiter == kWaitInChunks)
            AccessChunks(frame, WaitInChunks);
        else
#endif
            WaitForApplicationMutex();
    }
    LrxCaptureFrameQueue(camera, frame, WaitInOtherFrame);
}

static void HoldWhenInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    if (!atomic_exchange(&gActing, 1))
        HoldAndExit();
}

static void WaitWhenInvalidated(const LrxHandle handle, const char* name, void* context)
{
    (void)handle;
    (void)name;
    (void)context;
    if (atomic_load(&gWaiterTid) == 0)
        WaitForApplicationMutex();
}

/* The exiting thread takes the mutex (up to 30 s). */
static int TakeHold(void)
{
    if (gExiter == kExitFromMain) {
        pthread_mutex_lock(&gApplicationMutex);
        return 0;
    }
    int code = 0;
    if (gExiter == kExitInInvalidation) {
        if (LrxFeatureInvalidationRegister(gOwn.handle, "TimerIndex", HoldWhenInvalidated, NULL) !=
                LrxErrorSuccess ||
            LrxFeatureIntSet(gOwn.handle, "TimerIndex", 1) != LrxErrorSuccess)
            code = kNoInvalidation;
    } else {
        atomic_store(&gHoldNow, 1);
        code = Capture(&gOwn, HoldInOwnFrame);
    }
    return code == 0 && !WaitFor(&gHolding) ? kNoHold : code;
}

/* The other camera's callback comes to its wait for the mutex (up to 30 s each for its start and
 * its wait). */
static int WaitForHold(void)
{
    int code = 0;
    if (gWaiter == kWaitInInvalidation) {
        if (LrxFeatureIntSet(gOther.handle, "TimerIndex", 1) != LrxErrorSuccess)
            code = kNoInvalidation;
    } else {
        atomic_store(&gWaitNow, 1);
    }
    return code == 0 && !Waits(&gWaiterTid) ? kNoWaiter : code;
}

static LrxErrorType ShutDown(LrxHandle camera)
{
    (void)camera;
    LrxShutdown();
    return LrxErrorSuccess;
}

#ifdef USE_LRXC
/* A read that queues behind a chunk access callback of the camera. */
static LrxErrorType ReadWidth(LrxHandle camera)
{
    int64_t width = 0;
    return LrxFeatureIntGet(camera, "Width", &width);
}
#endif

static LrxErrorType (*gBesideCall)(LrxHandle);

static void* CallBesideHold(void* unused)
{
    (void)unused;
    atomic_store(&gBesideTid, ThreadId());
    gBesideCall(gOther.handle);
    return NULL;
}

/* Another thread makes the call for the other camera and comes to its wait. */
static int StartCallBesideHold(LrxErrorType (*call)(LrxHandle))
{
    gBesideCall = call;
    pthread_t beside;
    if (pthread_create(&beside, NULL, CallBesideHold, NULL) != 0)
        return kNoEnder;
    pthread_detach(beside);
    return Waits(&gBesideTid) ? 0 : kNoEnder;
}

/* The exiting thread holds the mutex that the other camera's callback waits for, and with a
 * call, another thread is in it for the other camera; then the exiting thread calls exit, or
 * main returns. */
static int ExitHolding(int exiter, int waiter, LrxErrorType (*call)(LrxHandle))
{
    gExiter = exiter;
    gWaiter = waiter;
    int code = OpenOther();
    if (code == 0 && waiter == kWaitInInvalidation)
        code = LrxFeatureInvalidationRegister(gOther.handle, "TimerIndex", WaitWhenInvalidated, NULL) ==
                       LrxErrorSuccess
                   ? 0
                   : kNoInvalidation;
    else if (code == 0)
        code = Capture(&gOther, WaitInOtherFrame);
    if (code == 0)
        code = TakeHold();
    if (code == 0)
        code = WaitForHold();
    if (code == 0 && call != NULL)
        code = StartCallBesideHold(call);
    if (code != 0 || exiter == kExitFromMain)
        return code;
    atomic_store(&gExitNow, 1);
    return AwaitExit(0);
}

/* main returns holding the mutex that a frame callback waits for. */
static int ExitFromMainHoldingFrameCallback(void)
{
    return ExitHolding(kExitFromMain, kWaitInFrame, NULL);
}

/* ... while another thread's capture end waits for that callback. */
static int ExitFromMainHoldingFrameCallbackWhileCaptureEnd(void)
{
    return ExitHolding(kExitFromMain, kWaitInFrame, EndCapture);
}

/* main calls exit holding the mutex that an invalidation callback waits for. */
static int ExitFromMainHoldingInvalidation(void)
{
    const int code = ExitHolding(kExitFromMain, kWaitInInvalidation, NULL);
    if (code == 0)
        exit(0);
    return code;
}

/* ... while another thread's write of that camera waits for that run. */
static int ExitFromMainHoldingInvalidationBesideHeldWrite(void)
{
    const int code = ExitHolding(kExitFromMain, kWaitInInvalidation, WriteTimerIndex);
    if (code == 0)
        exit(0);
    return code;
}

/* A frame callback calls exit holding the mutex that the other camera's frame callback waits
 * for, while another thread's capture end, close or shutdown waits for that callback. */
static int ExitInFrameCallbackHoldingOtherWhileCaptureEnd(void)
{
    return ExitHolding(kExitInFrame, kWaitInFrame, EndCapture);
}

static int ExitInFrameCallbackHoldingOtherWhileClose(void)
{
    return ExitHolding(kExitInFrame, kWaitInFrame, Close);
}

static int ExitInFrameCallbackHoldingOtherDuringShutdown(void)
{
    return ExitHolding(kExitInFrame, kWaitInFrame, ShutDown);
}

/* ... the mutex that the other camera's invalidation callback waits for, while another thread's
 * write of that camera waits for that run. */
static int ExitInFrameCallbackHoldingInvalidationBesideHeldWrite(void)
{
    return ExitHolding(kExitInFrame, kWaitInInvalidation, WriteTimerIndex);
}

/* An invalidation callback calls exit holding the mutex that the other camera's frame callback
 * waits for, while another thread's capture end or shutdown waits for that callback. */
static int ExitInInvalidationHoldingFrameCallbackWhileCaptureEnd(void)
{
    return ExitHolding(kExitInInvalidation, kWaitInFrame, EndCapture);
}

static int ExitInInvalidationHoldingFrameCallbackDuringShutdown(void)
{
    return ExitHolding(kExitInInvalidation, kWaitInFrame, ShutDown);
}

/* main returns holding the mutex that a chunk access callback waits for, while another thread's
 * read of that camera waits behind it. */
static int ExitFromMainHoldingChunkCallbackBesideRead(void)
{
#ifdef USE_LRXC
    return ExitHolding(kExitFromMain, kWaitInChunks, ReadWidth);
#else
    return kOtherLibrary;
#endif
}

/* main returns holding the mutex that a chunk access callback waits for, and lets go of it once the
 * producers have been finalised: the access comes back into the ended library and lets go of the
 * camera and stream it holds. */
static int ExitFromMainHoldingChunkCallbackLetGoAtEnd(void)
{
#ifdef USE_LRXC
    gLetGoAtEnd = 1;
    return ExitHolding(kExitFromMain, kWaitInChunks, NULL);
#else
    return kOtherLibrary;
#endif
}

/* A frame callback calls exit holding the mutex that the other camera's chunk access callback
 * waits for, while another thread's capture end waits for that callback's frame callback. */
static int ExitInFrameCallbackHoldingChunkCallbackWhileCaptureEnd(void)
{
#ifdef USE_LRXC
    return ExitHolding(kExitInFrame, kWaitInChunks, EndCapture);
#else
    return kOtherLibrary;
#endif
}

/* A chunk access callback calls exit holding the mutex that the other camera's frame callback
 * waits for, while another thread's capture end or shutdown waits for that callback. */
static int ExitInChunkCallbackHoldingFrameCallbackWhileCaptureEnd(void)
{
#ifdef USE_LRXC
    return ExitHolding(kExitInChunks, kWaitInFrame, EndCapture);
#else
    return kOtherLibrary;
#endif
}

static int ExitInChunkCallbackHoldingFrameCallbackDuringShutdown(void)
{
#ifdef USE_LRXC
    return ExitHolding(kExitInChunks, kWaitInFrame, ShutDown);
#else
    return kOtherLibrary;
#endif
}

/* A frame callback reads its frame's chunks, and the chunk callback calls exit. */
static int ExitInChunkCallback(void)
{
#ifdef USE_LRXC
    return ExitInChunksBeside(NULL, NULL);
#else
    return kOtherLibrary;
#endif
}

/* ... with the chunk access on the main thread, after its frame wait. */
static int ExitInChunkCallbackFromMain(void)
{
#ifdef USE_LRXC
    int code = Capture(&gOwn, NULL);
    if (code == 0 && LrxCaptureFrameWait(gOwn.handle, &gOwn.frames[0], 30000) != LrxErrorSuccess)
        code = kNoFrames;
    if (code == 0)
        AccessChunksAndExit(&gOwn.frames[0]);
    return AwaitExit(code);
#else
    return kOtherLibrary;
#endif
}

/* ... once the main thread's LrxShutdown waits for the camera that the chunk callback holds. */
static int ExitInChunkCallbackDuringShutdown(void)
{
#ifdef USE_LRXC
    gBeforeExit = EnderWaits;
    const int code = Capture(&gOwn, AccessChunksOfOwnFrame);
    /* Not before: the access may need a second try for the producer's trailer layout. */
    if (code == 0 && WaitFor(&gChunkEntered)) {
        atomic_store(&gEnderTid, ThreadId());
        LrxShutdown();
    }
    return AwaitExit(code);
#else
    return kOtherLibrary;
#endif
}

/* ... once other threads, one for each call, are inside (or, for a call answered at once, go on
 * repeating) a capture end, close, flush, revocation, revocation of all, feature read and write,
 * settings save and load and a second chunk access of the camera, and a frame wait and feature
 * read of the other camera, which waits for its trigger. */
static int ExitInChunkCallbackBesideCalls(void)
{
#ifdef USE_LRXC
    return ExitInChunksBesideCalls(0);
#else
    return kOtherLibrary;
#endif
}

/* ... the same, the exit beginning as those calls do. */
static int ExitInChunkCallbackRacingCalls(void)
{
#ifdef USE_LRXC
    return ExitInChunksBesideCalls(1);
#else
    return kOtherLibrary;
#endif
}

/* ... once the chunk callback's write has started a run of the camera's invalidation callback
 * that lasts until the exit begins, and another thread's write of the camera waits, queued behind
 * the chunk callback and then held for that run. */
static int ExitInChunkCallbackBesideHeldWrite(void)
{
#ifdef USE_LRXC
    if (atexit(NoteExitBegun) != 0)
        return kNoExit;
    return ExitInChunksAfterWrite(HoldUntilExitWhenInvalidated, WriteInChunksBesideHeldWrite, StartHeldWrite);
#else
    return kOtherLibrary;
#endif
}

/* ... once the chunk callback's write has started a run of the camera's invalidation callback
 * whose read of the camera waits, queued behind the chunk callback. */
static int ExitInChunkCallbackAfterInvalidatingWrite(void)
{
#ifdef USE_LRXC
    return ExitInChunksAfterWrite(ReadWhenInvalidated, WriteInChunksBeforeRead, NULL);
#else
    return kOtherLibrary;
#endif
}

/* main returns while a chunk callback reads its camera's features, which it goes on doing inside
 * the exit-time stop for a while. */
static int ExitFromMainDuringChunkCallback(void)
{
#ifdef USE_LRXC
    gReadsThroughExit = 1;
    if (atexit(NoteExitBegun) != 0)
        return kNoExit;
    const int code = Capture(&gOwn, AccessChunksOfOwnFrame);
    if (code == 0 && !WaitFor(&gChunkEntered))
        return kNoChunkAccess;
    return code;
#else
    return kOtherLibrary;
#endif
}

typedef struct ExitScenario
{
    const char* mode;
    int (*run)(void);
} ExitScenario;

static const ExitScenario kScenarios[] = {
#define EXIT_SCENARIO(name, mode, applications, producers) {mode, name},
#include "ExitScenarios.def"
#undef EXIT_SCENARIO
};

static const ExitScenario* ScenarioOf(const char* mode)
{
    for (size_t i = 0; mode != NULL && i < sizeof kScenarios / sizeof kScenarios[0]; ++i)
        if (strcmp(mode, kScenarios[i].mode) == 0)
            return &kScenarios[i];
    return NULL;
}

int IsExitScenario(const char* mode)
{
    return ScenarioOf(mode) != NULL;
}

int RunExitScenario(const char* mode, uint32_t cameraIndex)
{
    const ExitScenario* scenario = ScenarioOf(mode);
    if (scenario == NULL)
        return kUnknownScenario;
    gOtherIndex = cameraIndex + 1;
    int code = OpenCamera(cameraIndex, &gOwn.handle);
    if (code == 0)
        code = AnnounceAndStart(gOwn.handle, gOwn.frames, kFrames);
    return code != 0 ? code : scenario->run();
}
