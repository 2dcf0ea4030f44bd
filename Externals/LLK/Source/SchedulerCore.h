// The scheduler's shared state and its runner threads; private to the kit.
#pragma once

#include "CoreThread.h"
#include "PriorityLevels.h"
#include "llk/ActiveScheduler.h"
#include "llk/Thread.h"
#include "llk/Whistle.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace llk {

class cActiveRunner;

// One queued activity; the argument is retained.
struct tMinute
{
    tActivity activity;
    pObject* argument = nullptr;
};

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

    tActiveRecord() = default;
    tActiveRecord(const tActiveRecord&) = delete;
    tActiveRecord& operator=(const tActiveRecord&) = delete;
    ~tActiveRecord()
    {
        for (auto& level : activities)
            for (tMinute& minute : level.second)
                ReleaseField(minute.argument);
        ReleaseField(object);
    }
};

using tRecordPtr = std::shared_ptr<tActiveRecord>;

// Shared by the scheduler and its runners, so that a runner outlives a scheduler destroyed on it.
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

// A runner thread of one scheduler.
class cActiveRunner : public pCoreThread<tSchedulerCore>
{
public:
    uint32_t RequestStop(uint32_t) override
    {
        cMutexGuard guard(mCore->Lock());
        mStop = true;
        return kOK;
    }
    // With the scheduler lock held.
    void SetStopLocked() { mStop = true; }
    uint32_t Run() override;
    // The activity in hand called exit: its run counts as ended, so another runner may take the
    // object, and nobody joins this runner.
    void Exiting() override;

private:
    void RunRecord(const tRecordPtr& record);
    void ReapRetired();

    bool mStop = false;     // guarded by the scheduler lock
    tRecordPtr mCurrent;    // the record in hand; guarded by the scheduler lock
};

} // namespace llk
