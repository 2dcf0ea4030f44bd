/*
 * Measures elapsed time as the difference between two Seconds() readings; Elapsed keeps moving the
 * end reading forward until Stop freezes it.
 */
#include "llk/Stopwatch.h"

#include "llk/Runtime.h"

namespace llk {

void Stopwatch::Restart()
{
    start = Seconds();
    stopped = false;
}

void Stopwatch::Start()
{
    Restart();
    running = true;
}

void Stopwatch::Stop()
{
    stop = Seconds();
    stopped = true;
    running = false;
}

double Stopwatch::Elapsed()
{
    if (!stopped)
        stop = Seconds();
    return stop - start;
}

void Stopwatch::Reset()
{
    *this = Stopwatch();
}

} // namespace llk
