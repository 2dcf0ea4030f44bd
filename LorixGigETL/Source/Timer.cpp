/*
 * Drives a periodic timer through a non-blocking timerfd. Start, Stop and Restart all set it
 * through Arm, where a period of 0 disarms, and change the running flag and period only after Arm
 * has succeeded. Acknowledge reads the descriptor, so that it stops being readable until the next
 * expiry.
 */
#include "Timer.h"

#include <cstdint>
#include <llk/Runtime.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace llk::gige {

cTimer* cTimer::New(int32_t tag)
{
    auto* t = new cTimer(tag);
    if (!t)
        return nullptr;
    t->fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (t->fd_ < 0) {
        t->Release();
        return nullptr;
    }
    t->Autorelease();
    return t;
}

cTimer::~cTimer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int32_t cTimer::Arm(uint32_t periodMs)
{
    itimerspec setting{};
    // Splits milliseconds into the two fields: 1500 gives 1 s and 500000000 ns. The nanoseconds
    // stay below one second, as timerfd_settime requires.
    setting.it_value.tv_sec = periodMs / 1000;
    setting.it_value.tv_nsec = long(periodMs % 1000) * 1000000L;
    setting.it_interval = setting.it_value;
    if (::timerfd_settime(fd_, 0, &setting, nullptr) != 0)
        return int32_t(llk::LastErrorCode());
    return 0;
}

int32_t cTimer::Start(uint32_t periodMs)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (int32_t r = Arm(periodMs))
        return r;
    period_ = periodMs;
    running_ = true;
    return 0;
}

int32_t cTimer::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Setting the timer also forgets expiries nobody read yet.
    if (int32_t r = Arm(0))
        return r;
    running_ = false;
    period_ = 0;
    return 0;
}

int32_t cTimer::Restart(uint32_t periodMs)
{
    // Start locks mutex_ again below, which is why the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (periodMs == 0)
        periodMs = period_;
    if (int32_t r = Arm(0))
        return r;
    Drain();
    return Start(periodMs);
}

bool cTimer::IsRunning()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return running_;
}

uint32_t cTimer::Period()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return running_ ? period_ : 0;
}

void cTimer::Drain()
{
    // One read takes the count of all expiries so far and resets it; with none pending it returns
    // at once.
    uint64_t expiries;
    (void)!::read(fd_, &expiries, sizeof expiries);
}

void cTimer::Acknowledge()
{
    Drain();
}

} // namespace llk::gige
