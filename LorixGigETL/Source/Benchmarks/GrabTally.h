// What the bench grabs count: the process's CPU time and the order of the
// block ids they are handed.
#pragma once

#include <cstdint>
#include <sys/resource.h>

namespace gige::bench {

// User and system time of the whole process, in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames handed out of block-id order, and ids between the first and the
// newest that never came.
struct tBlockIdOrder
{
    uint64_t newest = 0, outOfOrder = 0, skipped = 0;

    void Add(uint64_t id)
    {
        if (newest != 0 && id <= newest)
            ++outOfOrder;
        else if (newest != 0)
            skipped += id - newest - 1;
        if (id > newest)
            newest = id;
    }
};

} // namespace gige::bench
