/* The stress program of one C library (libLrxC.so with USE_LRXC, libLorixC.so without), over a
 * copy of the test producer (three cameras). Worker threads list, open, capture (callbacks that
 * queue again and call other exports, waits with and without a limit, two waiters on one
 * camera), revoke and close at random; a life thread shuts the library down and starts it again.
 * Every frame and every return is checked against the rules of StressKit.h; at the end a thread
 * still calls and a capture still runs while main returns. Checks that can be left out
 * (--skip): late-callback (rule 4 after LrxCaptureEnd, LrxCaptureQueueFlush, LrxFrameRevoke and
 * LrxFrameRevokeAll), callback-export (callbacks call other exports), two-waiters (a second
 * waiter on one camera), close-capturing (closing a camera that captures), exit-call (the
 * thread still calling at main's return), shutdown-bound (StressKit.h). */
#define _GNU_SOURCE
#include "StressKit.h"

#ifdef USE_LRXC
#include "LrxC.h"
#define PROGRAM "LrxCStress"
#define CAMERA_ID(info) ((info).idString)
#define CALLBACK_ARGUMENTS const LrxHandle camera, const LrxHandle stream, LrxFrame *frame
#define UNUSED_STREAM (void)stream
#else
#include "LorixC.h"
#define PROGRAM "LorixCStress"
#define CAMERA_ID(info) ((info).cameraId)
#define CALLBACK_ARGUMENTS const LrxHandle camera, LrxFrame *frame
#define UNUSED_STREAM
#endif

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kWorkers = 4,
    kCameras = 3,
    kMaxFrames = 4,
    kPoison = 0xA5,
    kFrameMagic = 0x5354524D,
    kForEver = -1, /* LrxCaptureFrameWait without a limit */
};

/* Generous bounds, in seconds: a call, a shutdown, a waiter's end after its camera closed. */
static const double kCallBound = STRESS_CALL_BOUND;
static const double kWaiterBound = 10.0;

/* ---- The library's life ----------------------------------------------------------------- */

static const char* gFolder;
static char gCameraIds[kCameras][64];
static atomic_int gStopping; /* a shutdown or start-up is under way, or the library is stopped */
static atomic_uint gEpoch;   /* shutdowns that have returned */
static atomic_int gCameraTaken[kCameras];
/* What the run did, printed at its end. */
static atomic_uint gCount[6];
enum { kSessions, kDelivered, kShutdowns, kUnlimitedWaits, kTwoWaiters, kClosedCapturing };

static LrxErrorType Start(void)
{
#ifdef USE_LRXC
    char list[4096];
    snprintf(list, sizeof list, "%s/LrxC.xml:%s", gFolder, gFolder);
    return LrxStartup(list);
#else
    return LrxStartup();
#endif
}

/* A call bounded by the watchdog under the rule. */
#define BOUNDED(rule, bound, what, call)                                                                     \
    ({                                                                                                       \
        const int slot_ = StressWatchBegin(what, rule, bound);                                               \
        const LrxErrorType code_ = (call);                                                                   \
        StressWatchEnd(slot_);                                                                               \
        code_;                                                                                               \
    })
#define CALL(what, call) BOUNDED(1, kCallBound, what, call)
/* A call with a session's camera handle: none once a shutdown has ended the session, since a
 * handle of the library's next start may have the same value. */
#define SCALL(session, what, call)                                                                           \
    (atomic_load(&(session)->endedByShutdown) ? LrxErrorNotStarted : CALL(what, call))

/* ---- Sessions: one camera opened by one worker -------------------------------------------- */

typedef struct Session Session;

/* What the program knows of a frame; the frame's context[0] points here. */
typedef struct FrameRecord
{
    int magic;
    Session* session;
    atomic_int queued;    /* queued with a callback, not delivered since */
    atomic_int sealed;    /* a call that forbids its callbacks has returned (what, below) */
    atomic_int noRequeue; /* its callback must not queue it again */
    atomic_int exempt;    /* queued again by a callback while a flush ran: not sealed by it */
    const char* _Atomic sealedBy;
} FrameRecord;

struct Session
{
    int index; /* camera */
    LrxHandle camera;
    unsigned epoch; /* gEpoch at open */
    int ownBuffers;
    uint32_t payload;
    atomic_int frames;
    LrxFrame frame[kMaxFrames];
    FrameRecord record[kMaxFrames];
    unsigned char* buffer[kMaxFrames];
    atomic_int endedByShutdown;
};

