// lrx::PollUntilDone: asks a question again and again until it answers done, sleeping between
// the questions and giving up after a time limit, so that a peer that never finishes (a producer's
// first interface enumeration, a camera's feature persistence command) cannot hold its caller.
//
// Threads: runs on the caller's thread and blocks it; the question runs there too.
#pragma once

#include <cstdint>
#include <functional>

namespace lrx {

// Code of a poll whose limit passed before the answer was done.
constexpr int32_t kPollTimedOut = 6;

// 0 once `isDone` answers done; the question's code as soon as it fails; kPollTimedOut when
// `limitMs` (monotonic) passes first. Sleeps `pollMs` between questions (at least 1 ms).
int32_t PollUntilDone(const std::function<int32_t(bool* done)>& isDone, uint32_t pollMs, uint32_t limitMs);

} // namespace lrx
