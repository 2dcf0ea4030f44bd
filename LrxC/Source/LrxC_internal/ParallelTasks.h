// One task per item on threads of their own, the caller waiting until every task has ended. At
// most kMaxTaskThreads run at once; a thread that cannot be started runs its task on the calling
// thread instead, so that every item gets its answer. Each task runs inside its own autorelease
// pool.
//
// Threads: the task function is called concurrently for different indexes and must write only
// its own result slot.
#pragma once

#include <cstddef>
#include <functional>

namespace lrx {

constexpr size_t kMaxTaskThreads = 16;

void RunParallelTasks(size_t count, const std::function<void(size_t index)>& task);

} // namespace lrx
