/* Exit races of libLrxC.so's child: a callback calls exit while other threads are inside the
 * library. Statuses of the races' own failures are 40 and above; 0 means the process ended as the
 * race says. */
#ifndef LORIX_EXITCHECK_EXITRACES_H
#define LORIX_EXITCHECK_EXITRACES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the mode names one of the races below. */
int IsExitRace(const char* mode);

/* Call before the library is started (its checks then run after the library's exit handler). */
void PrepareExitRace(const char* mode);

/* Runs the race of that mode over a started library with the test producer's cameras:
 * "exit-in-callback-during-capture-end": a frame callback of camera 0 calls exit(0) once another
 *   thread waits in LrxCaptureEnd of camera 0 (for that very callback);
 * "exit-in-callback-during-close": the same with LrxCameraClose of camera 0;
 * "exit-in-callback-beside-long-callback": cameras 0 and 1 capture; a frame callback of camera 0
 *   calls exit(0) while one of camera 1 runs on for 6 s; the process's last exit handler waits
 *   until that callback has returned;
 * "exit-in-invalidation-callback": an invalidation callback of camera 0 (a feature written while
 *   it captures) calls exit(0);
 * "exit-in-invalidation-callback-during-shutdown": the same once the main thread is in
 *   LrxShutdown;
 * "exit-in-invalidation-callback-during-close": the same once another thread waits in
 *   LrxCameraClose of camera 0;
 * "exit-in-invalidation-callback-beside-held-write": the same once a write of camera 1 has queued a
 *   run of camera 1's invalidation callback behind the exiting one and another thread's write of
 *   camera 1 waits for that run;
 * "exit-in-chunk-callback": a frame callback of camera 0 reads its frame's chunks, and the chunk
 *   callback (which runs inside that LrxChunkDataAccess) calls exit(0);
 * "exit-in-chunk-callback-from-main": the same with the chunk access on the main thread, after
 *   its frame wait;
 * "exit-in-chunk-callback-during-shutdown": as "exit-in-chunk-callback", once the main thread's
 *   LrxShutdown waits for the camera the chunk callback holds.
 * Returns only on a failure of the race: the process ends in the callback. */
int RunExitRace(const char* mode);

#ifdef __cplusplus
}
#endif

#endif
