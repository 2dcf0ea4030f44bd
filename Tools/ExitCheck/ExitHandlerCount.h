/* Counts the process's live exit handlers: every registration (__cxa_atexit) comes through here,
 * and a handler counts as live until it has run, at the exit or at a __cxa_finalize of its key
 * (a module's unload), which is when the C library lets go of its entry. */
#ifndef LORIX_EXITCHECK_EXITHANDLERCOUNT_H
#define LORIX_EXITCHECK_EXITHANDLERCOUNT_H

#ifdef __cplusplus
extern "C" {
#endif

long LiveExitHandlers(void);

enum { kExitHandlersGrew = 40 };

/* Runs `restart` (a start-up and a shutdown: 0, or the failure's status) `warmUp` times (statics
 * made at a first use register then), then `restarts` times more: 0 when the live exit handlers
 * are no more after those than after the warm-up (kExitHandlersGrew, with a line on stderr, when
 * they are), or the first failure of `restart`. */
int ExitHandlersHoldOverRestarts(int (*restart)(void), int warmUp, int restarts);

/* Once the program has set it, `during` runs in each registration that comes through here, with
 * the registration's key (its module's handle), inside a lock that stands for the C library's own
 * lock of its exit handlers, which a child forked in the middle of a registration inherits held.
 * TakeExitHandlerLock takes that lock and lets it go, as the C library's exit takes its own. */
void SetDuringExitRegistration(void (*during)(void* module));
void TakeExitHandlerLock(void);

#ifdef __cplusplus
}
#endif

#endif
