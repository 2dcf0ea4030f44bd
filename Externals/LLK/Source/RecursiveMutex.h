// Kit-internal: the recursive system mutex every kit lock is made of.
#pragma once

#include <pthread.h>

namespace llk {

// Sets one up in place (also over one a forked child renews): pthread_mutex_init's result, or
// that of setting up its attributes.
int InitRecursiveMutex(pthread_mutex_t* mutex);

} // namespace llk
