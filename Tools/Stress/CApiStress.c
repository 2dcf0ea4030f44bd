/* The stress program of one C library (libLrxC.so with USE_LRXC, libLorixC.so without), over a
 * copy of the test producer (three cameras). Worker threads list, open, capture (callbacks that
 * queue again and call other exports, waits with and without a limit, two waiters on one
 * camera), revoke and close at random, and work two cameras at once whose callbacks end, flush
 * and wait for each other's frames and their own; a life thread shuts the library down (at
 * times from two threads at once) and starts it again. Every frame and every return is checked
 * against the rules of StressKit.h; at the end a thread still calls and a capture still runs
 * while main returns. Beside it run two children: one whose frame callback calls exit while
 * another thread is in LrxShutdown, and StressUnload (dlopen/dlclose cycles with a trace log).
 * Runs of odd seeds set a trace log. Checks that can be left out (--skip):
 *   late-callback    rule 4 after LrxCaptureEnd, LrxCaptureQueueFlush, LrxFrameRevoke and
 *                    LrxFrameRevokeAll
 *   callback-export  callbacks call other exports
 *   two-waiters      a second waiter on one camera
 *   close-capturing  closing a camera that captures
 *   exit-call        the thread still calling at main's return
 *   shutdown-bound   StressKit.h
 *   frame-check      every delivered frame's id, size, status and the producer's bytes
 *   slow-callback    some callbacks take a while, so that ending calls meet them running
 *   flush-requeue    a capture flushed and queued again, over and over
 *   cross-flush      two cameras' callbacks flush each other's queue
 *   cross-wait       a callback waits for another camera's frame, with and without a limit,
 *                    until the other camera's flush, capture end or close or the library's stop
 *   own-wait         a callback waits for its own camera's frame until the camera's capture
 *                    end, flush or close or the library's stop
 *   callback-end     a callback flushes, ends the capture of or closes another camera or its own
 *   two-shutdowns    a second LrxShutdown from another thread while the first runs
 *   reopen-locked    "TLParamsLocked" reads 0 once a camera closed while capturing opens again
 *   exit-callback    the child whose callback calls exit during another thread's LrxShutdown
 *   unload-trace     the child StressUnload
 *   trace-log        runs of odd seeds with a trace log set */
#define _GNU_SOURCE
#include "StressKit.h"

#ifdef USE_LRXC
#include "LrxC.h"
#define PROGRAM "LrxCStress"
#define LIBRARY_KIND "lrxc"
#define CAMERA_ID(info) ((info).idString)
#define CALLBACK_ARGUMENTS const LrxHandle camera, const LrxHandle stream, LrxFrame *frame
#define UNUSED_STREAM (void)stream
#else
#include "LorixC.h"
#define PROGRAM "LorixCStress"
#define LIBRARY_KIND "lorixc"
#define CAMERA_ID(info) ((info).cameraId)
#define CALLBACK_ARGUMENTS const LrxHandle camera, LrxFrame *frame
#define UNUSED_STREAM
#endif

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    kWorkers = 4,
    kCameras = 3,
    kMaxFrames = 4,
    kPoison = 0xA5,
    kFrameMagic = 0x5354524D,
    kForEver = -1, /* LrxCaptureFrameWait without a limit */
};

/* Generous bounds, in seconds: a call, a waiter's end after its camera closed (also the bound of a
 * call that ends such a wait), a child. */
static const double kCallBound = STRESS_CALL_BOUND;
static const double kWaiterBound = 10.0;
static const double kChildBound = 30.0;

/* ---- The library's life ----------------------------------------------------------------- */

static const char* gFolder;
static char gCameraIds[kCameras][64];
static atomic_int gStopping; /* a shutdown or start-up is under way, or the library is stopped */
static atomic_uint gEpoch;   /* shutdowns that have returned */
static atomic_int gCameraTaken[kCameras];
static atomic_int gSlowCallbacks; /* slow callbacks that run now */
/* What the run did, printed at its end. */
static atomic_uint gCount[10];
enum {
    kSessions,
    kDelivered,
    kShutdowns,
    kUnlimitedWaits,
    kTwoWaiters,
    kClosedCapturing,
    kPairs,
    kCallbackActs,
    kTwoShutdowns,
    kReopened,
};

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
typedef struct Pair Pair;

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
    int64_t width;
    int64_t height;
    atomic_int frames;
    LrxFrame frame[kMaxFrames];
    FrameRecord record[kMaxFrames];
    unsigned char* buffer[kMaxFrames];
    atomic_int endedByShutdown;
    int capturing;            /* LrxCaptureStart succeeded */
    uint64_t lastFrameId;     /* read and written by the camera's callbacks, one at a time */
    atomic_int closed;        /* LrxCameraClose succeeded on this program's own thread */
    atomic_int closedInCallback; /* closed by a frame callback: the handle is not used again */
    Pair* pair;               /* worked together with another camera */
    int role;                 /* in the pair: 0 the camera whose callbacks act, 1 the other */
    Session* retired;         /* kept for good (see Retire) */
};

