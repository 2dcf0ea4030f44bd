// The end of a process the caller started, bounded: one that does not end in time says where it
// waits (the thread stacks of it and of the processes it started) and is killed with them.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace lorix::exitcheck {

// Waits up to `limit` for the process, a child of the caller: true with its wait status. Otherwise
// prints the stacks to stderr (each print bounded; without gdb it says so and prints none), kills
// the process and every process below it, reaps it and answers false.
bool AwaitEnd(pid_t process, std::chrono::milliseconds limit, int* status);

} // namespace lorix::exitcheck