static pthread_mutex_t gSessionsLock = PTHREAD_MUTEX_INITIALIZER;
static Session* gSessions[kWorkers + 1];

static void Register(Session* session)
{
    pthread_mutex_lock(&gSessionsLock);
    for (int i = 0; i < kWorkers + 1; ++i) {
        if (!gSessions[i]) {
            gSessions[i] = session;
            break;
        }
    }
    pthread_mutex_unlock(&gSessionsLock);
}

static void Unregister(Session* session)
{
    pthread_mutex_lock(&gSessionsLock);
    for (int i = 0; i < kWorkers + 1; ++i) {
        if (gSessions[i] == session)
            gSessions[i] = NULL;
    }
    pthread_mutex_unlock(&gSessionsLock);
}

static void Seal(FrameRecord* record, const char* by)
{
    record->sealedBy = by;
    atomic_store(&record->sealed, 1);
}

static void SealAll(Session* session, const char* by, int skipExempt)
{
    for (int i = 0; i < session->frames; ++i) {
        if (!skipExempt || !atomic_load(&session->record[i].exempt))
            Seal(&session->record[i], by);
    }
}

/* After the frame left the library (revoked, closed, shut down): its buffer is poisoned, and a
 * later check finds the poison intact unless something wrote it. */
static void Poison(Session* session, int i)
{
    if (session->ownBuffers && session->buffer[i])
        memset(session->buffer[i], kPoison, session->payload);
}

static void CheckPoison(Session* session, int i)
{
    if (!session->ownBuffers || !session->buffer[i])
        return;
    for (uint32_t at = 0; at < session->payload; ++at) {
        if (session->buffer[i][at] != kPoison)
            StressFail(4, "camera %s: frame %d was written after %s returned (byte %u)",
                       gCameraIds[session->index], i,
                       session->record[i].sealedBy ? session->record[i].sealedBy : "its revocation", at);
    }
}

static void ExtraExport(const LrxHandle camera, uint64_t pick)
{
    if (StressSkipped("callback-export"))
        return;
    uint32_t found = 0;
    int64_t value = 0;
    switch (pick % 3) {
    case 0:
        LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo));
        break;
    case 1:
        LrxFeatureIntGet(camera, "PayloadSize", &value);
        break;
    default:
        break;
    }
}

static void OnFrame(CALLBACK_ARGUMENTS);

static LrxErrorType QueueWithCallback(Session* session, int i)
{
    atomic_store(&session->record[i].queued, 1);
    const LrxErrorType code = SCALL(session, "LrxCaptureFrameQueue",
                                    LrxCaptureFrameQueue(session->camera, &session->frame[i], OnFrame));
    if (code != LrxErrorSuccess)
        atomic_store(&session->record[i].queued, 0);
    return code;
}

static void CheckNotSealed(const FrameRecord* record, const Session* session, const char* when)
{
    if (!atomic_load(&record->sealed))
        return;
    const char* by = record->sealedBy ? record->sealedBy : "?";
    /* Sealed by the library's stop: always checked; by a session's own call: unless left out. */
    const int byStop = strcmp(by, "LrxShutdown") == 0 || strcmp(by, "LrxCameraClose") == 0;
    if (byStop || !StressSkipped("late-callback"))
        StressFail(4, "camera %s: a frame callback %s after %s returned", gCameraIds[session->index], when,
                   by);
}

static void OnFrame(CALLBACK_ARGUMENTS)
{
    UNUSED_STREAM;
    FrameRecord* record = frame ? (FrameRecord*)frame->context[0] : NULL;
    if (!record || record->magic != kFrameMagic)
        StressFail(4, "a frame callback for a frame the program does not know");
    Session* session = record->session;
    CheckNotSealed(record, session, "started");
    atomic_fetch_add(&gCount[kDelivered], 1);
    if (!atomic_exchange(&record->queued, 0))
        StressFail(4, "camera %s: a frame delivered twice, or without being queued",
                   gCameraIds[session->index]);
    ExtraExport(camera, (uint64_t)frame->frameId);
    if (!atomic_load(&record->noRequeue)) {
        const int i = (int)(record - session->record);
        atomic_store(&record->queued, 1);
        if (LrxCaptureFrameQueue(camera, frame, OnFrame) != LrxErrorSuccess)
            atomic_store(&record->queued, 0);
        else if (atomic_load(&record->noRequeue))
            /* Queued again while a flush may be under way: that flush does not end it. */
            atomic_store(&session->record[i].exempt, 1);
    }
    CheckNotSealed(record, session, "still ran");
}

