#include "llk/ActiveOffloader.h"

#include "CoreThread.h"
#include "PriorityLevels.h"
#include "llk/AutoreleasePool.h"
#include "llk/Thread.h"

#include <deque>
#include <functional>
#include <map>
#include <new>
#include <vector>

namespace llk {

namespace {

class cActivePeon;

struct tJob
{
    tActivity activity;
    pActiveObject* target = nullptr; // retained
    cFunction* function = nullptr;   // retained
    uint8_t priority = 0;
    uint64_t serial = 0;

    bool HasActivity() const { return activity.value != 0 || activity.type != 0; }
};

using tJobTest = std::function<bool(const tJob&)>;

} // namespace

struct tOffloaderCore
{
    tLockedWhistle work; // protects: every field below
    cWhistle* jobFinished = nullptr;
    bool closing = false;
    // The job in hand was left to the process's end (LeaveJobOnThisThread): the worker never ends.
    bool jobLeft = false;
    tPriorityLevels<tJob> queue;
    bool hasCurrent = false;
    // The current job has run and is letting go of its target and function: they may be gone.
    bool currentFinishing = false;
    tJob current;
    uint64_t nextSerial = 1;
    cActiveScheduler* scheduler = nullptr; // retained
    cActiveOffloader::pDelegate* delegate = nullptr;
    cActivePeon* peon = nullptr; // retained by the offloader

    ~tOffloaderCore()
    {
        ReleaseField(scheduler);
        ReleaseField(jobFinished);
        work.Destroy();
    }

