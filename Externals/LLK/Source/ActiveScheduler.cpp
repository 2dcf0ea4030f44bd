#include "llk/ActiveScheduler.h"

#include "PriorityLevels.h"
#include "llk/AutoreleasePool.h"
#include "llk/Thread.h"
#include "llk/Whistle.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

namespace llk {

namespace {

class cActiveRunner;

// One queued activity; the argument is retained.
struct tMinute
{
    tActivity activity;
    pObject* argument = nullptr;
};

bool Matches(const tMinute& minute, const tActivity& activity, pObject* argument)
{
    return minute.activity.value == activity.value && minute.activity.type == activity.type &&
           (!argument || minute.argument == argument);
}

// One registered object. Everything but `object` is guarded by the scheduler lock.
struct tActiveRecord
{
    pActiveObject* object = nullptr; // retained
    uint8_t priority = 0;
    uint64_t order = 0;
    bool registered = true;
    bool halted = false;
    bool stopAfterCurrent = false;
    bool ready = false;
    cActiveRunner* runner = nullptr;
    tPriorityLevels<tMinute> activities;

    ~tActiveRecord()
    {
        for (auto& level : activities)
            for (tMinute& minute : level.second)
                ReleaseField(minute.argument);
        ReleaseField(object);
    }
};

using tRecordPtr = std::shared_ptr<tActiveRecord>;

} // namespace

struct tSchedulerCore : std::enable_shared_from_this<tSchedulerCore>
{
    tLockedWhistle work; // protects: every field below
    cWhistle* runFinished = nullptr;
    bool running = false;
    tSchedulerSettings settings;
    uint32_t peakBusy = 0;
    uint32_t peakIdle = 0;
    uint64_t nextOrder = 0;
    std::unordered_map<pActiveObject*, tRecordPtr> records;
    tPriorityLevels<tRecordPtr> ready;
    size_t readyCount = 0;
    // Runners, each retained by the one list it is in.
    std::vector<cActiveRunner*> idle;
    std::vector<cActiveRunner*> busy;
    std::vector<cActiveRunner*> retiring;
    tSchedulerThreadHook hook = nullptr;
    void* hookData = nullptr;

    ~tSchedulerCore()
    {
        ReleaseField(runFinished);
        work.Destroy();
    }

    cMutex* Lock() const { return work.mutex; }
    tRecordPtr Find(pActiveObject* object) const
    {
        auto found = records.find(object);
        return found == records.end() ? nullptr : found->second;
    }
    tRecordPtr PopReady();
    bool PushReady(const tRecordPtr& record);
    void RemoveReady(const tRecordPtr& record);
    uint32_t StartRunner();
    void AddRunnerIfNeeded();
    void WaitForRun(const tRecordPtr& record);
    void NoteIdle() { peakIdle = std::max(peakIdle, static_cast<uint32_t>(idle.size())); }
    void NoteBusy() { peakBusy = std::max(peakBusy, static_cast<uint32_t>(busy.size())); }
};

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

// A runner thread of one scheduler.
class cActiveRunner : public pThread
{
public:
    uint32_t Init() override { return kNotSupported; }
    uint32_t Setup(const std::shared_ptr<tSchedulerCore>& core)
    {
        mCore = core;
        return pThread::Init();
    }
    uint32_t RequestStop(uint32_t) override
    {
        cMutexGuard guard(mCore->Lock());
        mStop = true;
        return kOK;
    }
    // With the scheduler lock held.
    void SetStopLocked() { mStop = true; }
    uint32_t Run() override;

private:
    void RunRecord(const tRecordPtr& record);
    void ReapRetired();

    std::shared_ptr<tSchedulerCore> mCore;
    bool mStop = false; // guarded by the scheduler lock
};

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
    std::shared_ptr<tSchedulerCore> self = shared_from_this();
    // Posting threads need not have a pool of their own for the runner's parts.
    cAutoreleasePool pool;
    cActiveRunner* runner =
        tFactory::MakeOwned<cActiveRunner>([&self](cActiveRunner* made) { return made->Setup(self); });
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
    record->runner = nullptr;
    record->stopAfterCurrent = false;
    mCore->runFinished->Notify(true);
    if (Move(mCore->busy, mCore->idle, this))
        mCore->NoteIdle();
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

cActiveScheduler* cActiveScheduler::New(const tSchedulerSettings& settings, tSchedulerThreadHook hook,
                                        void* hookData)
{
    return tFactory::Make<cActiveScheduler>(
        [&](cActiveScheduler* scheduler) { return scheduler->Setup(settings, hook, hookData); });
}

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
    mCore->runFinished = Retained(cWhistle::New(mCore->Lock()));
    if (!mCore->runFinished)
        return kNoMemory;
    mCore->settings = settings;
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
    if (mCore->Lock()) {
        Stop();
        std::unordered_map<pActiveObject*, tRecordPtr> records;
        {
            cMutexGuard guard(mCore->Lock());
            records.swap(mCore->records);
            mCore->ready.clear();
            mCore->readyCount = 0;
        }
        // Objects are released here, outside the lock.
    }
    mCore.reset();
}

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

uint32_t cActiveScheduler::Suspend(pActiveObject* object, bool wait, bool unregister)
{
    tRecordPtr record;
    cMutexGuard guard(mCore->Lock());
    record = mCore->Find(object);
    if (!record)
        return kNotFound;
    if (unregister) {
        mCore->records.erase(object);
        record->registered = false;
    } else {
        record->halted = true;
    }
    mCore->RemoveReady(record);
    if (record->runner) {
        record->stopAfterCurrent = true;
        if (wait)
            mCore->WaitForRun(record);
    }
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

void cActiveScheduler::UnregisterAll()
{
    std::vector<tRecordPtr> records;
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
    for (auto& record : records) {
        record->registered = false;
        if (record->runner) {
            record->stopAfterCurrent = true;
            mCore->WaitForRun(record);
        }
    }
}

bool cActiveScheduler::IsRegistered(pActiveObject* object)
{
    cMutexGuard guard(mCore->Lock());
    return mCore->Find(object) != nullptr;
}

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
    if (record->runner || record->ready)
        return kOK;
    if (!mCore->PushReady(record)) {
        tMinute minute;
        auto& level = record->activities[priority];
        minute = level.back();
        level.pop_back();
        if (level.empty())
            record->activities.erase(priority);
        ReleaseField(minute.argument);
        return kNoMemory;
    }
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
    statistics->peakBusy = mCore->peakBusy;
    statistics->peakIdle = mCore->peakIdle;
    statistics->busy = static_cast<uint32_t>(mCore->busy.size());
    statistics->idle = static_cast<uint32_t>(mCore->idle.size());
    statistics->registered = static_cast<uint32_t>(mCore->records.size());
}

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