/* ---- Waiters ---------------------------------------------------------------------------- */

typedef struct Waiter
{
    pthread_t thread;
    Session* session;
    int frame;
    int64_t limit;
    atomic_int result;
} Waiter;

static void* Wait(void* argument)
{
    Waiter* waiter = argument;
    const uint32_t limit = waiter->limit == kForEver ? 0xFFFFFFFFu : (uint32_t)waiter->limit;
    /* Without a limit only the camera's close or the library's stop ends the wait; the session
     * bounds that from when it happened. */
    const LrxErrorType code =
        limit == 0xFFFFFFFFu
            ? LrxCaptureFrameWait(waiter->session->camera, &waiter->session->frame[waiter->frame], limit)
            : SCALL(waiter->session, "LrxCaptureFrameWait with a limit",
                    LrxCaptureFrameWait(waiter->session->camera, &waiter->session->frame[waiter->frame],
                                        limit));
    atomic_store(&waiter->result, code);
    return NULL;
}

/* ---- A worker's session ------------------------------------------------------------------- */

static int Announce(Session* session, StressRandom* random)
{
    int64_t payload = 0;
    if (SCALL(session, "LrxFeatureIntGet", LrxFeatureIntGet(session->camera, "PayloadSize", &payload)) !=
            LrxErrorSuccess ||
        payload <= 0)
        return 0;
    session->payload = (uint32_t)payload;
    session->ownBuffers = (int)StressRandomBelow(random, 2);
    session->frames = 2 + (int)StressRandomBelow(random, kMaxFrames - 1);
    for (int i = 0; i < session->frames; ++i) {
        FrameRecord* record = &session->record[i];
        record->magic = kFrameMagic;
        record->session = session;
        session->frame[i].context[0] = record;
        session->frame[i].bufferSize = session->payload;
        if (session->ownBuffers) {
            session->buffer[i] = malloc(session->payload);
            session->frame[i].buffer = session->buffer[i];
        }
        if (SCALL(session, "LrxFrameAnnounce",
                  LrxFrameAnnounce(session->camera, &session->frame[i], sizeof(LrxFrame))) !=
            LrxErrorSuccess) {
            session->frames = i;
            return 0;
        }
    }
    return 1;
}

/* Frames flow through callbacks for a while; then one call that ends them, checked. */
static void Capture(Session* session, StressRandom* random)
{
    for (int i = 0; i < session->frames; ++i)
        QueueWithCallback(session, i);
    SCALL(session, "LrxFeatureCommandRun", LrxFeatureCommandRun(session->camera, "AcquisitionStart"));
    StressSleepMs(10 + StressRandomBelow(random, 200));
    for (int i = 0; i < session->frames; ++i)
        atomic_store(&session->record[i].noRequeue, 1);
    switch (StressRandomBelow(random, 5)) {
    case 0:
        if (SCALL(session, "LrxCaptureEnd", LrxCaptureEnd(session->camera)) == LrxErrorSuccess)
            SealAll(session, "LrxCaptureEnd", 0);
        break;
    case 1:
        if (SCALL(session, "LrxCaptureQueueFlush", LrxCaptureQueueFlush(session->camera)) == LrxErrorSuccess)
            SealAll(session, "LrxCaptureQueueFlush", 1);
        break;
    case 2:
        if (SCALL(session, "LrxCaptureEnd", LrxCaptureEnd(session->camera)) == LrxErrorSuccess) {
            SealAll(session, "LrxCaptureEnd", 0);
            if (SCALL(session, "LrxFrameRevokeAll", LrxFrameRevokeAll(session->camera)) == LrxErrorSuccess) {
                SealAll(session, "LrxFrameRevokeAll", 0);
                for (int i = 0; i < session->frames; ++i)
                    Poison(session, i);
            }
        }
        break;
    case 3: {
        const int i = (int)StressRandomBelow(random, (uint32_t)session->frames);
        if (SCALL(session, "LrxFrameRevoke", LrxFrameRevoke(session->camera, &session->frame[i])) ==
            LrxErrorSuccess) {
            Seal(&session->record[i], "LrxFrameRevoke");
            Poison(session, i);
        }
        break;
    }
    default:
        /* Left capturing: the close ends it. */
        break;
    }
}