    cMutex* Lock() const { return work.mutex; }
    uint32_t Push(pActiveObject* target, cFunction* function, const tActivity& activity, uint8_t priority);
    std::vector<tJob> Remove(const tJobTest& test);
    void WaitWhileCurrent(const tJobTest& test);
    // Posts the completion activity; true when it reached the target.
    bool Complete(const tJob& job);
    void Report(std::vector<tJob>& jobs);
    // Removes and reports the waiting jobs that pass the test; with wait, then waits until no
    // job that passes it is running.
    uint32_t Drop(const tJobTest& test, bool wait);
};

namespace {

void ReleaseJob(tJob& job)
{
    ReleaseField(job.target);
    ReleaseField(job.function);
}

// The core whose job runs on this thread, or null.
thread_local tOffloaderCore* tRunningCore = nullptr;

// The offloader's worker thread.
class cActivePeon : public pCoreThread<tOffloaderCore>
{
public:
    uint32_t RequestStop(uint32_t) override
    {
        cMutexGuard guard(mCore->Lock());
        mCore->closing = true;
        mCore->work.whistle->Notify(true);
        return kOK;
    }
    uint32_t Run() override;
    // The job in hand called exit: it counts as run. Its completion is posted as after a run, and
    // every wait for it ends; it keeps its target and function, since it never lets go of them.
    void Exiting() override
    {
        tJob job;
        {
            cMutexGuard guard(mCore->Lock());
            if (mCore->hasCurrent && !mCore->currentFinishing)
                job = mCore->current;
            mCore->jobFinished->Notify(true);
        }
        if (job.function)
            mCore->Complete(job);
    }
};

uint32_t cActivePeon::Run()
{
    cAutoreleasePool pool;
    cMutex* lock = mCore->Lock();
    lock->Lock();
    for (;;) {
        if (mCore->closing)
            break;
        tJob job;
        if (!PopHighest(mCore->queue, job)) {
            mCore->work.whistle->Wait();
            continue;
        }
        mCore->current = job;
        mCore->hasCurrent = true;
        cActiveOffloader::pDelegate* delegate = mCore->delegate;
        lock->Unlock();

        tRunningCore = mCore.get();
        job.function->Invoke(nullptr);
        tRunningCore = nullptr;
        const bool posted = mCore->Complete(job);
        if (delegate)
            delegate->JobDone(job.function, posted);
        lock->Lock();
        mCore->currentFinishing = true;
        lock->Unlock();
        ReleaseJob(job);

        lock->Lock();
        mCore->hasCurrent = false;
        mCore->currentFinishing = false;
        mCore->current = tJob();
        mCore->jobFinished->Notify(true);
        lock->Unlock();
        pool.Drain();
        lock->Lock();
    }
    lock->Unlock();
    return kOK;
}

} // namespace

uint32_t tOffloaderCore::Push(pActiveObject* target, cFunction* function, const tActivity& activity,
                              uint8_t priority)
{
    if (!function)
        return kNoMemory;
    cMutexGuard guard(Lock());
    if (closing)
        return kClosed;
    tJob job;
    job.activity = activity;
    job.target = target;
    job.function = function;
    job.priority = priority;
    job.serial = nextSerial++;
    try {
        queue[priority].push_back(job);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    Retained(target);
    Retained(function);
    work.whistle->Notify(true);
    return kOK;
}

std::vector<tJob> tOffloaderCore::Remove(const tJobTest& test)
{
    std::vector<tJob> removed;
    RemoveIf(queue, test, removed);
    return removed;
}

void tOffloaderCore::WaitWhileCurrent(const tJobTest& test)
{
    // The worker cannot wait for its own job, nor anyone for a job that called exit.
    if (static_cast<pThread*>(peon) == pThread::Current())
        return;
    // The test may look at a job's function, so it is applied only while the job holds it; a
    // waiter that saw the job running waits on until the job has let go of it.
    uint64_t seen = 0;
    while (hasCurrent && !peon->IsExiting()) {
        if (currentFinishing ? current.serial != seen : !test(current))
            break;
        seen = current.serial;
        jobFinished->Wait();
    }
}

bool tOffloaderCore::Complete(const tJob& job)
{
    if (!job.HasActivity() || !job.target || !scheduler)
        return false;
    return scheduler->Post(job.target, job.activity, job.function, job.priority) == kOK;
}

void tOffloaderCore::Report(std::vector<tJob>& jobs)
{
    for (tJob& job : jobs) {
        const bool posted = Complete(job);
        if (delegate)
            delegate->JobDropped(job.function, posted);
        ReleaseJob(job);
    }
    jobs.clear();
}

uint32_t tOffloaderCore::Drop(const tJobTest& test, bool wait)
{
    std::vector<tJob> removed;
    {
        cMutexGuard guard(Lock());
        if (closing)
            return kClosed;
        removed = Remove(test);
    }
    Report(removed);
    if (wait) {
        cMutexGuard guard(Lock());
        WaitWhileCurrent(test);
    }
    return kOK;
}

void cActiveOffloader::pDelegate::JobDone(cFunction*, bool) {}

void cActiveOffloader::pDelegate::JobDropped(cFunction*, bool) {}

cActiveOffloader* cActiveOffloader::New(cActiveScheduler* scheduler, pDelegate* delegate)
{
    return New(nullptr, scheduler, delegate);
}

cActiveOffloader* cActiveOffloader::New(void* context, cActiveScheduler* scheduler, pDelegate* delegate)
{
    return tFactory::Make<cActiveOffloader>(
        [&](cActiveOffloader* offloader) { return offloader->Setup(context, scheduler, delegate); });
}

uint32_t cActiveOffloader::Setup(void* context, cActiveScheduler* scheduler, pDelegate* delegate)
{
    if (!scheduler)
        return kNoMemory;
    SetContext(context);
    try {
        mCore = std::make_shared<tOffloaderCore>();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (mCore->work.Create() != kOK)
        return kNoMemory;
    mCore->jobFinished = Retained(cWhistle::New(mCore->Lock()));
    if (!mCore->jobFinished)
        return kNoMemory;
    mCore->scheduler = Retained(scheduler);
    mCore->delegate = delegate;
    mCore->peon = cActivePeon::MakeOwned<cActivePeon>(mCore);
    if (!mCore->peon)
        return kNoMemory;
    const uint32_t rc = mCore->peon->Start();
    if (rc == kOK)
        mCore->peon->SetPriority(6);
    return rc;
}

cActiveOffloader::~cActiveOffloader()
{
    if (!mCore)
        return;
    bool left = false;
    if (mCore->Lock()) {
        cMutexGuard guard(mCore->Lock());
        left = mCore->jobLeft;
    }
    if (mCore->peon) {
        // Released by its own job: the worker ends after that job instead of joining itself. A
        // worker whose job was left to the process's end is neither joined nor freed.
        if (static_cast<pThread*>(mCore->peon) == pThread::Current() || left)
            mCore->peon->RequestStop(0);
        else
            mCore->peon->Stop(0);
    }
    std::vector<tJob> dropped;
    if (mCore->Lock()) {
        cMutexGuard guard(mCore->Lock());
        mCore->closing = true;
        dropped = mCore->Remove([](const tJob&) { return true; });
    }
    mCore->Report(dropped);
    if (!left)
        ReleaseField(mCore->peon);
    mCore.reset();
}

uint32_t cActiveOffloader::Post(pActiveObject* target, cFunction* function, uint8_t priority)
{
    return mCore->Push(target, function, tActivity(), priority);
}

uint32_t cActiveOffloader::PostData(pActiveObject* target, cFunction* function, const tActivity& activity,
                                    uint8_t priority)
{
    return mCore->Push(target, function, activity, priority);
}

uint32_t cActiveOffloader::FlushFor(pActiveObject* target, tFilter filter, void* context, bool wait)
{
    return mCore->Drop(
        [target, filter, context](const tJob& job) {
            return job.target == target && (!filter || filter(job.function, context));
        },
        wait);
}

void cActiveOffloader::LeaveJobOnThisThread()
{
    tOffloaderCore* core = tRunningCore;
    if (!core)
        return;
    std::vector<tJob> dropped;
    {
        cMutexGuard guard(core->Lock());
        // The job's references stay with it: whoever waited for it may now let go of its own.
        core->closing = true;
        core->jobLeft = true;
        core->hasCurrent = false;
        core->currentFinishing = false;
        core->current = tJob();
        dropped = core->Remove([](const tJob&) { return true; });
        core->jobFinished->Notify(true);
    }
    // The jobs queued behind it never run: their targets learn it, as from a drop, instead of
    // waiting for them.
    core->Report(dropped);
}

uint32_t cActiveOffloader::DropFor(pActiveObject* target, cFunction* function, bool wait)
{
    return mCore->Drop(
        [target, function](const tJob& job) {
            return job.target == target && (!function || job.function == function);
        },
        wait);
}

} // namespace llk
