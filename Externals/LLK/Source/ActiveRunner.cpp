#include "SchedulerCore.h"
#include "llk/AutoreleasePool.h"

#include <algorithm>
#include <new>

namespace llk {

namespace {

// Moves a runner (and the list's reference) between lists; false when it is not in `from`.
bool Move(std::vector<cActiveRunner*>& from, std::vector<cActiveRunner*>& to, cActiveRunner* runner)
{
    auto found = std::find(from.begin(), from.end(), runner);
    if (found == from.end())
        return false;
    to.push_back(runner); // StartRunner reserved room for every runner in every list
    from.erase(found);
    return true;
}

} // namespace

tRecordPtr tSchedulerCore::PopReady()
{
    tRecordPtr record;
    while (PopHighest(ready, record)) {
        record->ready = false;
        --readyCount;
        if (record->registered && !record->halted)
            return record;
    }
    return nullptr;
}

bool tSchedulerCore::PushReady(const tRecordPtr& record)
{
    try {
        ready[record->priority].push_back(record);
    } catch (const std::bad_alloc&) {
        return false;
    }
    record->ready = true;
    ++readyCount;
    return true;
}

void tSchedulerCore::RemoveReady(const tRecordPtr& record)
{
    if (!record->ready)
        return;
    auto level = ready.find(record->priority);
    if (level != ready.end()) {
        auto& queue = level->second;
        queue.erase(std::remove(queue.begin(), queue.end(), record), queue.end());
        if (queue.empty())
            ready.erase(level);
    }
    record->ready = false;
    --readyCount;
}

uint32_t tSchedulerCore::StartRunner()
{
    try {
        const size_t room = idle.size() + busy.size() + retiring.size() + 1;
        idle.reserve(room);
        busy.reserve(room);
        retiring.reserve(room);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Posting threads need not have a pool of their own for the runner's parts.
    cAutoreleasePool pool;
    cActiveRunner* runner = cActiveRunner::MakeOwned<cActiveRunner>(shared_from_this());
    if (!runner)
        return kNoMemory;
    idle.push_back(runner);
    const uint32_t rc = runner->Start();
    if (rc != kOK) {
        idle.pop_back();
        runner->Release();
        return rc;
    }
    NoteIdle();
    return kOK;
}

void tSchedulerCore::AddRunnerIfNeeded()
{
    // Every ready object beyond the idle runners gets a runner of its own, up to the maximum:
    // a burst of posts must not leave objects waiting behind one busy runner.
    if (readyCount <= idle.size() || idle.size() + busy.size() >= settings.maximum)
        return;
    StartRunner();
}

void tSchedulerCore::WaitForRun(const tRecordPtr& record)
{
    // From the object's own activity the run would wait for itself.
    if (record->runner && static_cast<pThread*>(record->runner) == pThread::Current())
        return;
    while (record->runner) {
        uint32_t remaining = 100;
        runFinished->TimedWait(remaining);
    }
}

uint32_t cActiveRunner::Run()
{
    cAutoreleasePool pool;
    cMutex* lock = mCore->Lock();
    lock->Lock();
    const uint32_t level = mCore->settings.priority;
    tSchedulerThreadHook hook = mCore->hook;
    void* hookData = mCore->hookData;
    lock->Unlock();
    SetPriority(level);
    if (hook)
        hook(true, hookData);

    lock->Lock();
    while (!mStop) {
        tRecordPtr record = mCore->PopReady();
        if (!record) {
            uint32_t remaining = mCore->settings.timeout;
            const uint32_t rc = mCore->work.whistle->TimedWait(remaining);
            if (rc == kTimedOut && !mStop && mCore->ready.empty() &&
                mCore->idle.size() + mCore->busy.size() > mCore->settings.minimum) {
                Move(mCore->idle, mCore->retiring, this);
                mStop = true;
            }
            const uint32_t wanted = mCore->settings.priority;
            lock->Unlock();
            SetPriority(wanted);
            lock->Lock();
        } else {
            RunRecord(record);
        }
        if (!mStop)
            ReapRetired();
        lock->Unlock();
        // The record may hold the last reference to its object: let go of it outside the lock.
        record.reset();
        pool.Drain();
        lock->Lock();
        if (mStop) {
            break;
        }
    }
    lock->Unlock();
    if (hook)
        hook(false, hookData);
    return kOK;
}

void cActiveRunner::RunRecord(const tRecordPtr& record)
{
    Move(mCore->idle, mCore->busy, this);
    mCore->NoteBusy();
    mCore->AddRunnerIfNeeded();
    record->runner = this;
    mCurrent = record;
    cMutex* lock = mCore->Lock();
    const uint32_t stride = mCore->settings.stride;
    uint32_t count = 0;
    bool drained = false;
    while (!mStop && !record->stopAfterCurrent) {
        tMinute minute;
        if (!PopHighest(record->activities, minute)) {
            drained = true;
            break;
        }
        lock->Unlock();
        record->object->OnActivity(&minute.activity, minute.argument);
        ReleaseField(minute.argument);
        lock->Lock();
        if (stride != 0 && ++count >= stride)
            break;
    }
    // An unregistered or halted object is never queued again.
    if (!drained && record->registered && !record->halted && !record->activities.empty()) {
        if (mCore->PushReady(record)) {
            if (mStop)
                mCore->work.whistle->Notify(false);
        }
    }
    mCurrent.reset();
    record->runner = nullptr;
    record->stopAfterCurrent = false;
    mCore->runFinished->Notify(true);
    if (Move(mCore->busy, mCore->idle, this))
        mCore->NoteIdle();
}

void cActiveRunner::Exiting()
{
    cMutexGuard guard(mCore->Lock());
    mStop = true;
    // Out of every list, so that no stop joins it; the list's reference stays with the thread,
    // which runs on this object until the process ends.
    for (auto* list : {&mCore->idle, &mCore->busy, &mCore->retiring})
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
    const tRecordPtr record = std::move(mCurrent);
    if (record && record->runner == this) {
        // The object stays alive: this thread never leaves its activity.
        Retained(record->object);
        record->runner = nullptr;
        record->stopAfterCurrent = false;
        // The activities posted meanwhile go to another runner.
        if (mCore->running && record->registered && !record->halted && !record->activities.empty() &&
            !record->ready)
            mCore->PushReady(record);
        // Waits for this run (an unregistration, a halt) end here.
        mCore->runFinished->Notify(true);
    }
    // This runner's place is free: the objects that wait for a runner, this one's or others', get
    // one.
    if (mCore->running && mCore->readyCount != 0) {
        mCore->AddRunnerIfNeeded();
        mCore->work.whistle->Notify(false);
    }
}

void cActiveRunner::ReapRetired()
{
    cMutex* lock = mCore->Lock();
    while (!mCore->retiring.empty()) {
        cActiveRunner* retired = mCore->retiring.front();
        mCore->retiring.erase(mCore->retiring.begin());
        retired->SetStopLocked();
        lock->Unlock();
        retired->Join(0);
        retired->Release();
        lock->Lock();
    }
}

} // namespace llk
