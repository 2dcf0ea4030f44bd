// The active-object scheduler: a pool of runner threads delivering activities to active objects.
#pragma once

#include "llk/ActiveObject.h"

#include <cstdint>
#include <memory>

namespace llk {

struct tSchedulerSettings
{
    uint32_t minimum = 1;   // runners kept alive (0 counts as 1)
    uint32_t maximum = 6;   // busy runners at most
    uint32_t stride = 5;    // activities per turn of one object (0 = drain it)
    uint32_t timeout = 150; // idle milliseconds before a runner above the minimum retires
    uint32_t priority = 4;  // runner priority level 0..6 (root only)
};

struct tSchedulerStatistics
{
    uint32_t peakBusy = 0;
    uint32_t peakIdle = 0;
    uint32_t busy = 0;
    uint32_t idle = 0;
    uint32_t registered = 0;
};

// Called by every runner on its own thread at its start (true) and end (false).
using tSchedulerThreadHook = void (*)(bool starting, void* data);

struct tSchedulerCore;

// Thread-safe: every operation may be called from any thread, Post also from inside OnActivity.
// An object is run by one runner at a time; its activities arrive by priority (255 first) and in
// posting order within a priority; after `stride` activities it yields its runner.
// Codes: 11 not running or halted, 5 not registered, 17 registered twice, 2 out of memory.
// Unregister/Halt with the wait flag called from the object's own OnActivity do not wait.
class cActiveScheduler : public pObject
{
public:
    // New scheduler (autoreleased) or null. No runner starts before the first post.
    static cActiveScheduler* New(const tSchedulerSettings& settings, tSchedulerThreadHook hook,
                                 void* hookData);

    uint32_t Init() override { return kNotSupported; }
    ~cActiveScheduler() override;
    uint32_t ClassCode() const override { return kClassActiveScheduler; }
    const char* ClassName() const override { return "cActiveScheduler"; }

    // The record retains the object.
    uint32_t Register(pActiveObject* object, uint8_t priority);
    // Forgets the object; with wait, returns only after its current run has ended. From then on it
    // receives no activity.
    uint32_t Unregister(pActiveObject* object, bool wait);
    // Keeps the object registered but refuses its posts (11) and delivers nothing more to it.
    uint32_t Halt(pActiveObject* object, bool wait);
    // Unregisters every object in registration order, waiting for running ones.
    void UnregisterAll();
    bool IsRegistered(pActiveObject* object);
    bool IsReady(pActiveObject* object);
    bool IsRunning(pActiveObject* object);

    // Queues an activity (words copied, argument retained until delivered) at priority 0..255.
    uint32_t Post(pActiveObject* object, const tActivity& activity, pObject* argument, uint8_t priority);
    // Whether a matching activity waits (value and type equal; argument equal when given).
    bool HasPendingAt(pActiveObject* object, const tActivity& activity, pObject* argument, uint8_t priority);
    bool HasPending(pActiveObject* object, const tActivity& activity, pObject* argument);
    // Removes every waiting activity that matches as above: 0, or 5.
    uint32_t Cancel(pActiveObject* object, const tActivity& activity, pObject* argument);

    void SetSettings(const tSchedulerSettings& settings);
    void GetSettings(tSchedulerSettings* settings);
    void GetStatistics(tSchedulerStatistics* statistics);
    // Starts count more idle runners.
    uint32_t AddRunners(uint32_t count);
    // Refuses further registrations and posts (11), asks every runner to end and joins them
    // (a runner calling this is left to end on its own).
    void Stop();

private:
    uint32_t Setup(const tSchedulerSettings& settings, tSchedulerThreadHook hook, void* hookData);
    uint32_t Suspend(pActiveObject* object, bool wait, bool unregister);

    std::shared_ptr<tSchedulerCore> mCore;
};

} // namespace llk
