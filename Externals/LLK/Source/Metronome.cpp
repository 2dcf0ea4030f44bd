/*
 * Runs repeating and one-shot ticks on a single thread. Callers change the list of ticks under
 * mLock and wake the loop, which works out its sleep anew. Run sleeps until the soonest tick is
 * due, credits the time slept to the ticks, gathers the due ones with a reference on each key, and
 * calls OnTick with the mutex released. Init has to succeed before anything else, since the other
 * methods use the lock it creates.
 */
#include "llk/Metronome.h"

#include "llk/AutoreleasePool.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace llk {

namespace {

// How early a tick may fire.
constexpr uint32_t kEarlyMilliseconds = 9;

// The monotonic clock keeps a change of the wall-clock time from distorting the measured span.
uint64_t MonotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// A repeating tick of period 0 would fire without ever waiting.
uint32_t UsablePeriod(uint32_t period, bool repeat)
{
    return repeat && period == 0 ? 1 : period;
}

} // namespace

uint32_t pMetronome::Init()
{
    const uint32_t rc = mLock.Create();
    if (rc != kOK)
        return rc;
    return pThread::Init();
}

pMetronome::~pMetronome()
{
    mLock.Destroy();
}

// Call with the lock held; the pointer refers into mTicks and is lost once the list changes.
pMetronome::tTick* pMetronome::Find(pObject* key)
{
    for (tTick& tick : mTicks)
        if (tick.key == key)
            return &tick;
    return nullptr;
}

// The key alone would also match a tick removed and added again since the round was gathered; the
// serial, new for each Add, tells them apart.
bool pMetronome::IsScheduled(const tFiring& firing)
{
    cMutexGuard guard(mLock.mutex);
    const tTick* tick = Find(firing.key);
    return tick && tick->serial == firing.serial;
}

void pMetronome::Wake()
{
    mLock.whistle->Notify(true);
}

uint32_t pMetronome::Add(pObject* key, uint32_t period, bool repeat)
{
    cMutexGuard guard(mLock.mutex);
    if (Find(key))
        return kAlreadyScheduled;
    try {
        mTicks.push_back(tTick{key, mNextSerial++, UsablePeriod(period, repeat), 0, repeat, false, true});
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    Wake();
    return kOK;
}

bool pMetronome::Remove(pObject* key)
{
    cMutexGuard guard(mLock.mutex);
    tTick* tick = Find(key);
    if (!tick)
        return false;
    mTicks.erase(mTicks.begin() + (tick - mTicks.data()));
    Wake();
    return true;
}

uint32_t pMetronome::Restart(pObject* key)
{
    cMutexGuard guard(mLock.mutex);
    tTick* tick = Find(key);
    if (!tick)
        return kNotFound;
    tick->elapsed = 0;
    tick->fired = false;
    // Counts from now: the wait in progress is not credited to it.
    tick->fresh = true;
    // The loop may be sleeping without a limit because every tick had fired.
    Wake();
    return kOK;
}

// Keeps the elapsed time: with 300 ms elapsed, a new period of 200 is due at once. A one-shot that
// has fired stays silent until Restart.
uint32_t pMetronome::SetPeriod(pObject* key, uint32_t period)
{
    cMutexGuard guard(mLock.mutex);
    tTick* tick = Find(key);
    if (!tick)
        return kNotFound;
    tick->period = UsablePeriod(period, tick->repeat);
    Wake();
    return kOK;
}

uint32_t pMetronome::SetPeriodAndRepeat(pObject* key, uint32_t period, bool repeat)
{
    cMutexGuard guard(mLock.mutex);
    tTick* tick = Find(key);
    if (!tick)
        return kNotFound;
    tick->repeat = repeat;
    tick->period = UsablePeriod(period, repeat);
    Wake();
    return kOK;
}

uint32_t pMetronome::RequestStop(uint32_t)
{
    cMutexGuard guard(mLock.mutex);
    mStop = true;
    Wake();
    return kOK;
}

uint32_t pMetronome::OnStart()
{
    return kOK;
}

uint32_t pMetronome::OnStop(uint32_t startResult)
{
    return startResult;
}

// OnStop runs on both ways out. When OnStart refuses, it receives that result and the loop is
// never entered.
uint32_t pMetronome::Run()
{
    cAutoreleasePool pool;
    SetPriority(5);
    const uint32_t started = OnStart();
    if (started != kOK)
        return OnStop(started);

    std::vector<tFiring> due;
    mLock.mutex->Lock();
    // Milliseconds to add to the ticks' elapsed times.
    uint32_t credit = 0;
    while (!mStop) {
        if (mTicks.empty()) {
            mLock.whistle->Wait();
            continue;
        }
        // Stays at the maximum when every tick has fired, which makes the wait below practically
        // unlimited.
        uint32_t soonest = UINT32_MAX;
        for (tTick& tick : mTicks) {
            // A period shortened below the elapsed time is due now, not after a wrap-around.
            if (!tick.fired)
                soonest = std::min(soonest, tick.period > tick.elapsed ? tick.period - tick.elapsed : 0u);
            // Cleared just before the wait, so only a tick added or restarted during the wait is
            // passed over when its time is credited.
            tick.fresh = false;
        }
        if (credit < soonest) {
            // With 300 ms to the soonest tick and 20 already in credit, this waits 280. A wake-up
            // may end the wait early; the part left over is then not credited.
            const uint32_t wait = soonest - credit;
            uint32_t left = wait;
            mLock.whistle->TimedWait(left);
            credit += wait - left;
        } else {
            credit = 0;
        }
        // A stop may be what ended the wait, and no tick should fire after it.
        if (mStop)
            break;

        const uint64_t start = MonotonicMilliseconds();
        for (tTick& tick : mTicks) {
            if (tick.fired || tick.fresh)
                continue;
            tick.elapsed = credit > UINT32_MAX - tick.elapsed ? UINT32_MAX : tick.elapsed + credit;
            // A period of 100 fires from 91 elapsed on, as 91 + 9 reaches 100. The sum is 64 bits
            // wide because elapsed may sit at UINT32_MAX.
            if (tick.elapsed + static_cast<uint64_t>(kEarlyMilliseconds) < tick.period)
                continue;
            if (tick.repeat)
                tick.elapsed = 0;
            else
                tick.fired = true;
            try {
                due.push_back(tFiring{Retained(tick.key), tick.serial});
            } catch (const std::bad_alloc&) {
                // The reference was taken before push_back threw, so nothing else would give it
                // back.
                tick.key->Release();
            }
        }
        if (!due.empty()) {
            // OnTick may call Add, Remove or Restart, and other threads need not wait for a slow
            // callback.
            mLock.mutex->Unlock();
            for (tFiring& firing : due) {
                // An earlier OnTick of this round may have removed it, or removed it and added it anew.
                if (IsScheduled(firing))
                    OnTick(firing.key);
                firing.key->Release();
            }
            due.clear();
            pool.Drain();
            mLock.mutex->Lock();
        }
        const uint64_t spent = MonotonicMilliseconds() - start;
        credit = spent > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(spent);
    }
    mLock.mutex->Unlock();
    return OnStop(kOK);
}

} // namespace llk
