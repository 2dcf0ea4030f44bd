/* Every fork handler's registration of the process (__register_atfork) comes through the hook
 * first: once the program has set its function (SetAfterForkRegistration), that runs after each
 * registration. The hook is built without the thread sanitizer's instrumentation, since that
 * sanitizer registers its own handler before it has set itself up. */
#ifndef LORIX_EXITCHECK_FORKREGISTRATIONHOOK_H
#define LORIX_EXITCHECK_FORKREGISTRATIONHOOK_H

#ifdef __cplusplus
extern "C" {
#endif

void SetAfterForkRegistration(void (*after)(void));

#ifdef __cplusplus
}
#endif

#endif