/* Waits on frames queued without a callback: one with a limit while frames come, or one or two
 * without a limit on a camera that acquires nothing, ended by the close or the library's stop. */
static int Waits(Session* session, StressRandom* random, Waiter* waiters)
{
    const int unlimited = (int)StressRandomBelow(random, 2);
    const int count = unlimited && !StressSkipped("two-waiters") && session->frames >= 2 ? 2 : 1;
    /* Two waiters wait on a frame each, or both on one frame. */
    const int sameFrame = count == 2 && StressRandomBelow(random, 2);
    for (int i = 0; i < count - sameFrame; ++i) {
        if (SCALL(session, "LrxCaptureFrameQueue",
                  LrxCaptureFrameQueue(session->camera, &session->frame[i], NULL)) != LrxErrorSuccess)
            return 0;
    }
    if (!unlimited)
        SCALL(session, "LrxFeatureCommandRun", LrxFeatureCommandRun(session->camera, "AcquisitionStart"));
    int started = 0;
    for (int i = 0; i < count; ++i) {
        waiters[i].session = session;
        waiters[i].frame = sameFrame ? 0 : i;
        waiters[i].limit = unlimited ? kForEver : (int64_t)(100 + StressRandomBelow(random, 300));
        atomic_store(&waiters[i].result, 1);
        if (pthread_create(&waiters[i].thread, NULL, Wait, &waiters[i]) == 0)
            started = i + 1;
    }
    if (unlimited) {
        atomic_fetch_add(&gCount[count == 2 ? kTwoWaiters : kUnlimitedWaits], 1);
        /* Half the time the library's stop ends the wait, else the close below. */
        if (StressRandomBelow(random, 2)) {
            for (int i = 0; i < 1000 && StressRunning() && !atomic_load(&session->endedByShutdown); ++i)
                StressSleepMs(10);
        } else {
            StressSleepMs(StressRandomBelow(random, 200));
        }
    }
    return started;
}

static void EndWaiters(Session* session, Waiter* waiters, int count, const char* by)
{
    char what[128];
    snprintf(what, sizeof what, "a waiter on camera %s once %s returned", gCameraIds[session->index], by);
    const int slot = StressWatchBegin(what, 5, kWaiterBound);
    for (int i = 0; i < count; ++i)
        pthread_join(waiters[i].thread, NULL);
    StressWatchEnd(slot);
}

static int OpenSession(Session* session, int index)
{
    session->index = index;
    session->epoch = atomic_load(&gEpoch);
    const int stopping = atomic_load(&gStopping);
    LrxErrorType code =
        CALL("LrxCameraOpen", LrxCameraOpen(gCameraIds[index], LrxAccessModeFull, &session->camera));
    /* No other thread of this program holds the camera, so unless the library stops meanwhile it
     * opens: at once, or (libLrxC.so may still be letting go of the last holder's close) within a
     * generous bound. */
    const double until = StressNow() + kWaiterBound;
    while (code != LrxErrorSuccess && !stopping && !atomic_load(&gStopping) &&
           atomic_load(&gEpoch) == session->epoch && code != LrxErrorNotStarted &&
           code != LrxErrorInvalidCall) {
        if (StressNow() > until)
            StressFail(1, "camera %s, closed by its last holder, does not open again (%d)", gCameraIds[index],
                       code);
        StressSleepMs(20);
        code = CALL("LrxCameraOpen", LrxCameraOpen(gCameraIds[index], LrxAccessModeFull, &session->camera));
    }
    return code == LrxErrorSuccess;
}

