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
 *   LrxShutdown (a frame callback holds it under way until the program has seen it begin);
 * "exit-in-callback-during-shutdown": as "capture", and a frame callback calls exit(0) while the
 *   main thread is in LrxShutdown (which waits for that callback);
 * "shutdown-meeting-callback": as "capture", and LrxShutdown runs while a frame callback waits
 *   for it to begin and then queues its frame again; 0 only when that callback had returned
 *   before LrxShutdown did;
 * or a mode of ExitScenarios.def (ExitScenarios.h), run with that camera and the next.
 * Returns 0 when the program may return from main now (never for "exit-in-callback"). */
int RunCaptureScenario(const char* mode, uint32_t cameraIndex);


#ifdef __cplusplus
}
#endif

#endif
