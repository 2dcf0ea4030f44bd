// Clock and polling helpers for the kit's threading tests. Polls sleep between looks, so that a
// real-time thread under test is never starved by a spinning test thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace llk::test {

inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void SleepMs(int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Looks at the condition every 5 ms until it holds or the time is up; returns its last answer.
template <class Condition> bool Eventually(Condition condition, int64_t milliseconds = 5000)
{
    const int64_t end = NowMs() + milliseconds;
    while (!condition()) {
        if (NowMs() >= end)
            return condition();
        SleepMs(5);
    }
    return true;
}

// Looks at the condition every 5 ms until it has held for `looks` looks in a row or the time is up:
// a thread asleep that long is in its wait, not held up a moment on its way there.
template <class Condition> bool HoldsSteadily(Condition condition, int looks = 10, int64_t milliseconds = 30000)
{
    int held = 0;
    return Eventually(
        [&] {
            held = condition() ? held + 1 : 0;
            return held >= looks;
        },
        milliseconds);
}

// The kernel's id of the calling thread.
inline pid_t ThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// True while the thread of this process sleeps in the kernel, as one blocked in a wait does.
inline bool Sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may hold spaces.
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// True while the thread of this process sleeps in the kernel in the system call `number` (SYS_futex
// for one blocked on a condition variable or a mutex).
inline bool SleepingIn(pid_t thread, long number)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long current = -1;
    return call >> current && current == number && Sleeping(thread);
}

// Whether the thread, which gives its id (0 until then) just before a call that waits, sleeps in a
// futex steadily within the time: in that wait.
inline bool AsleepInWait(const std::atomic<pid_t>& thread, int64_t milliseconds = 30000)
{
    return HoldsSteadily(
        [&] {
            const pid_t id = thread;
            return id != 0 && SleepingIn(id, SYS_futex);
        },
        10, milliseconds);
}

} // namespace llk::test
