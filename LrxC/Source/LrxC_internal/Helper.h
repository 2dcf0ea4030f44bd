// lrx::cHelper: the thread machinery one producer's modules run on: an active-object scheduler
// for their actors, a ticker for periodic work and an offloader for function jobs, both made on
// first use, and the producer's event listener. The supervisor's helper has a scheduler only, with
// the default settings.
//
// Ownership: Create answers the helper autoreleased. Threads: any; the helper lock guards only
// the lazy creation of ticker and offloader. RemoveActor and DetachActor wait for the actor's
// current run and job, so an actor must never call them for itself.
#pragma once

#include "GenTL.h"
#include "llk/ActiveOffloader.h"
#include "llk/ActiveScheduler.h"
#include "llk/Object.h"

#include <cstdint>

namespace llk {
class cActiveTicker;
class cData;
class cFunction;
class cMutex;
class cXMLBundle;
} // namespace llk

namespace lrx {

class cEventListener;
class cGlobal;
class cProducer;
class pActor;

constexpr uint32_t kClassHelper = 0x20000002;

// Activity kinds an actor receives through its helper.
constexpr uint64_t kActivityTick = 10;
constexpr uint64_t kActivityRequest = 12;
constexpr uint64_t kActivityObjectRequest = 13;
constexpr uint64_t kActivityOffloadData = 14;

// Tick keys: the kind in the top four bits; 15 marks feature polling.
constexpr uint64_t kInterfaceListPollingKey = 0x1000000000000000ull;
constexpr uint64_t kDeviceListPollingKey = 0x2000000000000000ull;
constexpr bool IsFeaturePollingKey(uint64_t key)
{
    return (key >> 60) == 15;
}

// The scheduler settings of a producer's helper: the defaults {1, 6, 5, 150, 4} overwritten by
// the configuration's Settings/Scheduler values, then ordered min <= max, min at least 1, max at
// most 32, stride within 5..32 and idle timeout within 10..200. The minimum is capped at 32 as
// well, so that min <= max <= 32 always holds.
llk::tSchedulerSettings SchedulerSettingsFrom(llk::cXMLBundle* configuration);
// The concurrency that the supervisor writes: ordered and clamped as above, idle timeout 150.
llk::tSchedulerSettings ClampedConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride);

class cHelper : public llk::pObject, public llk::cActiveOffloader::pDelegate
{
    friend struct llk::tFactory;

public:
    // With a producer the scheduler takes the configuration's settings; none without a context.
    static cHelper* Create(cGlobal* context, cProducer* producer);

    uint32_t Init() override { return 8; }
    ~cHelper() override;
    uint32_t ClassCode() const override { return kClassHelper; }
    const char* ClassName() const override { return "cHelper"; }

    // Event registrations go to the producer's event listener; 4 while the helper has none
    // (the supervisor's). RemoveEvent with no tag removes every event of the actor.
    virtual uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event);
    virtual uint32_t RemoveEvent(llk::pActiveObject* actor, const uint64_t* tag);
    // Hands a delivered event data block back to the listener; nothing without one.
    void ReleaseEventData(llk::cData* block);
    // The listener's threads end for good (cEventListener::EndThreads); nothing without one.
    void EndListenerThreads();

    cProducer* Producer() const { return mProducer; }
    llk::cActiveScheduler* Scheduler() const { return mScheduler; }

    uint32_t ScheduleActor(llk::pActiveObject* actor, uint8_t priority);
    uint32_t RemoveActor(llk::pActiveObject* actor);
    uint32_t DetachActor(llk::pActiveObject* actor);
    uint32_t PostRequest(llk::pActiveObject* actor, uint64_t data, bool refuse, uint8_t priority);
    uint32_t PostObjectRequest(llk::pActiveObject* actor, uint64_t data, llk::pObject* object, uint8_t priority);
    uint32_t StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t data, uint32_t period, bool mode);
    uint32_t CancelTimer(llk::pActiveObject* actor, uint64_t key);
    uint32_t Offload(llk::pActiveObject* actor, llk::cFunction* job, uint8_t priority);
    uint32_t OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* job, uint8_t priority);
    void RunOnOffloader(llk::pActiveObject* actor, llk::cActiveOffloader::tFilter filter, void* context);
    void StopScheduler();
    void GetSchedulerStatistics(llk::tSchedulerStatistics* statistics);
    // Minimum, maximum and stride.
    void GetSchedulerConcurrency(llk::tSchedulerSettings* settings);
    void SetSchedulerConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride);

    // Offloader reports: a job not passed on to an actor goes back to the context's pool.
    void JobDone(llk::cFunction* function, bool posted) override;
    void JobDropped(llk::cFunction* function, bool posted) override;

protected:
    cHelper() = default;

private:
    uint32_t Setup(cGlobal* context, cProducer* producer);
    llk::cActiveTicker* Ticker(bool make);
    llk::cActiveOffloader* Offloader(bool make);
    void Recycle(llk::cFunction* function, bool posted);

    cProducer* mProducer = nullptr;
    cEventListener* mListener = nullptr; // only with a producer
    cGlobal* mContext = nullptr; // not counted: the context outlives every helper
    llk::cMutex* mLock = nullptr; // protects: the creation of mTicker and mOffloader
    llk::cActiveScheduler* mScheduler = nullptr;
    llk::cActiveTicker* mTicker = nullptr;
    llk::cActiveOffloader* mOffloader = nullptr;
};

// Takes a module's actor off its scheduler for good: halts it, runs its shutdown, then removes it
// with its ticks and jobs. A proxy's destructor calls it, never the actor's own worker.
void RetireActor(cHelper* helper, pActor* actor);

} // namespace lrx
