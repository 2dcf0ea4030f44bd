// lrx::pActor: the active half of a module. It lives on its producer's scheduler, owns the
// module's feature layer and serves the requests that proxies post, one at a time, on a
// scheduler worker. It keeps the module's invalidation callbacks and polling timers.
//
// Activities: (key, 10, period) ticks; (tag, 11, 0) event data; (0|1|other, 12, 0) request loop,
// message loop or OnWork; (value, 13, 0) objects; (0|other, 14, 0) finished offloaded jobs.
//
// Ownership: subclasses are made by the module code, which calls InitQueues and then
// ScheduleActor; the owner (proxy) is not retained, the aggregate is.
// Threads: PostRequest/PostMessage and the accessors may be called from any thread; everything
// reached from OnActivity runs on one worker at a time. The mutex is never held while
// OnRequest or OnMessage run.
// Codes of PostRequest: 0; 2 no memory; 6 timed out (the request is withdrawn); 11 closed or
// never served; the works' codes otherwise. The request keeps its own result.
#pragma once

#include "FeatureRequests.h"
#include "Features.h"
#include "llk/ActiveObject.h"

#include <cstdint>

namespace llk {
class cData;
class cFunction;
class cMessage;
class cMutex;
class cObjectGrid;
class cObjectMap;
class cObjectQueue;
class cObjectWorks;
class cRequest;
} // namespace llk

namespace lrx {

class cAggregate;
class cGlobal;
class cHelper;
class cProducer;
class pProxy;

// Timer keys from here on are polling ticks.
constexpr uint64_t kPollingKeyBase = 0xF0000000ull;
// Runtime thread value while an invalidation callback / a frame callback runs.
constexpr uintptr_t kInvalidationThreadMarker = 0xF00D0001u;
constexpr uintptr_t kFrameThreadMarker = 0xF00D0002u;
// Any callback marker has these bits.
constexpr uintptr_t kCallbackMarkerBits = 0xF00D0000u;

// True while the calling thread runs an application callback of the library (any camera's frame
// callback, an invalidation callback): such a thread never waits for a callback.
bool OnCallbackThread();
// The calling thread runs the exit-time stop from now on: like a callback thread, it waits for no
// callback (a callback that waits for what the exiting thread holds never returns).
void RunExitStopOnThisThread();
// False on a callback thread and on the thread that runs the exit-time stop.
bool MayWaitForCallbacks();

class pActor : public llk::pActiveObject, public cFeatures::pDelegate
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
    ~pActor() override;

    uint32_t OnActivity(const llk::tActivity* activity, llk::pObject* object) override;
    virtual void Shutdown();
    virtual void* GetModule() { return nullptr; }
    virtual cFeatures* GetFeatures() { return nullptr; }
    virtual void OnEventData(uint64_t tag, const void* bytes, uint64_t length) {}
    virtual void OnTick(uint64_t key, uint64_t period) {}
    virtual void OnWork(uint64_t value) {}
    virtual void OnObject(uint64_t value, llk::pObject* object) {}
    virtual void OnJobDone(uint64_t value, llk::pObject* object) {}
    // True when the request is finished; false defers it until a callback job is done.
    virtual bool OnRequest(llk::cRequest* request);
    // True when handled; false defers the message.
    virtual bool OnMessage(llk::cMessage* message) { return true; }
    void NotifyInvalidated(llk::cString* name, bool tracked) override;

    // 2 when a part cannot be made.
    uint32_t InitQueues(pProxy* owner, cAggregate* aggregate);
    uint32_t PostRequest(llk::cRequest* request, uint32_t timeout, uint8_t priority);
    uint32_t PostRequestAndWait(llk::cRequest* request, uint8_t priority);
    uint32_t PostMessage(llk::cMessage* message, uint8_t priority);
    // True refuses new requests (11); false accepts them again.
    void CloseRequests(bool closed);
    // Empties the deferred requests (finished with 11) and wakes every waiter.
    void ResetQueues();

    uint32_t AddCallback(const char* name, tInvalidationCallback callback, void* context, uint64_t handle);
    uint32_t RemoveCallback(const char* name, tInvalidationCallback callback);

    cAggregate* Aggregate() const { return mAggregate; }
    cHelper* Helper() const;
    cProducer* Producer() const;
    cGlobal* Global() const;
    pProxy* Owner() const { return mOwner; }
    bool NoCallbackPending() const { return mPendingJob == nullptr; }

protected:
    pActor() = default;

private:
    void RequestLoop();
    void MessageLoop();
    void CallbackJobDone(llk::pObject* job);
    void RetryDeferred();
    int32_t ServeFeatureRequest(cFeatures* features, llk::cRequest* request);
    int32_t ServeInvalidation(cFeatures* features, tInvalidationRecord* record);
    int32_t StartPolling(cFeatures* features);
    void StopPolling();
    void PollingTick(uint64_t period);
    // Drops the queued jobs of the function for the feature (null: every callback job).
    void FlushCallbackJobs(tInvalidationCallback callback, const char* name);

    llk::cMutex* mMutex =
        nullptr; // protects: the four flags, mWorks, mDeferred, mMessages, mDeferredMessages
    llk::cObjectGrid* mCallbacks = nullptr;
    llk::cObjectMap* mPolling = nullptr;
    bool mRequestsPosted = false;
    bool mRequestsRunning = false;
    llk::cObjectWorks* mWorks = nullptr;
    llk::cObjectQueue* mDeferred = nullptr;
    bool mMessagesPosted = false;
    bool mMessagesEmpty = false;
    llk::cObjectQueue* mMessages = nullptr;
    llk::cObjectQueue* mDeferredMessages = nullptr;
    cAggregate* mAggregate = nullptr;
    pProxy* mOwner = nullptr;
    llk::pObject* mPendingJob = nullptr;
};

} // namespace lrx
