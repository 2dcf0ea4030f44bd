/* Capture scenarios of the exit children: a started library (libLrxC.so with USE_LRXC,
 * libLorixC.so without) captures from a camera of the test producer and the program ends while
 * it does. Statuses of the scenario's own failures are 10 and above; 0 means the program got to
 * its end as the scenario says. */
#ifndef LORIX_EXITCHECK_CAPTURESCENARIO_H
#define LORIX_EXITCHECK_CAPTURESCENARIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Call before the library is started: checks made after the library's own exit handler has run
 * are registered now, so that they run after it. */
void PrepareCaptureExit(void);

/* Opens the listed camera of that index, announces frames and starts capturing, then by mode:
 * "wait": a thread waits for a frame without a time limit (the camera acquires nothing, as one
 *   waiting for its trigger); the program ends while it waits, and the wait must end with
 *   LrxErrorAborted once the library has stopped;
 * "capture": frames flow through a callback that queues them again; the program ends while
 *   they do;
 * "exit-in-callback": as "capture", and a frame callback calls exit(0);
 * "exit-during-shutdown": as "capture", and the program ends while another thread runs
 *   LrxShutdown;
 * "exit-in-callback-during-shutdown": as "capture", and a frame callback calls exit(0) while the
 *   main thread is in LrxShutdown (which waits for that callback);
 * "shutdown-meeting-callback": as "capture", and LrxShutdown runs while a frame callback waits
 *   for it to begin and then queues its frame again; 0 only when that callback had returned
 *   before LrxShutdown did.
 * "exit-beside-long-callback": the next camera (index + 1) captures too and one of its callbacks
 *   runs longer than every limit of the library; meanwhile a frame callback of the first camera
 *   calls exit(0), and an exit handler of the program waits for the long callback to end;
 * "exit-beside-capture-end", "exit-beside-close": as "exit-beside-long-callback", with another
 *   thread in LrxCaptureEnd or LrxCameraClose of the next camera, waiting for that long callback,
 *   which an exit handler of the program joins;
 * "exit-while-capture-end", "exit-while-close": a frame callback calls exit(0) while another
 *   thread is in LrxCaptureEnd or LrxCameraClose of its camera, waiting for that very callback;
 *   an exit handler of the program joins that thread;
 * "exit-in-invalidation-callback": as "capture", and an invalidation callback calls exit(0);
 * "exit-in-invalidation-callback-during-shutdown": as that, once the main thread's LrxShutdown
 *   is under way.
 * Returns 0 when the program may return from main now (never for "exit-in-callback"). */
int RunCaptureScenario(const char* mode, uint32_t cameraIndex);

/* What the scenarios of the children share. */
void SleepMs(long ms);
/* Whether the thread of that id sleeps in the kernel: inside its wait once it has begun it. */
int Sleeping(int tid);
/* Whether that thread sleeps for ten looks in a row within 30 s: it has come to its wait. */
int HoldsSleeping(int tid);

#ifdef __cplusplus
}
#endif

#endif
