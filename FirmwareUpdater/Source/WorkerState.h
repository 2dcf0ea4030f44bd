// What the enumeration and upload threads share about their runs: the run
// state kept under each thread's mutex, and fractions kept to 0..1.
#pragma once

namespace Updater {

enum RunState
{
    Idle = 0,
    Running = 1,
    AbortRequested = 2
};

inline double ClampFraction(double value)
{
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

} // namespace Updater
