/*
 * Gives objects a way to receive activities on a pool of runner threads, with one runner at a time
 * on an object. A post queues the activity in the object's record and, unless that record is
 * already queued or running, puts the record on the core's ready queue; a runner then pops it and
 * delivers what it holds. Records, runner lists and settings live in one shared core behind one
 * lock. Unregistering or halting takes the record off the ready queue and can wait for a run in
 * progress. References that may be the last to an object are dropped after the lock is released,
 * since an object's destructor may run then.
 */
#include "llk/ActiveScheduler.h"

#include "SchedulerCore.h"

#include <algorithm>
#include <memory>
#include <new>

namespace llk {

namespace {

// A null argument matches whatever argument was posted; value and type must both be equal in
// either case.
bool Matches(const tMinute& minute, const tActivity& activity, pObject* argument)
{
    return minute.activity.value == activity.value && minute.activity.type == activity.type &&
           (!argument || minute.argument == argument);
}

// Moves what an unregistered record retains into `to`, so that the unregistering caller releases
// it: a runner that finished the record's last run may still hold the record for a moment, and the
// object's last reference must not go on that thread.
void TakeOwnedParts(tActiveRecord& from, tActiveRecord& to)
{
    if (from.runner)
        return; // a run still in progress uses its object
    // The record is left without object or activities, so whoever drops it last has nothing more
    // to release.
    std::swap(from.object, to.object);
    from.activities.swap(to.activities);
}

} // namespace

cActiveScheduler* cActiveScheduler::New(const tSchedulerSettings& settings, tSchedulerThreadHook hook,
                                        void* hookData)
{
    return tFactory::Make<cActiveScheduler>(
        [&](cActiveScheduler* scheduler) { return scheduler->Setup(settings, hook, hookData); });
}

// Starts no runner: the first Post does, as one ready object then exceeds zero idle runners. A
// failure part way leaves the core half built, which the destructor allows for.
uint32_t cActiveScheduler::Setup(const tSchedulerSettings& settings, tSchedulerThreadHook hook,
                                 void* hookData)
{
    try {
        mCore = std::make_shared<tSchedulerCore>();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (mCore->work.Create() != kOK)
        return kNoMemory;
    // Built on the core's own mutex, so that WaitForRun gives the lock up while it waits and the
    // runner can take it to finish the run.
    mCore->runFinished = Retained(cWhistle::New(mCore->Lock()));
    if (!mCore->runFinished)
        return kNoMemory;
    mCore->settings = settings;
    // With a minimum of 1 the last runner does not retire on a timeout, because Run retires one
    // when idle plus busy exceed the minimum.
    if (mCore->settings.minimum == 0)
        mCore->settings.minimum = 1;
    mCore->hook = hook;
    mCore->hookData = hookData;
    mCore->running = true;
    return kOK;
}

cActiveScheduler::~cActiveScheduler()
{
    if (!mCore)
        return;
    // Without a lock, Setup failed before there could be runners or records, and there is nothing
    // to stop.
    if (mCore->Lock()) {
        Stop();
        std::unordered_map<pActiveObject*, tRecordPtr> records;
        {
            cMutexGuard guard(mCore->Lock());
            // The map still holds the queued records while the ready queue is cleared, so that
            // clearing destroys no object under the lock.
            records.swap(mCore->records);
            mCore->ready.clear();
            mCore->readyCount = 0;
        }
        // Objects are released here, outside the lock.
    }
    mCore.reset();
}

// Runners finish the activity in hand but start no other; what remains in their records is not
// delivered. The lists are emptied under the lock and the joins come after it, because a runner
// needs the lock to end its run.
void cActiveScheduler::Stop()
{
    std::vector<cActiveRunner*> runners;
    {
        cMutexGuard guard(mCore->Lock());
        mCore->running = false;
        for (auto* list : {&mCore->busy, &mCore->idle, &mCore->retiring}) {
            for (cActiveRunner* runner : *list) {
                runner->SetStopLocked();
                runners.push_back(runner);
            }
            // A busy runner that ends its run now finds itself in no list, so its Move back to
            // idle does nothing and the reference collected here is the one to release.
            list->clear();
        }
        mCore->work.whistle->Notify(true);
    }
    for (cActiveRunner* runner : runners) {
        // A runner stopping its own scheduler ends after its current activity.
        if (static_cast<pThread*>(runner) != pThread::Current())
            runner->Join(0);
        runner->Release();
    }
}

// The record retains the object, so its address, which is the key of the map, cannot pass to
// another object while it is registered. A halted object still has its record and gets
// kAlreadyPresent.
uint32_t cActiveScheduler::Register(pActiveObject* object, uint8_t priority)
{
    if (!object)
        return kNoMemory;
    cMutexGuard guard(mCore->Lock());
    if (!mCore->running)
        return kClosed;
    if (mCore->records.count(object))
        return kAlreadyPresent;
    try {
        auto record = std::make_shared<tActiveRecord>();
        record->object = Retained(object);
        record->priority = priority;
        record->order = mCore->nextOrder++;
        mCore->records.emplace(object, record);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return kOK;
}

// Common part of Unregister and Halt. Halting keeps the record and its undelivered activities, but
// Post then answers kClosed; unregistering forgets the record, so Post answers kNotFound.
uint32_t cActiveScheduler::Suspend(pActiveObject* object, bool wait, bool unregister)
{
    tActiveRecord leftovers; // released after the lock
    cMutexGuard guard(mCore->Lock());
    tRecordPtr record = mCore->Find(object);
    if (!record)
        return kNotFound;
    if (unregister) {
        // Erased before the wait, which gives up the lock: a Register of the same object meanwhile
        // makes a new record, and this one lives on through the local pointer.
        mCore->records.erase(object);
        record->registered = false;
    } else {
        record->halted = true;
    }
    mCore->RemoveReady(record);
    if (record->runner) {
        // The runner tests this between activities, so the run ends after the current one even
        // when more are queued.
        record->stopAfterCurrent = true;
        if (wait)
            mCore->WaitForRun(record);
    }
    // If the run goes on, because wait is false or the call comes from the object's own activity,
    // the parts stay in the record and go when the runner lets go of it.
    if (unregister)
        TakeOwnedParts(*record, leftovers);
    return kOK;
}

uint32_t cActiveScheduler::Unregister(pActiveObject* object, bool wait)
{
    return Suspend(object, wait, true);
}

uint32_t cActiveScheduler::Halt(pActiveObject* object, bool wait)
{
    return Suspend(object, wait, false);
}

// Takes all records out of the map first, then ends them one by one in the order they were
// registered, waiting for each run in progress.
void cActiveScheduler::UnregisterAll()
{
    std::vector<tRecordPtr> records;
    std::unique_ptr<tActiveRecord[]> leftovers; // released after the lock
    cMutexGuard guard(mCore->Lock());
    for (auto& level : mCore->ready)
        for (auto& record : level.second)
            record->ready = false;
    mCore->ready.clear();
    mCore->readyCount = 0;
    for (auto& entry : mCore->records)
        records.push_back(entry.second);
    mCore->records.clear();
    std::sort(records.begin(), records.end(),
              [](const tRecordPtr& a, const tRecordPtr& b) { return a.get()->order < b.get()->order; });
    // If this allocation fails the parts stay in their records, which the vector declared above
    // the guard also releases after the lock.
    leftovers.reset(new (std::nothrow) tActiveRecord[records.size()]);
    for (auto& record : records) {
        // A record requeued by its runner while an earlier one was waited for is discarded by
        // PopReady once this is false.
        record->registered = false;
        if (record->runner) {
            record->stopAfterCurrent = true;
            mCore->WaitForRun(record);
        }
        if (leftovers)
            TakeOwnedParts(*record, leftovers[&record - records.data()]);
    }
}

bool cActiveScheduler::IsRegistered(pActiveObject* object)
{
    cMutexGuard guard(mCore->Lock());
    return mCore->Find(object) != nullptr;
}

// False during a run, even with activities waiting: PopReady clears the flag before the runner
// starts.
bool cActiveScheduler::IsReady(pActiveObject* object)
{
    cMutexGuard guard(mCore->Lock());
    tRecordPtr record = mCore->Find(object);
    return record && record->ready;
}

bool cActiveScheduler::IsRunning(pActiveObject* object)
{
    cMutexGuard guard(mCore->Lock());
    tRecordPtr record = mCore->Find(object);
    return record && record->runner;
}

// The activity's priority places it among the object's own activities; the object's place among
// ready objects comes from the priority given to Register.
uint32_t cActiveScheduler::Post(pActiveObject* object, const tActivity& activity, pObject* argument,
                                uint8_t priority)
{
    cMutexGuard guard(mCore->Lock());
    if (!mCore->running)
        return kClosed;
    tRecordPtr record = mCore->Find(object);
    if (!record)
        return kNotFound;
    if (record->halted)
        return kClosed;
    try {
        tMinute minute;
        minute.activity = activity;
        minute.argument = argument;
        record->activities[priority].push_back(minute);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    Retained(argument);
    // A current runner takes the new activity in its loop or requeues the record after it. It
    // finds the queue empty and clears the runner field without giving up the lock between, so no
    // post is lost there.
    if (record->runner || record->ready)
        return kOK;
    if (!mCore->PushReady(record)) {
        tMinute minute;
        // The lock was held throughout, so the activity just added is still the last of its level.
        // An emptied level goes too, since RunRecord takes a non-empty map to mean that work is
        // left.
        auto& level = record->activities[priority];
        minute = level.back();
        level.pop_back();
        if (level.empty())
            record->activities.erase(priority);
        ReleaseField(minute.argument);
        return kNoMemory;
    }
    // With one idle runner and two ready objects, 2 > 1 starts another runner if the maximum
    // allows it.
    mCore->AddRunnerIfNeeded();
    mCore->work.whistle->Notify(false);
    return kOK;
}

bool cActiveScheduler::HasPendingAt(pActiveObject* object, const tActivity& activity, pObject* argument,
                                    uint8_t priority)
{
    cMutexGuard guard(mCore->Lock());
    tRecordPtr record = mCore->Find(object);
    if (!record)
        return false;
    auto level = record->activities.find(priority);
    if (level == record->activities.end())
        return false;
    for (const tMinute& minute : level->second)
        if (Matches(minute, activity, argument))
            return true;
    return false;
}

bool cActiveScheduler::HasPending(pActiveObject* object, const tActivity& activity, pObject* argument)
{
    cMutexGuard guard(mCore->Lock());
    tRecordPtr record = mCore->Find(object);
    if (!record)
        return false;
    for (const auto& level : record->activities)
        for (const tMinute& minute : level.second)
            if (Matches(minute, activity, argument))
                return true;
    return false;
}

// An activity already handed to the object is out of the queue and is not affected. The record may
// stay ready with nothing left to deliver; its runner then finds it drained. Finding no match is
// still kOK.
uint32_t cActiveScheduler::Cancel(pActiveObject* object, const tActivity& activity, pObject* argument)
{
    std::vector<tMinute> dropped;
    {
        cMutexGuard guard(mCore->Lock());
        tRecordPtr record = mCore->Find(object);
        if (!record)
            return kNotFound;
        RemoveIf(
            record->activities, [&](const tMinute& minute) { return Matches(minute, activity, argument); },
            dropped);
    }
    for (tMinute& minute : dropped)
        ReleaseField(minute.argument);
    return kOK;
}

// Running threads are not restarted: a runner reads the stride at its next run and the timeout at
// its next wait, and applies the priority after that wait. A lower maximum ends no runner by
// itself.
void cActiveScheduler::SetSettings(const tSchedulerSettings& settings)
{
    cMutexGuard guard(mCore->Lock());
    mCore->settings = settings;
    if (mCore->settings.minimum == 0)
        mCore->settings.minimum = 1;
}

void cActiveScheduler::GetSettings(tSchedulerSettings* settings)
{
    cMutexGuard guard(mCore->Lock());
    if (settings)
        *settings = mCore->settings;
}

void cActiveScheduler::GetStatistics(tSchedulerStatistics* statistics)
{
    cMutexGuard guard(mCore->Lock());
    if (!statistics)
        return;
    // Runners that are retiring count as neither busy nor idle, while halted objects still count
    // as registered.
    statistics->peakBusy = mCore->peakBusy;
    statistics->peakIdle = mCore->peakIdle;
    statistics->busy = static_cast<uint32_t>(mCore->busy.size());
    statistics->idle = static_cast<uint32_t>(mCore->idle.size());
    statistics->registered = static_cast<uint32_t>(mCore->records.size());
}

// The maximum is not applied here, and runners started before a failure stay. Surplus ones retire
// on idle timeouts: with a minimum of 1, three idle runners shrink to one.
uint32_t cActiveScheduler::AddRunners(uint32_t count)
{
    cMutexGuard guard(mCore->Lock());
    if (!mCore->running)
        return kClosed;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rc = mCore->StartRunner();
        if (rc != kOK)
            return rc;
    }
    return kOK;
}

} // namespace llk
