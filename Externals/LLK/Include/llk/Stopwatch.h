// Measures elapsed seconds on the runtime's clock.
#pragma once

namespace llk {

// A plain record; not thread-safe.
struct Stopwatch
{
    bool running = false;
    bool stopped = false;
    double start = 0.0;
    double stop = 0.0;

    // Start time now, stopped flag cleared.
    void Restart();
    // As Restart, and marks the watch running.
    void Start();
    void Stop();
    // Seconds from start to stop when stopped, else to now.
    double Elapsed();
    void Reset();
};

} // namespace llk
