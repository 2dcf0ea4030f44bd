/* Fork scenarios of the exit children: a started library forks a child that has none of its
 * threads. Modes, each also with "-camera" (a camera of the test producer open and capturing at the
 * fork):
 *   "fork-exit":      the child calls exit(0) at once;
 *   "fork-shutdown":  the child shuts the library down, then calls exit(0);
 *   "fork-call":      the child calls exports, each of which must answer at once that it may not be
 *                     called there (LrxErrorInvalidCall), the start-up included;
 * and "fork-after-shutdown": the library is shut down before the fork, and the child starts it
 * anew, lists the cameras and calls exit(0); "fork-exit-lorix-producers": as "fork-exit", over
 * the folder's Lorix producers (the C children start without the test producer's configuration).
 * The program waits for the child without a limit (a child that hangs holds it) and answers 0 once
 * the child has ended with status 0. Statuses of the scenarios' own failures are 50 and above. */
#ifndef LORIX_EXITCHECK_FORKSCENARIO_H
#define LORIX_EXITCHECK_FORKSCENARIO_H

#ifdef __cplusplus
extern "C" {
#endif

enum { kForkNoChild = 50, kForkChildFailed = 51, kForkWrongAnswer = 52, kForkNoRestart = 53 };

typedef enum ForkAction { kForkExit, kForkShutdown, kForkCall, kForkAfterShutdown } ForkAction;

#define FORK_OVER_LORIX_PRODUCERS "fork-exit-lorix-producers"

/* Whether the mode names a fork scenario; then its action and whether a camera captures at the fork. */
int IsForkScenario(const char* mode, ForkAction* action, int* withCamera);

/* Forks; the child calls exit(0) once `child` has answered 0, or ends with its answer. The parent
 * calls `forked` (unless NULL) once the fork has returned there, then waits for the child: 0 when
 * it ended with status 0. */
int ForkAndAwait(int (*child)(void), void (*forked)(void));

/* The scenario over a C library started with `start` (USE_LRXC: libLrxC.so, else libLorixC.so). */
int RunForkScenario(const char* mode, int (*start)(void));

#ifdef __cplusplus
}
#endif

#endif
