// The call gate: counts the calls inside the exported frame and lets
// GCCloseLib refuse new calls while its teardown runs. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace gige {

class CallGate
{
public:
    // 0 with the caller counted in; 11 when closed and timeoutMs is 0;
    // otherwise waits for the gate to open, each wait up to timeoutMs (6 when
    // it passes while still closed).
    int32_t Enter(uint32_t timeoutMs);
    // Counts the caller out; the last one out wakes waiters.
    void Leave();
    // Opening wakes every waiter; closing neither waits for nor removes holders.
    void SetOpen(bool open);
    uint32_t Holders() const;

private:
    mutable std::mutex mutex_; // protects: open_, holders_
    std::condition_variable changed_;
    bool open_ = true;
    uint32_t holders_ = 0;
};

} // namespace gige