static void RunSession(StressRandom* random)
{
    const int index = (int)StressRandomBelow(random, kCameras);
    int expected = 0;
    if (!atomic_compare_exchange_strong(&gCameraTaken[index], &expected, 1))
        return;
    Session* session = calloc(1, sizeof *session);
    Register(session);
    if (!OpenSession(session, index)) {
        Unregister(session);
        free(session);
        atomic_store(&gCameraTaken[index], 0);
        /* The library is stopped: not a busy loop meanwhile. */
        StressSleepMs(5 + StressRandomBelow(random, 20));
        return;
    }
    atomic_fetch_add(&gCount[kSessions], 1);
    Waiter waiters[2];
    int waiting = 0;
    if (Announce(session, random) &&
        SCALL(session, "LrxCaptureStart", LrxCaptureStart(session->camera)) == LrxErrorSuccess) {
        if (StressRandomBelow(random, 3) == 0)
            waiting = Waits(session, random, waiters);
        else
            Capture(session, random);
    }
    for (int i = 0; i < session->frames; ++i)
        atomic_store(&session->record[i].noRequeue, 1);
    if (StressSkipped("close-capturing")) {
        SCALL(session, "LrxFeatureCommandRun", LrxFeatureCommandRun(session->camera, "AcquisitionStop"));
        if (SCALL(session, "LrxCaptureEnd", LrxCaptureEnd(session->camera)) == LrxErrorSuccess)
            SealAll(session, "LrxCaptureEnd", 0);
    }
    const unsigned epoch = atomic_load(&gEpoch);
    const int stopping = atomic_load(&gStopping);
    atomic_fetch_add(&gCount[kClosedCapturing], 1);
    const LrxErrorType closed = SCALL(session, "LrxCameraClose", LrxCameraClose(session->camera));
    if (closed == LrxErrorSuccess)
        SealAll(session, "LrxCameraClose", 0);
    else if (!stopping && !atomic_load(&gStopping) && atomic_load(&gEpoch) == epoch &&
             atomic_load(&gEpoch) == session->epoch)
        StressFail(1, "camera %s: LrxCameraClose of an open camera answered %d", gCameraIds[index], closed);
    /* The frames may go once the close or a shutdown has ended them. */
    int ended = closed == LrxErrorSuccess;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = atomic_load(&session->endedByShutdown);
        if (!ended)
            StressSleepMs(10);
    }
    if (waiting)
        EndWaiters(session, waiters, waiting, closed == LrxErrorSuccess ? "LrxCameraClose" : "LrxShutdown");
    Unregister(session);
    atomic_store(&gCameraTaken[index], 0);
    if (!ended) {
        /* Neither the close nor a stop let the frames go: they stay, unchecked. */
        return;
    }
    for (int i = 0; i < session->frames; ++i)
        Poison(session, i);
    StressSleepMs(StressRandomBelow(random, 50));
    for (int i = 0; i < session->frames; ++i)
        CheckPoison(session, i);
    /* A buffer whose announcement failed was never the library's. */
    for (int i = 0; i < kMaxFrames; ++i)
        free(session->buffer[i]);
    free(session);
}

static void List(void)
{
    LrxCameraInfo cameras[8];
    uint32_t found = 0;
    CALL("LrxCamerasList", LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)));
}

static void* Work(void* argument)
{
    StressRandom random;
    StressRandomInit(&random, (uint64_t)(intptr_t)argument);
    while (StressRunning()) {
        if (StressRandomBelow(&random, 4) == 0)
            List();
        else
            RunSession(&random);
    }
    return NULL;
}

/* ---- The life thread ---------------------------------------------------------------------- */

static void ShutDown(void)
{
    atomic_store(&gStopping, 1);
    BOUNDED(3, StressShutdownBound(), "LrxShutdown", (LrxShutdown(), LrxErrorSuccess));
    atomic_fetch_add(&gEpoch, 1);
    atomic_fetch_add(&gCount[kShutdowns], 1);
    pthread_mutex_lock(&gSessionsLock);
    for (int i = 0; i < kWorkers + 1; ++i) {
        if (gSessions[i]) {
            SealAll(gSessions[i], "LrxShutdown", 0);
            atomic_store(&gSessions[i]->endedByShutdown, 1);
        }
    }
    pthread_mutex_unlock(&gSessionsLock);
}

static void StartUp(void)
{
    const LrxErrorType code = CALL("LrxStartup", Start());
    if (code != LrxErrorSuccess)
        StressFail(1, "LrxStartup answered %d", code);
    atomic_store(&gStopping, 0);
}

static void* Live(void* unused)
{
    (void)unused;
    StressRandom random;
    StressRandomInit(&random, 1000);
    while (StressRunning()) {
        StressSleepMs(200 + StressRandomBelow(&random, 1500));
        ShutDown();
        StressSleepMs(StressRandomBelow(&random, 100));
        StartUp();
    }
    return NULL;
}

/* ---- The end: a thread still calls, and a capture still runs, while main returns ------------ */

static void* CallForEver(void* unused)
{
    (void)unused;
    for (;;) {
        uint32_t found = 0;
        LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo));
    }
    return NULL;
}

static Session gLast[2];
static Waiter gLastWaiters[2];
static int gLastWaiting;

/* Registered before the library starts, so it runs after the library's exit-time stop: that
 * stop ended the waiters left. */
