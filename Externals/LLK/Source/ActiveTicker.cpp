/*
 * Posts activities to objects through a scheduler at set periods, once or repeatedly. Each tick is
 * an object holding target, activity and argument; it serves as the key in a metronome thread,
 * which calls back when the tick is due. The core, shared by ticker and metronome, indexes ticks
 * by target and activity value for callers, and by address for the callback. Its lock covers both
 * indexes and is held while Add, Remove and Restart change the metronome, so the two stay in step.
 */
#include "llk/ActiveTicker.h"

#include "CoreThread.h"
#include "llk/Metronome.h"

#include <map>
#include <new>
#include <set>
#include <unordered_map>

namespace llk {

namespace {

// One tick of the ticker; the metronome's key object.
class cActiveTick : public pObject
{
public:
    // A tick is usable only with a target, so it is made through Setup and plain initialisation is
    // refused.
    uint32_t Init() override { return kNotSupported; }
    uint32_t Setup(pActiveObject* target, const tActivity& activity, pObject* argument)
    {
        mActivity = activity;
        mTarget = Retained(target);
        mArgument = Retained(argument);
        return kOK;
    }
    ~cActiveTick() override
    {
        ReleaseField(mTarget);
        ReleaseField(mArgument);
    }

    tActivity mActivity;
    pActiveObject* mTarget = nullptr;
    pObject* mArgument = nullptr;
};

} // namespace

struct tTickerCore
{
    cMutex* lock = nullptr; // protects: targets, all
    // Per target, its ticks by key; the ticks are retained by `all`.
    std::unordered_map<pActiveObject*, std::map<uint64_t, cActiveTick*>> targets;
    // Owns one reference to each tick, and tells OnTick whether a key that fires is still wanted.
    std::set<cActiveTick*> all;
    cActiveScheduler* scheduler = nullptr; // retained

    // Takes no lock: it runs when the last holder of the core lets go, so no other thread can be
    // using it.
    ~tTickerCore()
    {
        for (cActiveTick* tick : all)
            tick->Release();
        all.clear();
        ReleaseField(scheduler);
        ReleaseField(lock);
    }
};

// The ticker's metronome: posts each due tick's activity.
class cActiveTickerMetronome : public pCoreThread<tTickerCore, pMetronome>
{
protected:
    void OnTick(pObject* key) override
    {
        cActiveTick* tick = nullptr;
        {
            cMutexGuard guard(mCore->lock);
            // The metronome holds the key while it fires, so a removed tick's address is not
            // another tick's yet.
            auto found = mCore->all.find(static_cast<cActiveTick*>(key));
            if (found == mCore->all.end())
                return;
            // This reference keeps target and argument alive through the post if Remove drops the
            // tick meanwhile. Such a tick may still post once after Remove has returned.
            tick = Retained(*found);
        }
        // Posted outside the ticker's lock. The result is ignored, so a target that is not
        // registered with the scheduler misses the activity but keeps its tick.
        mCore->scheduler->Post(tick->mTarget, tick->mActivity, tick->mArgument, 0);
        tick->Release();
    }
};

cActiveTicker* cActiveTicker::New(cActiveScheduler* scheduler)
{
    return tFactory::Make<cActiveTicker>(
        [scheduler](cActiveTicker* ticker) { return ticker->Setup(scheduler); });
}

uint32_t cActiveTicker::Setup(cActiveScheduler* scheduler)
{
    if (!scheduler)
        return kNoMemory;
    try {
        mCore = std::make_shared<tTickerCore>();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    mCore->lock = Retained(cMutex::New());
    if (!mCore->lock)
        return kNoMemory;
    mCore->scheduler = Retained(scheduler);
    // The metronome gets its own share of the core, which therefore outlives the ticker when the
    // destructor cannot join the thread.
    mMetronome = cActiveTickerMetronome::MakeOwned<cActiveTickerMetronome>(mCore);
    if (!mMetronome)
        return kNoMemory;
    return mMetronome->Start();
}

cActiveTicker::~cActiveTicker()
{
    if (mMetronome) {
        // Destroyed by a tick's own post: the metronome ends after this round instead of joining itself.
        if (static_cast<pThread*>(mMetronome) == pThread::Current())
            mMetronome->RequestStop(0);
        else
            mMetronome->Stop(0);
    }
    ReleaseField(mMetronome);
    mCore.reset();
}

// The activity's value alone is the key within a target: values 5 with type 1 and 5 with type 2
// collide, and the second gets kAlreadyPresent. A tick that does not repeat keeps its key after
// firing, until it is removed.
uint32_t cActiveTicker::Add(pActiveObject* target, const tActivity& activity, pObject* argument,
                            uint32_t period, bool repeat)
{
    if (!target)
        return kNoMemory;
    cMutexGuard guard(mCore->lock);
    // Creates an empty entry for a new target; the end of the method erases it again if no tick
    // was added.
    auto& ticks = mCore->targets[target];
    const bool created = ticks.empty();
    uint32_t rc = kOK;
    if (ticks.count(activity.value)) {
        rc = kAlreadyPresent;
    } else {
        cActiveTick* tick = tFactory::MakeOwned<cActiveTick>(
            [&](cActiveTick* made) { return made->Setup(target, activity, argument); });
        if (!tick) {
            rc = kNoMemory;
        } else {
            try {
                ticks.emplace(activity.value, tick);
                mCore->all.insert(tick);
                // Comes last, with the lock still held: a tick that falls due at once makes OnTick
                // wait until both indexes are settled.
                rc = mMetronome->Add(tick, period, repeat);
            } catch (const std::bad_alloc&) {
                rc = kNoMemory;
            }
            if (rc != kOK) {
                // Undoes whichever steps were done; erasing a missing entry does nothing. The key
                // was free before, so no other tick can be hit.
                ticks.erase(activity.value);
                mCore->all.erase(tick);
                tick->Release();
            }
        }
    }
    if (created && ticks.empty())
        mCore->targets.erase(target);
    return rc;
}

// A null key removes all ticks of the target.
uint32_t cActiveTicker::Remove(pActiveObject* target, const uint64_t* key)
{
    std::vector<cActiveTick*> removed;
    {
        cMutexGuard guard(mCore->lock);
        auto found = mCore->targets.find(target);
        if (found == mCore->targets.end())
            return kNotFound;
        auto& ticks = found->second;
        for (auto entry = ticks.begin(); entry != ticks.end();) {
            if (key && entry->first != *key) {
                ++entry;
                continue;
            }
            mMetronome->Remove(entry->second);
            // The reference that this set owned passes to the local list. An OnTick waiting for
            // the lock then finds the tick gone and posts nothing.
            mCore->all.erase(entry->second);
            removed.push_back(entry->second);
            entry = ticks.erase(entry);
        }
        if (ticks.empty())
            mCore->targets.erase(found);
    }
    // The ticks hold their targets and arguments: let go of them outside the lock.
    for (cActiveTick* tick : removed)
        tick->Release();
    return removed.empty() ? kAlreadyPresent : kOK;
}

// A period of 0 keeps the present one. A new period is set before the restart, so that the
// restarted tick already runs with it.
uint32_t cActiveTicker::Restart(pActiveObject* target, uint64_t key, uint32_t period)
{
    cMutexGuard guard(mCore->lock);
    auto found = mCore->targets.find(target);
    if (found == mCore->targets.end())
        return kNotFound;
    auto tick = found->second.find(key);
    if (tick == found->second.end())
        return kNotFound;
    if (period != 0)
        mMetronome->SetPeriod(tick->second, period);
    return mMetronome->Restart(tick->second);
}

} // namespace llk
