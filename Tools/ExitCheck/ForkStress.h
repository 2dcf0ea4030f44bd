/* Forks beside a busy parent. The parent uses a camera through a producer (one front end each:
 * the GenTL exports, libLorixC.so, libLrxC.so), with threads of its own opening, reading and
 * closing the camera and listing and waiting meanwhile, and forks children one after another at
 * random moments: some only _exit, the others call exports, each of which must answer at once what
 * a forked child is told (the parent's threads are not there). Every child is bounded: one that
 * stays in fork() or in a call is shown with its stack and killed, and the run fails.
 *
 *   <program> --producer=FILE [--forks=N] [--seed=S] [--usb-camera] [--restart [--busy]] [--exit]
 *
 * FILE is the producer the GenTL front end loads (the C libraries load those of
 * GENICAM_GENTL64_PATH). --usb-camera plugs a simulated USB3 Vision camera into a mock bus of this
 * process first (run under libumockdev-preload.so.0); otherwise a GigE Vision camera must answer on
 * the network. --restart forks children that end the inherited library and start it anew instead:
 * discovery, opening and a read of the camera (a front end that has no such step refuses); with
 * --busy they are forked beside the parent's threads that leave the camera free (all but the
 * first), which discover cameras and wait meanwhile. --exit ends each child with exit (its exit
 * handlers and the libraries' finalisers run there) instead of _exit. Without
 * --seed the seed is random; it is printed, so that a run repeats. Status 0 when every child ended
 * as it should; the failures' statuses are 60 and above. */
#ifndef LORIX_EXITCHECK_FORKSTRESS_H
#define LORIX_EXITCHECK_FORKSTRESS_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kForkStressUsage = 60,
    kForkStressNoStart = 61,
    kForkStressNoChild = 62,
    kForkStressChildHung = 63,
    kForkStressChildFailed = 64,
    kForkStressWorkerFailed = 65,
    kForkStressNoRestart = 66
};

/* What a front end does. Each function answers 0, or a status of its own (1 to 59) that names the
 * step that failed. */
typedef struct ForkFrontEnd {
    const char* name;
    /* In the parent, before its threads start: loads and starts what they use, and finds the camera. */
    int (*start)(const char* producer);
    /* One round of the parent's thread `worker` (0 to workers - 1); rounds go on until the forks are done.
     * Worker 0 uses the camera; the others leave it free. */
    int (*work)(int worker);
    int workers;
    /* In a child: calls that must answer at once. */
    int (*childCalls)(void);
    /* In a child of --restart: ends the inherited library, starts anew, finds, opens and reads the
     * camera; NULL where the front end has none. */
    int (*childRestarts)(void);
    /* In the parent, once its threads have ended. */
    void (*end)(void);
} ForkFrontEnd;

/* The program's main over the front end. */
int RunForkStress(int argc, char** argv, const ForkFrontEnd* frontEnd);

/* Sleeps that long (for the front ends' bounded polls). */
void ForkStressPause(long milliseconds);

#ifdef __cplusplus
}
#endif

#endif