static void CheckLastWaiters(void)
{
    if (gLastWaiting)
        EndWaiters(&gLast[1], gLastWaiters, gLastWaiting, "the exit-time stop");
}

/* One camera captures through callbacks, two threads wait without a limit on another. */
static void LeaveRunning(void)
{
    int opened = 0;
    for (int index = 0; index < kCameras && opened < 2; ++index) {
        Session* session = &gLast[opened];
        if (LrxCameraOpen(gCameraIds[index], LrxAccessModeFull, &session->camera) != LrxErrorSuccess)
            continue;
        StressRandom random;
        StressRandomInit(&random, 2000 + (uint64_t)opened);
        session->index = index;
        if (!Announce(session, &random) || LrxCaptureStart(session->camera) != LrxErrorSuccess)
            continue;
        if (opened++ == 0) {
            for (int i = 0; i < session->frames; ++i)
                QueueWithCallback(session, i);
            LrxFeatureCommandRun(session->camera, "AcquisitionStart");
            continue;
        }
        /* Both on one frame: the case where waiters are most easily forgotten. */
        if (LrxCaptureFrameQueue(session->camera, &session->frame[0], NULL) != LrxErrorSuccess)
            continue;
        const int count = StressSkipped("two-waiters") ? 1 : 2;
        for (int i = 0; i < count; ++i) {
            gLastWaiters[i].session = session;
            gLastWaiters[i].frame = 0;
            gLastWaiters[i].limit = kForEver;
            if (pthread_create(&gLastWaiters[i].thread, NULL, Wait, &gLastWaiters[i]) != 0)
                break;
            gLastWaiting = i + 1;
        }
    }
    pthread_t caller;
    if (pthread_create(&caller, NULL, CallForEver, NULL) != 0)
        StressFail(1, "no thread to call at the end");
    StressSleepMs(50);
}

static void ListCameraIds(void)
{
    LrxCameraInfo cameras[8];
    uint32_t found = 0;
    for (int i = 0; i < 100 && found < kCameras; ++i) {
        if (LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            found = 0;
        if (found < kCameras)
            StressSleepMs(100);
    }
    if (found < kCameras)
        StressFail(1, "the test producer's cameras are not listed (%u)", found);
    for (int i = 0; i < kCameras; ++i)
        snprintf(gCameraIds[i], sizeof gCameraIds[i], "%s", CAMERA_ID(cameras[i]));
}

int main(int argc, char** argv)
{
    StressBegin(PROGRAM, argc, argv);
    const char* files[] = {TEST_PRODUCER_DIR "/TestProducerU3V.cti", TEST_PRODUCER_DIR "/TestCamera.xml",
                           NULL};
#ifdef USE_LRXC
    gFolder = StressProducerFolder(files, 1);
#else
    gFolder = StressProducerFolder(files, 0);
    if (gFolder)
        setenv("GENICAM_GENTL64_PATH", gFolder, 1);
#endif
    if (!gFolder)
        StressFail(1, "no folder with the test producer");
    if (!StressSkipped("exit-call"))
        atexit(CheckLastWaiters);
    StartUp();
    ListCameraIds();

    pthread_t workers[kWorkers];
    pthread_t life;
    for (int i = 0; i < kWorkers; ++i)
        pthread_create(&workers[i], NULL, Work, (void*)(intptr_t)(i + 1));
    pthread_create(&life, NULL, Live, NULL);
    for (int i = 0; i < kWorkers; ++i)
        pthread_join(workers[i], NULL);
    pthread_join(life, NULL);
    if (atomic_load(&gStopping))
        StartUp();
    printf("%s: %u sessions, %u frames delivered, %u shutdowns, %u unlimited waits, %u with two waiters, %u "
           "closes\n",
           PROGRAM, gCount[kSessions], gCount[kDelivered], gCount[kShutdowns], gCount[kUnlimitedWaits],
           gCount[kTwoWaiters], gCount[kClosedCapturing]);

    if (StressSkipped("exit-call")) {
        ShutDown();
        printf("%s: seed %llu: every check held\n", PROGRAM, (unsigned long long)StressSeed());
        return 0;
    }
    /* From here the library's own exit-time stop ends what runs; the exit must end, bounded. */
    atexit(StressWatchExit);
    LeaveRunning();
    printf("%s: seed %llu: every check held; returning from main while a thread calls\n", PROGRAM,
           (unsigned long long)StressSeed());
    fflush(stdout);
    return 0;
}
