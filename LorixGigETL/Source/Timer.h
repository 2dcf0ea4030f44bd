// A periodic timer an agent waits on: its descriptor becomes readable at each
// expiry of the period. Runs on the monotonic clock, so changes of the
// wall-clock time neither delay nor hasten it; stopping it discards expiries
// not yet acknowledged.
//
// Used by its owner thread (the agent, or the thread that owns it while the
// agent is stopped); the lock makes the other calls safe from any thread.
#pragma once

#include "Signaler.h"

#include <mutex>

namespace llk::gige {

class cTimer : public pSignaler
{
public:
    uint32_t ClassCode() const override { return 32; }
    const char* ClassName() const override { return "cTimer"; }

    // Autoreleased, stopped; null when the timer cannot be made.
    static cTimer* New(int32_t tag = 0);

    // Arms with first expiry and interval periodMs: 0, or the kit code of a
    // failed arming (running flag and period then unchanged).
    int32_t Start(uint32_t periodMs);
    // Disarms: 0 or the kit code of a failure.
    int32_t Stop();
    // Disarms, discards a pending expiry and starts again; 0 keeps the period.
    int32_t Restart(uint32_t periodMs);
    bool IsRunning();
    // The period while running, else 0.
    uint32_t Period();

    int Descriptor() const override { return fd_; }
    void Acknowledge() override;

    uint32_t Init() override { return llk::kNotSupported; }
    ~cTimer() override;

protected:
    explicit cTimer(int32_t tag) : pSignaler(tag, kSignalerTimer) {}

private:
    int32_t Arm(uint32_t periodMs);
    void Drain();
    std::recursive_mutex mutex_; // protects: running_, period_ and the timer's setting
    int fd_ = -1;
    bool running_ = false;
    uint32_t period_ = 0;
};

} // namespace llk::gige
