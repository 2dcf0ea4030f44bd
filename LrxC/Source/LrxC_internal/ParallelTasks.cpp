/*
 * Works through the indexes in batches, joining all threads of one batch before the next begins.
 */
#include "ParallelTasks.h"

#include "llk/AutoreleasePool.h"

#include <system_error>
#include <thread>
#include <vector>

namespace lrx {

namespace {

void RunInPool(const std::function<void(size_t)>& task, size_t index)
{
    llk::cAutoreleasePool pool;
    task(index);
}

} // namespace

void RunParallelTasks(size_t count, const std::function<void(size_t index)>& task)
{
    for (size_t first = 0; first < count; first += kMaxTaskThreads) {
        // A count of 20 gives the batches 0 to 15 and 16 to 19.
        const size_t end = first + kMaxTaskThreads < count ? first + kMaxTaskThreads : count;
        std::vector<std::thread> threads;
        threads.reserve(end - first);
        for (size_t i = first; i < end; ++i) {
            try {
                // The task is passed by reference, which holds because the threads are joined
                // before this function returns.
                threads.emplace_back(RunInPool, std::cref(task), i);
            } catch (const std::system_error&) {
                RunInPool(task, i);
            }
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}

} // namespace lrx
