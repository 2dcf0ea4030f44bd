// Active objects for the scheduler, offloader and ticker tests.
#pragma once

#include "Waiting.h"
#include "llk/ActiveScheduler.h"
#include "llk/Semaphore.h"
#include "llk/Thread.h"

#include <atomic>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace llk::test {

// Activity types the recorder understands.
constexpr uint64_t kPlain = 1;
constexpr uint64_t kBlock = 2;  // waits until the gate opens
constexpr uint64_t kRepost = 3; // posts value + 100 to itself
constexpr uint64_t kExit = 4;   // runs the process's exit, as far as the kit can tell: never returns

// Deliveries as (object id, activity value), in delivery order across objects.
class cDeliveryLog
{
public:
    void Add(int id, uint64_t value)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEntries.emplace_back(id, value);
    }
    std::vector<std::pair<int, uint64_t>> Entries()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mEntries;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mEntries.size();
    }

private:
    std::mutex mLock; // protects: mEntries
    std::vector<std::pair<int, uint64_t>> mEntries;
};

class cRecorder : public pActiveObject
{
public:
    static cRecorder* New(int id, cDeliveryLog* log, cSemaphore* gate, cActiveScheduler* scheduler = nullptr)
    {
        return tFactory::Make<cRecorder>([&](cRecorder* recorder) {
            recorder->mId = id;
            recorder->mLog = log;
            recorder->mGate = gate;
            recorder->mScheduler = scheduler;
            return kOK;
        });
    }

    uint32_t OnActivity(const tActivity* activity, pObject* argument) override
    {
        mLastArgument = argument;
        if (activity->type == kBlock) {
            mBlocked = true;
            mGate->Wait(1);
            mBlocked = false;
        }
        if (activity->type == kExit) {
            pThread::ExitsOnThisThread();
            mExiting = true;
            std::promise<void>().get_future().wait();
        }
        if (activity->type == kRepost)
            mScheduler->Post(this, tActivity{activity->value + 100, kPlain, 0}, nullptr, 0);
        mLog->Add(mId, activity->value);
        ++mDelivered;
        return kOK;
    }

    bool Blocked() const { return mBlocked; }
    bool Exiting() const { return mExiting; }
    int Delivered() const { return mDelivered; }
    pObject* LastArgument() const { return mLastArgument; }

private:
    int mId = 0;
    cDeliveryLog* mLog = nullptr;
    cSemaphore* mGate = nullptr;
    cActiveScheduler* mScheduler = nullptr;
    std::atomic<bool> mBlocked{false};
    std::atomic<bool> mExiting{false};
    std::atomic<int> mDelivered{0};
    std::atomic<pObject*> mLastArgument{nullptr};
};

} // namespace llk::test
