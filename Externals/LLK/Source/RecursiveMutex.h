// Kit-internal: the recursive system mutex every kit lock is made of.
#pragma once

#include <pthread.h>

namespace llk {

// Sets one up in place: pthread_mutex_init's result, or that of setting up its attributes.
int InitRecursiveMutex(pthread_mutex_t* mutex);
// In a forked child, on its one thread: a fresh one in place of one the forking thread held before
// the fork. Its unlock fails there (the owner is the parent's thread's id), but tells a thread
// sanitizer that the lock was let go.
void RenewRecursiveMutexInChild(pthread_mutex_t* mutex);

} // namespace llk
