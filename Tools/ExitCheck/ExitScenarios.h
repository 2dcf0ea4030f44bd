/* Exit scenarios of the children: a callback calls exit(0) (or main returns) while other threads are
 * inside the library, one of them perhaps waiting for that very callback, for another that runs
 * longer than every limit of the library, for a run queued behind the exiting one, or for what the
 * exiting thread holds. The rows are in
 * ExitScenarios.def; each is one function of ExitScenarios.c over the C library the child is
 * built for (CApi.h). Statuses of the scenarios' own failures are 40 and above; 0 means the
 * process ended as the scenario says. */
#ifndef LORIX_EXITCHECK_EXITSCENARIOS_H
#define LORIX_EXITCHECK_EXITSCENARIOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the mode names a row of ExitScenarios.def. */
int IsExitScenario(const char* mode);

/* Call before the library is started: the scenario's exit handler then runs after the library's
 * own, and joins what the scenario left inside the library. */
void PrepareExitScenario(void);

/* Runs the scenario of that mode over a started library, with the test producer's camera of that
 * index (the exiting callback's) and the next one. Returns only on a failure of the scenario (the
 * process ends in a callback), or with 0 for a row in which main returns, once it may. */
int RunExitScenario(const char* mode, uint32_t cameraIndex);

#ifdef __cplusplus
}
#endif

#endif