/* Two cameras of one worker. In every mode but cross-flush one callback of camera 0 claims the
 * pair's action, and the worker waits for it (or cancels it) before it ends the cameras. */
enum { kCrossFlush, kCrossWait, kOwnWait, kCallbackEnd, kModes };
static const char* const kModeNames[kModes] = {"cross-flush", "cross-wait", "own-wait", "callback-end"};
enum { kIdle, kClaimed, kDone, kCancelled };
struct Pair
{
    Session* camera[2];
    int mode;
    int action;     /* callback-end: 0-2 on the other camera, 3-5 on its own: flush, capture end, close */
    uint32_t limit; /* the waits' limit (ms), 0xFFFFFFFF for none */
    atomic_int state;
    atomic_int waiting; /* the callback is about to wait */
    atomic_int result;
    const char* _Atomic endedBy;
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

/* Sessions whose frames may still be the library's (a frame callback closed the camera, or
 * neither the close nor a stop let them go) stay allocated and reachable. */
static Session* gRetired;

static void Retire(Session* session)
{
    pthread_mutex_lock(&gSessionsLock);
    session->retired = gRetired;
    gRetired = session;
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

/* A delivered frame holds what the producer made: a frame id above the last, the full payload,
 * each byte (frame id + offset) modulo 256. */
static void CheckFrame(Session* session, const LrxFrame* frame)
{
    if (StressSkipped("frame-check"))
        return;
    const char* id = gCameraIds[session->index];
#ifdef USE_LRXC
    if (frame->receiveStatus != LrxFrameStatusComplete)
        return;
    const unsigned char* image = frame->imageData ? frame->imageData : frame->buffer;
    if ((int64_t)frame->width != session->width || (int64_t)frame->height != session->height)
        StressFail(0, "camera %s: a complete frame (id %llu) of %ux%u, not %lldx%lld", id,
                   (unsigned long long)frame->frameId, frame->width, frame->height, (long long)session->width,
                   (long long)session->height);
#else
    if (frame->status != LrxFrameStatusComplete)
        return;
    const unsigned char* image = frame->buffer;
    if (frame->imageSize != session->payload)
        StressFail(0, "camera %s: a complete frame (id %llu) of %u bytes, not %u", id,
                   (unsigned long long)frame->frameId, frame->imageSize, session->payload);
#endif
    if (frame->frameId == 0 || frame->frameId <= session->lastFrameId)
        StressFail(0, "camera %s: a complete frame with id %llu after id %llu", id,
                   (unsigned long long)frame->frameId, (unsigned long long)session->lastFrameId);
    session->lastFrameId = frame->frameId;
    if (!image)
        StressFail(0, "camera %s: a complete frame (id %llu) without a buffer", id,
                   (unsigned long long)frame->frameId);
    for (uint32_t at = 0; at < session->payload; ++at) {
        if (image[at] != (unsigned char)(frame->frameId + at))
            StressFail(0, "camera %s: a complete frame (id %llu): byte %u is 0x%02x, the producer wrote 0x%02x",
                       id, (unsigned long long)frame->frameId, at, image[at],
                       (unsigned char)(frame->frameId + at));
    }
}

static int Claim(Pair* pair)
{
    int expected = kIdle;
    return atomic_compare_exchange_strong(&pair->state, &expected, kClaimed);
}

/* A call of a frame callback that ends or flushes a capture: it never waits for another
 * callback, so it ends within a bound (rule 3). */
#define IN_CALLBACK(what, call) BOUNDED(3, kWaiterBound, what " in a frame callback", call)

static LrxErrorType WaitInCallback(Pair* pair, Session* target, int i)
{
    atomic_store(&pair->waiting, 1);
    if (pair->limit == 0xFFFFFFFFu)
        return LrxCaptureFrameWait(target->camera, &target->frame[i], pair->limit);
    return BOUNDED(1, kCallBound, "LrxCaptureFrameWait with a limit in a frame callback",
                   LrxCaptureFrameWait(target->camera, &target->frame[i], pair->limit));
}

/* What a callback of a pair does besides queueing its frame again; whether it must not queue it
 * again. */
static int PairAct(Session* session, uint64_t pick)
{
    Pair* pair = session->pair;
    Session* other = pair->camera[1 - session->role];
    if (pair->mode == kCrossFlush) {
        if (pick % 3 == 0) {
            IN_CALLBACK("LrxCaptureQueueFlush of another camera", LrxCaptureQueueFlush(other->camera));
            atomic_fetch_add(&gCount[kCallbackActs], 1);
        }
        return 0;
    }
    if (session->role != 0 || !Claim(pair))
        return 0;
    atomic_fetch_add(&gCount[kCallbackActs], 1);
    int stop = 0;
    LrxErrorType code = LrxErrorSuccess;
    switch (pair->mode) {
    case kCrossWait:
        /* The other camera acquires nothing: only its end or the library's stop ends the wait. */
        code = WaitInCallback(pair, other, 0);
        break;
    case kOwnWait:
        /* The camera stops acquiring and its last frame waits, queued without a callback. */
        LrxFeatureCommandRun(session->camera, "AcquisitionStop");
        code = LrxCaptureFrameQueue(session->camera, &session->frame[session->frames - 1], NULL);
        if (code == LrxErrorSuccess)
            code = WaitInCallback(pair, session, session->frames - 1);
        stop = 1;
        break;
    default: {
        Session* target = pair->action < 3 ? other : session;
        switch (pair->action % 3) {
        case 0:
            code = IN_CALLBACK("LrxCaptureQueueFlush", LrxCaptureQueueFlush(target->camera));
            break;
        case 1:
            code = IN_CALLBACK("LrxCaptureEnd", LrxCaptureEnd(target->camera));
            stop = target == session;
            break;
        default:
            code = IN_CALLBACK("LrxCameraClose", LrxCameraClose(target->camera));
            if (code == LrxErrorSuccess)
                atomic_store(&target->closedInCallback, 1);
            stop = target == session;
            break;
        }
        break;
    }
    }
    atomic_store(&pair->result, code);
    atomic_store(&pair->state, kDone);
    return stop;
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
    CheckFrame(session, frame);
    ExtraExport(camera, (uint64_t)frame->frameId);
    /* Now and then a callback that takes a while, so that the calls that end captures meet it. */
    if (!StressSkipped("slow-callback") && frame->frameId % 37 == 5) {
        atomic_fetch_add(&gSlowCallbacks, 1);
        StressSleepMs(20 + (long)(frame->frameId % 120));
        atomic_fetch_sub(&gSlowCallbacks, 1);
    }
    const int stop = session->pair ? PairAct(session, (uint64_t)frame->frameId) : 0;
    if (!stop && !atomic_load(&record->noRequeue)) {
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
    if (SCALL(session, "LrxFeatureIntGet", LrxFeatureIntGet(session->camera, "Width", &session->width)) !=
            LrxErrorSuccess ||
        SCALL(session, "LrxFeatureIntGet", LrxFeatureIntGet(session->camera, "Height", &session->height)) !=
            LrxErrorSuccess)
        return 0;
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

/* Flushes the capture's queue (its callbacks queue no frame meanwhile) and queues the frames
 * again: once the flush has returned every frame is the program's again but those a callback
 * queued again meanwhile (exempt), which stay out of this round. Whether the flush succeeded. */
static int FlushAndQueue(Session* session)
{
    for (int i = 0; i < session->frames; ++i)
        atomic_store(&session->record[i].noRequeue, 1);
    if (SCALL(session, "LrxCaptureQueueFlush", LrxCaptureQueueFlush(session->camera)) != LrxErrorSuccess)
        return 0;
    for (int i = 0; i < session->frames; ++i) {
        if (atomic_exchange(&session->record[i].exempt, 0))
            continue;
        atomic_store(&session->record[i].noRequeue, 0);
        QueueWithCallback(session, i);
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
    switch (StressRandomBelow(random, 6)) {
    case 0:
        if (SCALL(session, "LrxCaptureEnd", LrxCaptureEnd(session->camera)) == LrxErrorSuccess)
            SealAll(session, "LrxCaptureEnd", 0);
        break;
    case 5:
        if (StressSkipped("flush-requeue"))
            break;
        /* Flushed and queued again while frames come: a flushed frame's news must not reach the
         * frame queued again. */
        for (int round = 0; round < 10 && FlushAndQueue(session); ++round)
            StressSleepMs(StressRandomBelow(random, 12));
        for (int i = 0; i < session->frames; ++i)
            atomic_store(&session->record[i].noRequeue, 1);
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

/* A camera closed while it captured, by LrxCameraClose or by a shutdown, opens again with its
 * parameters unlocked. The worker still holds the camera, so no one else opened it since. */
static void CheckReopened(const Session* closed)
{
    if (StressSkipped("reopen-locked") || !closed->capturing)
        return;
    const int byShutdown = !atomic_load(&closed->closed);
    for (int i = 0; i < 500 && byShutdown && atomic_load(&gStopping); ++i)
        StressSleepMs(10);
    Session* again = calloc(1, sizeof *again);
    if (!again)
        return;
    Register(again);
    if (!atomic_load(&gStopping) && OpenSession(again, closed->index)) {
        int64_t locked = -1;
        const LrxErrorType code =
            SCALL(again, "LrxFeatureIntGet", LrxFeatureIntGet(again->camera, "TLParamsLocked", &locked));
        /* Not when a stop came between (then the camera may have been closed by it), unless that
         * stop is the close checked. */
        const int held = !atomic_load(&again->endedByShutdown) && !atomic_load(&gStopping) &&
                         atomic_load(&gEpoch) == again->epoch &&
                         (byShutdown ? again->epoch > closed->epoch : again->epoch == closed->epoch);
        if (held && code == LrxErrorSuccess && locked != 0)
            StressFail(0, "camera %s: \"TLParamsLocked\" reads %lld once the camera, closed by %s while it "
                          "captured, opened again",
                       gCameraIds[closed->index], (long long)locked, byShutdown ? "LrxShutdown" : "LrxCameraClose");
        atomic_fetch_add(&gCount[kReopened], 1);
        SCALL(again, "LrxCameraClose", LrxCameraClose(again->camera));
    }
    Unregister(again);
    free(again);
}

/* Ends a session's camera: closes it (unless the program or a frame callback closed it already)
 * and ends its waiters. Whether its frames are the program's again. */
static int CloseSession(Session* session, Waiter* waiters, int waiting)
{
    const int index = session->index;
    for (int i = 0; i < session->frames; ++i)
        atomic_store(&session->record[i].noRequeue, 1);
    const int inCallback = atomic_load(&session->closedInCallback);
    if (StressSkipped("close-capturing") && !inCallback && !atomic_load(&session->closed)) {
        SCALL(session, "LrxFeatureCommandRun", LrxFeatureCommandRun(session->camera, "AcquisitionStop"));
        if (SCALL(session, "LrxCaptureEnd", LrxCaptureEnd(session->camera)) == LrxErrorSuccess)
            SealAll(session, "LrxCaptureEnd", 0);
    }
    const unsigned epoch = atomic_load(&gEpoch);
    const int stopping = atomic_load(&gStopping);
    LrxErrorType closed = LrxErrorSuccess;
    if (!inCallback && !atomic_load(&session->closed)) {
        atomic_fetch_add(&gCount[kClosedCapturing], 1);
        closed = SCALL(session, "LrxCameraClose", LrxCameraClose(session->camera));
        if (closed == LrxErrorSuccess) {
            SealAll(session, "LrxCameraClose", 0);
            atomic_store(&session->closed, 1);
        } else if (!stopping && !atomic_load(&gStopping) && atomic_load(&gEpoch) == epoch &&
                   atomic_load(&gEpoch) == session->epoch) {
            StressFail(1, "camera %s: LrxCameraClose of an open camera answered %d", gCameraIds[index], closed);
        }
    }
    /* The frames may go once the close or a shutdown has ended them; a close in a frame callback
     * does not wait for the camera's own callback that runs. */
    int ended = !inCallback && atomic_load(&session->closed);
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = atomic_load(&session->endedByShutdown);
        if (!ended)
            StressSleepMs(10);
    }
    if (waiting)
        EndWaiters(session, waiters, waiting, closed == LrxErrorSuccess ? "LrxCameraClose" : "LrxShutdown");
    Unregister(session);
    return ended && !inCallback;
}

/* Checks that nothing writes a closed session's frames any more and frees it; a session whose
 * frames may still be the library's is kept instead. */
static void ReleaseSession(Session* session, StressRandom* random, int ended)
{
    if (!ended) {
        atomic_store(&gCameraTaken[session->index], 0);
        Retire(session);
        return;
    }
    CheckReopened(session);
    atomic_store(&gCameraTaken[session->index], 0);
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

static void FinishSession(Session* session, StressRandom* random, Waiter* waiters, int waiting)
{
    ReleaseSession(session, random, CloseSession(session, waiters, waiting));
}

/* Takes the camera and opens it: the session, or NULL (camera taken or library stopped). */
static Session* BeginSession(StressRandom* random, int index)
{
    int expected = 0;
    if (!atomic_compare_exchange_strong(&gCameraTaken[index], &expected, 1))
        return NULL;
    Session* session = calloc(1, sizeof *session);
    Register(session);
    if (!OpenSession(session, index)) {
        Unregister(session);
        free(session);
        atomic_store(&gCameraTaken[index], 0);
        /* The library is stopped: not a busy loop meanwhile. */
        StressSleepMs(5 + StressRandomBelow(random, 20));
        return NULL;
    }
    atomic_fetch_add(&gCount[kSessions], 1);
    return session;
}

static int StartCapture(Session* session, StressRandom* random)
{
    session->capturing = Announce(session, random) &&
                         SCALL(session, "LrxCaptureStart", LrxCaptureStart(session->camera)) == LrxErrorSuccess;
    return session->capturing;
}

static void RunSession(StressRandom* random)
{
    Session* session = BeginSession(random, (int)StressRandomBelow(random, kCameras));
    if (!session)
        return;
    Waiter waiters[2];
    int waiting = 0;
    if (StartCapture(session, random)) {
        if (StressRandomBelow(random, 3) == 0)
            waiting = Waits(session, random, waiters);
        else
            Capture(session, random);
    }
    FinishSession(session, random, waiters, waiting);
}

/* ---- Two cameras whose callbacks act on each other ---------------------------------------- */

static void QueueAll(Session* session, int count)
{
    for (int i = 0; i < count; ++i)
        QueueWithCallback(session, i);
}

/* One of the calls that end a camera's waits, on the worker's thread: the wait in the callback
 * must end once it returns. */
/* Held (shared) by a call that ends a frame callback's wait, and (alone) by the life thread's
 * shutdown: a stop would end the wait itself, and so hide an ending call that fails to. */
static pthread_rwlock_t gEndingWait = PTHREAD_RWLOCK_INITIALIZER;

static LrxErrorType EndingWait(Session* target, const char* name, LrxErrorType (*call)(const LrxHandle))
{
    pthread_rwlock_rdlock(&gEndingWait);
    char what[96];
    snprintf(what, sizeof what, "%s ending a frame callback's wait", name);
    const LrxErrorType code = SCALL(target, name, BOUNDED(3, kWaiterBound, what, call(target->camera)));
    pthread_rwlock_unlock(&gEndingWait);
    return code;
}

/* The ends of a mode's waits take turns, the capture end first, so that each comes up in every
 * run however few pairs it makes. */
static atomic_uint gWaitEnds[kModes];

static const char* EndForWait(Session* target, int mode)
{
    int pick = (int)((atomic_fetch_add(&gWaitEnds[mode], 1) + 1) % 4);
#ifdef USE_LRXC
    /* libLrxC.so refuses a flush while a frame's callback is pending. */
    if (pick == 0 && target->role == 0)
        pick = 1;
#endif
    switch (pick) {
    case 0:
        return EndingWait(target, "LrxCaptureQueueFlush", LrxCaptureQueueFlush) == LrxErrorSuccess
                   ? "LrxCaptureQueueFlush"
                   : NULL;
    case 1:
        return EndingWait(target, "LrxCaptureEnd", LrxCaptureEnd) == LrxErrorSuccess ? "LrxCaptureEnd" : NULL;
    case 2:
        if (EndingWait(target, "LrxCameraClose", LrxCameraClose) != LrxErrorSuccess)
            return NULL;
        SealAll(target, "LrxCameraClose", 0);
        atomic_store(&target->closed, 1);
        return "LrxCameraClose";
    default:
        /* The library's stop ends it. */
        for (int i = 0; i < 1000 && StressRunning() && !atomic_load(&target->endedByShutdown); ++i)
            StressSleepMs(10);
        return atomic_load(&target->endedByShutdown) ? "LrxShutdown" : NULL;
    }
}

/* The modes take turns, own-wait first, and so do a waiting mode's unlimited and limited waits, the
 * unlimited first: a run that makes few pairs still has each. */
static atomic_uint gModeTurns = kOwnWait;
static atomic_uint gLimitTurns[kModes];

static int PickMode(void)
{
    int enabled[kModes];
    int count = 0;
    for (int mode = 0; mode < kModes; ++mode) {
        if (!StressSkipped(kModeNames[mode]))
            enabled[count++] = mode;
    }
    return count ? enabled[atomic_fetch_add(&gModeTurns, 1) % (uint32_t)count] : -1;
}

/* The wait in camera 0's callback has ended, or the watchdog fails the run. */
static void AwaitAction(Pair* pair, const char* by)
{
    char what[192];
    snprintf(what, sizeof what, "%s: the action of camera %s's frame callback once %s", kModeNames[pair->mode],
             gCameraIds[pair->camera[0]->index], by);
    const double limit = pair->limit == 0xFFFFFFFFu ? 0.0 : pair->limit / 1000.0;
    const int slot = StressWatchBegin(what, 5, kWaiterBound + limit);
    while (atomic_load(&pair->state) != kDone)
        StressSleepMs(5);
    StressWatchEnd(slot);
}

static void RunPair(StressRandom* random)
{
    /* Kept with the sessions when one of them is kept (its callbacks may still read it). */
    Pair* pair = calloc(1, sizeof *pair);
    if (!pair)
        return;
    const int first = (int)StressRandomBelow(random, kCameras);
    const int second = (first + 1 + (int)StressRandomBelow(random, kCameras - 1)) % kCameras;
    Session* a = BeginSession(random, first);
    if (!a) {
        free(pair);
        return;
    }
    Session* b = BeginSession(random, second);
    /* The turns go to pairs that run. */
    pair->mode = b ? PickMode() : -1;
    if (pair->mode < 0) {
        if (b)
            FinishSession(b, random, NULL, 0);
        FinishSession(a, random, NULL, 0);
        free(pair);
        return;
    }
    atomic_fetch_add(&gCount[kPairs], 1);
    pair->camera[0] = a;
    pair->camera[1] = b;
    pair->action = (int)StressRandomBelow(random, 6);
    pair->limit = atomic_fetch_add(&gLimitTurns[pair->mode], 1) % 2 == 0 ? 0xFFFFFFFFu
                                                                           : 20 + StressRandomBelow(random, 200);
    a->pair = b->pair = pair;
    b->role = 1;
    /* Cross-wait: b's frame is queued before a's callbacks can run, since a wait on a frame that
     * is not queued answers at once. */
    if (StartCapture(a, random) && StartCapture(b, random) &&
        (pair->mode != kCrossWait ||
         SCALL(b, "LrxCaptureFrameQueue", LrxCaptureFrameQueue(b->camera, &b->frame[0], NULL)) == LrxErrorSuccess)) {
        /* Own-wait: the last frame is kept for the wait. */
        QueueAll(a, pair->mode == kOwnWait ? a->frames - 1 : a->frames);
        SCALL(a, "LrxFeatureCommandRun", LrxFeatureCommandRun(a->camera, "AcquisitionStart"));
        if (pair->mode != kCrossWait && pair->mode != kOwnWait) {
            QueueAll(b, b->frames);
            SCALL(b, "LrxFeatureCommandRun", LrxFeatureCommandRun(b->camera, "AcquisitionStart"));
        }
        if (pair->mode == kCrossFlush) {
            /* The callbacks' flushes empty the queues: the worker fills them again meanwhile. */
            const int rounds = 2 + (int)StressRandomBelow(random, 8);
            for (int round = 0; round < rounds; ++round) {
                StressSleepMs(10 + StressRandomBelow(random, 30));
                if (!FlushAndQueue(a) || !FlushAndQueue(b))
                    break;
            }
        } else {
            for (int i = 0; i < 500 && atomic_load(&pair->state) == kIdle && !atomic_load(&a->endedByShutdown);
                 ++i)
                StressSleepMs(10);
            int idle = kIdle;
            if (!atomic_compare_exchange_strong(&pair->state, &idle, kCancelled)) {
                const int waits = pair->mode == kCrossWait || pair->mode == kOwnWait;
                const char* by = "the end of its limit";
                if (waits && pair->limit == 0xFFFFFFFFu) {
                    /* Begun by now, unless the machine is very slow. */
                    for (int i = 0; i < 500 && !atomic_load(&pair->waiting); ++i)
                        StressSleepMs(10);
                    StressSleepMs(100);
                    by = EndForWait(pair->mode == kCrossWait ? b : a, pair->mode);
                    if (!by) {
                        /* Not ended (the run is over, or the call failed): the close ends it. */
                        Session* target = pair->mode == kCrossWait ? b : a;
                        if (SCALL(target, "LrxCameraClose",
                                  BOUNDED(3, kWaiterBound, "LrxCameraClose ending a frame callback's wait",
                                          LrxCameraClose(target->camera))) == LrxErrorSuccess) {
                            SealAll(target, "LrxCameraClose", 0);
                            atomic_store(&target->closed, 1);
                        }
                        by = "LrxCameraClose or LrxShutdown";
                    }
                } else if (!waits) {
                    by = "its call";
                }
                AwaitAction(pair, by);
                /* The frame waited for without a limit could not be filled (libLorixC.so's flush
                 * ends a wait with 0: the frame is queued no more). */
#ifdef USE_LRXC
                const int flushAnswersSuccess = 0;
#else
                const int flushAnswersSuccess = strcmp(by, "LrxCaptureQueueFlush") == 0;
#endif
                if (waits && pair->limit == 0xFFFFFFFFu && atomic_load(&pair->result) == LrxErrorSuccess &&
                    !flushAnswersSuccess)
                    StressFail(0, "%s: a wait without a limit in camera %s's frame callback for a frame never filled "
                                  "answered success once %s returned",
                               kModeNames[pair->mode], gCameraIds[a->index], by);
            }
        }
    }
    /* Both cameras end before either is released: the callbacks of one may call the other. */
    Session* order[2] = {a, b};
    if (StressRandomBelow(random, 2)) {
        order[0] = b;
        order[1] = a;
    }
    const int ended0 = CloseSession(order[0], NULL, 0);
    const int ended1 = CloseSession(order[1], NULL, 0);
    ReleaseSession(order[0], random, ended0);
    ReleaseSession(order[1], random, ended1);
    if (ended0 && ended1)
        free(pair);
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
        const uint32_t pick = StressRandomBelow(&random, 8);
        if (pick < 2)
            List();
        else if (pick < 5)
            RunSession(&random);
        else
            RunPair(&random);
    }
    return NULL;
}

/* ---- The life thread ---------------------------------------------------------------------- */

/* A shutdown has returned: no callback of the sessions runs any more. */
static void SealSessions(void)
{
    pthread_mutex_lock(&gSessionsLock);
    for (int i = 0; i < kWorkers + 1; ++i) {
        if (gSessions[i]) {
            SealAll(gSessions[i], "LrxShutdown", 0);
            atomic_store(&gSessions[i]->endedByShutdown, 1);
        }
    }
    pthread_mutex_unlock(&gSessionsLock);
}

static void* ShutDownToo(void* delay)
{
    StressSleepMs((long)(intptr_t)delay);
    BOUNDED(3, StressShutdownBound(), "a second LrxShutdown from another thread", (LrxShutdown(), LrxErrorSuccess));
    SealSessions();
    return NULL;
}

/* Now and then a second thread shuts down too, while the first one still waits for callbacks. */
static void ShutDown(StressRandom* random)
{
    const int twice = random && !StressSkipped("two-shutdowns") && StressRandomBelow(random, 3) == 0;
    /* Best while a slow callback runs, for which the first shutdown then waits. */
    for (int i = 0; twice && i < 100 && !atomic_load(&gSlowCallbacks); ++i)
        StressSleepMs(10);
    atomic_store(&gStopping, 1);
    pthread_rwlock_wrlock(&gEndingWait);
    pthread_t second;
    const int two =
        twice && pthread_create(&second, NULL, ShutDownToo, (void*)(intptr_t)StressRandomBelow(random, 30)) == 0;
    BOUNDED(3, StressShutdownBound(), "LrxShutdown", (LrxShutdown(), LrxErrorSuccess));
    SealSessions();
    if (two) {
        pthread_join(second, NULL);
        atomic_fetch_add(&gCount[kTwoShutdowns], 1);
    }
    pthread_rwlock_unlock(&gEndingWait);
    atomic_fetch_add(&gEpoch, 1);
    atomic_fetch_add(&gCount[kShutdowns], 1);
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
        ShutDown(&random);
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

/* ---- The children ----------------------------------------------------------------------- */

static atomic_int gExitCallbackRuns;
static atomic_int gShutdownBegun;

/* Waits until the main thread is in LrxShutdown (which waits for this callback), then ends the
 * process from here. */
static void ExitInCallback(CALLBACK_ARGUMENTS)
{
    (void)camera;
    (void)frame;
    UNUSED_STREAM;
    atomic_store(&gExitCallbackRuns, 1);
    for (int i = 0; i < 500 && !atomic_load(&gShutdownBegun); ++i)
        StressSleepMs(10);
    StressSleepMs(50);
    exit(0);
}

/* The child of exit-callback: exits with status 0 from a frame callback while the main thread is
 * in LrxShutdown; status 3 when no frame came, 86 when the test producer is finalised while a
 * thread of the library still waits inside it. */
static int ExitChild(void)
{
    setenv("TEST_PRODUCER_CHECK_FINALISE", "1", 1);
    gFolder = getenv("LORIX_STRESS_FOLDER");
    if (!gFolder || Start() != LrxErrorSuccess)
        return 2;
    ListCameraIds();
    static Session session;
    StressRandom random;
    StressRandomInit(&random, 5000);
    if (LrxCameraOpen(gCameraIds[0], LrxAccessModeFull, &session.camera) != LrxErrorSuccess ||
        !Announce(&session, &random) || LrxCaptureStart(session.camera) != LrxErrorSuccess)
        return 2;
    for (int i = 0; i < session.frames; ++i)
        LrxCaptureFrameQueue(session.camera, &session.frame[i], ExitInCallback);
    LrxFeatureCommandRun(session.camera, "AcquisitionStart");
    for (int i = 0; i < 1000 && !atomic_load(&gExitCallbackRuns); ++i)
        StressSleepMs(10);
    if (!atomic_load(&gExitCallbackRuns))
        return 3;
    atomic_store(&gShutdownBegun, 1);
    LrxShutdown();
    /* Returned before the callback's exit ended the process: that exit ends it still. */
    for (;;)
        StressSleepMs(1000);
}

static char gSelf[4096];

static int SpawnExitChild(void)
{
    if (StressSkipped("exit-callback"))
        return 0;
    const ssize_t length = readlink("/proc/self/exe", gSelf, sizeof gSelf - 1);
    if (length <= 0)
        StressFail(1, "the program's own path is not known");
    gSelf[length] = 0;
    char* argv[] = {gSelf, "--child=exit-callback", NULL};
    setenv("LORIX_STRESS_FOLDER", gFolder, 1);
    const int child = StressSpawn(argv);
    if (child <= 0)
        StressFail(1, "no child for exit-callback");
    return child;
}

/* The child must end within its bound, with status 0. */
static void ReapChild(int child, const char* what, int rule)
{
    if (child <= 0)
        return;
    const int status = StressReap(child, what, 1, kChildBound);
    if (status != 0)
        StressFail(rule, "%s ended with status %d", what, status);
}

static int SpawnUnloadChild(int flags)
{
    if (StressSkipped("unload-trace"))
        return 0;
    const char* settings = StressSettingsFolder("unload", flags | STRESS_TRACE_LOG);
    if (!settings)
        StressFail(1, "no settings folder for StressUnload");
    char library[] = STRESS_LIBRARY;
    char kind[] = LIBRARY_KIND;
    char folder[256];
    char settingsFolder[256];
    char cycles[] = "4";
    char unload[] = STRESS_UNLOAD;
    snprintf(folder, sizeof folder, "%s", gFolder);
    snprintf(settingsFolder, sizeof settingsFolder, "%s", settings);
    char* argv[] = {unload, library, kind, settingsFolder, folder, cycles, NULL};
    const int child = StressSpawn(argv);
    if (child <= 0)
        StressFail(1, "no child StressUnload");
    return child;
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--child=exit-callback") == 0)
            return ExitChild();
    }
    StressBegin(PROGRAM, argc, argv);
    char producer[512];
    snprintf(producer, sizeof producer, "%s/%s.cti", TEST_PRODUCER_DIR, StressProducer());
    const char* files[] = {producer, TEST_PRODUCER_DIR "/TestCamera.xml", NULL};
    /* Runs of odd seeds write a trace log. */
    const int trace = StressSeed() % 2 && !StressSkipped("trace-log") ? STRESS_TRACE_LOG : 0;
#ifdef USE_LRXC
    const int flags = STRESS_LRXC_SETTINGS;
#else
    const int flags = 0;
#endif
    gFolder = StressProducerFolder(files, flags | trace);
    if (!gFolder)
        StressFail(1, "no folder with the test producer");
#ifndef USE_LRXC
    setenv("GENICAM_GENTL64_PATH", gFolder, 1);
#endif
    const int exitChild = SpawnExitChild();
    const int unloadChild = SpawnUnloadChild(flags);
#ifndef USE_LRXC
    /* libLorixC.so reads its settings from the working directory. */
    char work[300];
    snprintf(work, sizeof work, "%s/work", gFolder);
    if (trace && chdir(work) != 0)
        StressFail(1, "cannot enter %s", work);
#endif
    printf("%s: %s\n", PROGRAM, trace ? "with a trace log" : "without a trace log");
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
    ReapChild(exitChild, "the child whose frame callback calls exit while another thread is in LrxShutdown", 1);
    ReapChild(unloadChild, "StressUnload (dlopen/dlclose cycles with a trace log)", 2);
    printf("%s: %u sessions, %u frames delivered, %u shutdowns (%u by two threads), %u unlimited waits, %u with "
           "two waiters, %u closes, %u pairs, %u callback actions, %u reopened\n",
           PROGRAM, gCount[kSessions], gCount[kDelivered], gCount[kShutdowns], gCount[kTwoShutdowns],
           gCount[kUnlimitedWaits], gCount[kTwoWaiters], gCount[kClosedCapturing], gCount[kPairs],
           gCount[kCallbackActs], gCount[kReopened]);

    if (StressSkipped("exit-call")) {
        ShutDown(NULL);
        printf("%s: seed %llu: every check held\n", PROGRAM, (unsigned long long)StressSeed());
        StressPassed();
        return 0;
    }
    /* From here the library's own exit-time stop ends what runs; the exit must end, bounded. */
    atexit(StressWatchExit);
    LeaveRunning();
    printf("%s: seed %llu: every check held; returning from main while a thread calls\n", PROGRAM,
           (unsigned long long)StressSeed());
    fflush(stdout);
    StressPassed();
    return 0;
}
