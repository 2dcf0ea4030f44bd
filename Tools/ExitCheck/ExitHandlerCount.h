/* Counts the process's live exit handlers: every registration (__cxa_atexit) comes through here,
 * and a handler counts as live until it has run, at the exit or at a __cxa_finalize of its key
 * (a module's unload), which is when the C library lets go of its entry. */
#ifndef LORIX_EXITCHECK_EXITHANDLERCOUNT_H
#define LORIX_EXITCHECK_EXITHANDLERCOUNT_H

#ifdef __cplusplus
extern "C" {
#endif

long LiveExitHandlers(void);

#ifdef __cplusplus
}
#endif

#endif
