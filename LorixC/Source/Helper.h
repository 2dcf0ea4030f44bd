// lrx::cHelper: what runs one producer's modules: an active-object scheduler with its runner
// threads, the producer's event listener (lrx::pListener), and, made on first use, a ticker
// for periodic activities and an offloader for jobs run off the scheduler. The supervisor's
// helper has no producer and no listener.
//
// Activities posted to actors: (key, 10, value) ticks, (tag, 11, 0) event data, (value, 12, 0)
// work, (value, 13, 0) with an object, (data, 14, 0) finished offloaded jobs.
//
// Ownership: Create returns an autoreleased helper or null. The helper retains producer,
// listener, scheduler, ticker and offloader; releasing it unregisters every actor first.
// Threads: every operation may be called from any thread (callers, runners, listener and
// offloader threads); the helper's mutex only covers the lazy creation of ticker and
// offloader. Codes: 0; 2 out of memory; 4 no listener or no ticker; 5 actor not registered;
// 8 refused; and the scheduler's, listener's, ticker's and offloader's own codes.
#pragma once

#include "ClassCodes.h"
#include "llk/ActiveOffloader.h"
#include "llk/ActiveScheduler.h"
#include "llk/ActiveTicker.h"

#include <atomic>
#include <cstdint>

namespace llk {
class cData;
class cMutex;
class cXMLBundle;
} // namespace llk

namespace lrx {

class cGlobal;
class cProducer;
class pListener;

constexpr uint64_t kActivityTick = 10;
constexpr uint64_t kActivityWork = 12;
constexpr uint64_t kActivityObject = 13;
constexpr uint64_t kActivityJobDone = 14;

// Offloader delegate: gives finished and dropped jobs' functions back to the library's
// "cFunction" pool unless the job's completion activity still carries the function.
class cHelperDelegate : public llk::pObject, public llk::cActiveOffloader::pDelegate
{
    friend struct llk::tFactory;

public:
    // Null when there is no library context.
    static cHelperDelegate* New(cGlobal* global);
    uint32_t Init() override { return llk::kNotSupported; }
    uint32_t Init(cGlobal* global);
    void JobDone(llk::cFunction* function, bool keep) override;
    void JobDropped(llk::cFunction* function, bool keep) override;

private:
    cHelperDelegate() = default;
    void Recycle(llk::cFunction* function, bool keep);
    cGlobal* mGlobal = nullptr;
};

class cHelper : public llk::pObject
{
    friend struct llk::tFactory;

public:
    static constexpr uint32_t kMaximumConcurrency = 32;
    static constexpr uint32_t kMaximumStride = 32;
    static constexpr uint32_t kMaximumTimeout = 200;

    // With a producer: settings from the configuration and a listener (the union listener when
    // the producer offers unions and "Settings/Producer/Union" is not false). Without one:
    // default settings and no listener.
    static cHelper* Create(cProducer* producer);

    uint32_t Init() override { return llk::kNotSupported; }
    ~cHelper() override;
    uint32_t ClassCode() const override { return kClassHelper; }
    const char* ClassName() const override { return "cHelper"; }

    // The library configuration's scheduler settings, clamped.
    static void ReadSchedulerSettings(llk::tSchedulerSettings* settings);
    // The same from a given bundle (null: defaults).
    static void ReadSchedulerSettings(llk::cXMLBundle* configuration, llk::tSchedulerSettings* settings);
    // Whether a producer that offers unions gets the union listener ("Settings/Producer/Union").
    static bool UnionListenerWanted(llk::cXMLBundle* configuration);

    uint32_t ScheduleActor(llk::pActiveObject* actor, uint8_t priority);
    uint32_t HaltActor(llk::pActiveObject* actor);
    uint32_t RemoveActor(llk::pActiveObject* actor);

    uint32_t PostRequest(llk::pActiveObject* actor, uint64_t value, bool refuse, uint8_t priority);
    uint32_t PostObjectRequest(llk::pActiveObject* actor, uint64_t value, llk::pObject* object,
                               uint8_t priority);

    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event);
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag);
    void ReturnEventData(llk::cData* block);

    uint32_t Offload(llk::pActiveObject* actor, llk::cFunction* function, uint8_t priority);
    uint32_t OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* function,
                             uint8_t priority);
    void FlushOffloaded(llk::pActiveObject* actor, llk::cActiveOffloader::tFilter predicate, void* context);
    void FlushOffloadedFunction(llk::pActiveObject* actor, llk::cFunction* function);

    uint32_t StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t value, uint32_t period,
                        bool repeat);
    uint32_t RestartTimer(llk::pActiveObject* actor, uint64_t key, uint32_t period);
    uint32_t CancelTimer(llk::pActiveObject* actor, uint64_t key);

    // Clamped as the configuration's values are (ClampSchedulerConcurrency).
    void SetSchedulerConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride);
    // Orders the two limits, keeps them within 1..kMaximumConcurrency and the stride within
    // 5..kMaximumStride.
    static void ClampSchedulerConcurrency(uint32_t* minimum, uint32_t* maximum, uint32_t* stride);
    void GetSchedulerConcurrency(uint32_t* minimum, uint32_t* maximum, uint32_t* stride);
    void GetSchedulerStatistics(llk::tSchedulerStatistics* statistics);

    cProducer* Producer() const { return mProducer; }
    pListener* Listener() const { return mListener; }
    llk::cActiveScheduler* Scheduler() const { return mScheduler; }

private:
    cHelper() = default;
    uint32_t SetUp(cProducer* producer);
    // The object in the field, made under the mutex on first use when `make` is set.
    template <typename T, typename Make> T* Lazy(std::atomic<T*>& field, bool make, Make create);
    llk::cActiveTicker* Ticker(bool make);
    llk::cActiveOffloader* Offloader(bool make);

    cProducer* mProducer = nullptr;
    pListener* mListener = nullptr;
    cHelperDelegate* mDelegate = nullptr;
    llk::cMutex* mMutex = nullptr; // protects: the creation of mTicker and mOffloader
    llk::cActiveScheduler* mScheduler = nullptr;
    std::atomic<llk::cActiveTicker*> mTicker{nullptr};
    std::atomic<llk::cActiveOffloader*> mOffloader{nullptr};
};

} // namespace lrx
