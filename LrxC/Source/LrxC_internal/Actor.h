// lrx::pActor: the active object that serves one module. Proxies queue requests on it from any
// thread; the producer's scheduler runs it on one worker at a time, so every GenTL call and
// feature access of the module is serialised. Besides requests it receives messages, ticks, event
// data from the listener threads and the completion of offloaded callback jobs.
//
// Threads: PostRequest, PostMessage, NoBlockingRun, CloseRequests and the accessors from any
// thread; OnActivity and everything it calls on the actor's worker only. FlushRequests from the
// actor's worker or once the actor is halted (it finishes requests a worker may be deferring).
// Codes: the kit's (0, 2 no memory, 6 timed out, 11 closed, 12 not ready or unknown request).
#pragma once

#include "ActorHost.h"
#include "LrxC.h"

#include <cstdint>
#include <vector>

namespace llk {
class cFunction;
class cMessage;
class cMutex;
class cObjectMap;
class cObjectQueue;
class cObjectWorks;
class cRequest;
class cString;
} // namespace llk

namespace lrx {

class GenTLEventRegistration;
class pProxy;
class IFeatures;
struct ActorFeatureData;
namespace FeaturePersistence {
struct SaveRequestContext;
struct LoadRequestContext;
} // namespace FeaturePersistence
struct FeatureDataResult;

// Activity kinds an actor is posted.
constexpr uint64_t kTickActivity = 10;
constexpr uint64_t kEventDataActivity = 11;
constexpr uint64_t kQueueActivity = 12;    // value 0 requests, 1 messages, others OnWake
constexpr uint64_t kObjectActivity = 13;
constexpr uint64_t kFunctionActivity = 14; // value 0: an offloaded callback job ended
// Value of a function activity: the callback run is left to the process's exit.
constexpr uint64_t kRunLeftAtExitValue = UINT64_MAX;

// The operations proxies reach only through generic requests (request id 16).
class pActorProxyInterface
{
public:
    virtual ~pActorProxyInterface() = default;
    virtual int32_t RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback,
                                                 void* context) = 0;
    virtual int32_t UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback) = 0;
};

class pActor : public llk::pActiveObject, public pActorProxyInterface
{
public:
    // Actors are made by their module's factory, never by the generic constructor.
    uint32_t Init() override { return llk::kNotSupported; }
    ~pActor() override;

    uint32_t OnActivity(const llk::tActivity* activity, llk::pObject* argument) override;

    // Makes the actor's queues: 0, 17 when made already, 2 when a part cannot be made.
    uint32_t InitQueues(pProxy* owner, pActorHost* host);
    // 12 without a module handle, else InitQueues; on success keeps identifier (retained) and handle.
    uint32_t Init(pProxy* owner, pActorHost* host, llk::cString* identifier, void* moduleHandle);

    // Called on the sending thread: queues the request (result preset to 11), wakes the actor and
    // waits for it to be finished (timeout in ms, 0 without limit). 0 means the request's result
    // field holds the answer; otherwise the code is the answer (11 closed, 6 timed out).
    uint32_t PostRequest(llk::cRequest* request, uint32_t timeout, uint8_t priority);
    // Queues a message (retained) without waiting: 0, or 2.
    uint32_t PostMessage(llk::cMessage* message, uint8_t priority);

    // True refuses later requests (their senders get 11).
    void CloseRequests(bool closed);
    // Finishes every queued and deferred request unserved: their senders wake with 11.
    void FlushRequests();
    bool NoBlockingRun();

    // Gives up the module's features: destroys the feature data, drops the callback jobs still
    // queued, clears the callback registry and cancels the polling timers.
    virtual void Shutdown();
    // The GenTL handle of the module (none until Init).
    virtual void* ModuleHandle() const { return mModuleHandle; }
    // Event data of the listener tag, on the worker; the block goes back to the listener afterwards.
    virtual void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) = 0;
    virtual void OnTick(uint64_t /*key*/, uint64_t /*argument*/) {}
    virtual void OnWake(uint64_t /*value*/) {}
    virtual void OnObject(uint64_t /*value*/, llk::pObject* /*object*/) {}
    virtual void OnFunctionDone(uint64_t /*value*/, llk::cFunction* /*function*/) {}
    // True when the request is finished, false when it must wait for the blocking run to end.
    // The base serves generic requests (id 16) and feature requests (id 5); other ids get 12.
    virtual bool OnRequest(llk::cRequest* request);
    // True when the message is consumed; a refused message is kept and offered again later.
    virtual bool OnMessage(llk::cMessage* /*message*/) { return true; }
    // One run of every callback registered under the name, on the offloader; blocking runs make
    // feature writes of the module wait until they end.
    virtual void NotifyInvalidated(const char* name, bool blocking);

    // Invalidation callbacks (generic request 16): 11 without features, 8 when the feature takes
    // no callbacks, 2 no memory, 17 registered twice or not registered, else the features' code.
    int32_t RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback,
                                         void* context) override;
    int32_t UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback) override;

    // Creates feature data and installs it when the code is 0 (replacing the old); answers the code.
    int32_t InstallFeatureData(uint32_t openMode);
    // The module's creation (CreateActorFeatureData); the base answers 0 without feature data.
    virtual FeatureDataResult CreateFeatureData(uint32_t openMode);
    ActorFeatureData* FeatureData() const { return mFeatureData; }
    // Event data of listener tag 6 (the module event) to the features' event adapter, when the
    // module event is attached to the listener; other tags are ignored.
    void DeliverModuleEvent(uint64_t tag, const uint8_t* data, uint64_t size);
    // EventGetDataInfo of the registration's event on a delivered block, as the wanted type; texts
    // come back terminated and non-empty. False when the producer cannot tell (or the type or
    // size is not what a module takes).
    bool ReadEventInfo(const GenTLEventRegistration& registration, const uint8_t* data, uint64_t size,
                       EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE wanted, std::vector<char>* out);

    // At the process's exit inside an invalidation callback, on that callback's thread: the run
    // counts as ended, so the feature writes held for a blocking run go on (the offloader never
    // gets to the end of that run, nor to the runs queued behind it).
    static void LeaveInvalidationRunAtExit();
    // Marks the calling thread as running an invalidation callback of the actor for the scope.
    class InvalidationRunScope
    {
    public:
        explicit InvalidationRunScope(pActor* actor);
        ~InvalidationRunScope();
        InvalidationRunScope(const InvalidationRunScope&) = delete;
        InvalidationRunScope& operator=(const InvalidationRunScope&) = delete;

    private:
        pActor* mPrevious;
    };

    // The actor running a chunk access callback on the calling thread, or none. Requests that the
    // callback sends to that actor are served on the spot: queued, they would wait for the very
    // run that waits for them.
    static pActor* ChunkCallbackActor();
    // Marks the calling thread as running the chunk access callback of the request for the scope,
    // unless the exit-time stop has begun (Entered false: the callback must not run). The check
    // and the actor's count of running callbacks go under the actor's mutex, which RunsChunkCallback
    // takes after the stop has begun: either the stop sees the callback, or the callback the stop.
    class ChunkCallbackScope
    {
    public:
        ChunkCallbackScope(pActor* actor, llk::cRequest* request);
        ~ChunkCallbackScope();
        ChunkCallbackScope(const ChunkCallbackScope&) = delete;
        ChunkCallbackScope& operator=(const ChunkCallbackScope&) = delete;
        bool Entered() const { return mActor != nullptr; }

    private:
        pActor* mActor = nullptr;
        pActor* mPreviousActor;
        llk::cRequest* mPreviousRequest;
    };
    // Whether a chunk access callback runs on the actor now: a request to it waits for that
    // callback's return.
    bool RunsChunkCallback();
    // At the process's exit inside a chunk access callback, on that callback's thread: its request
    // counts as served (the chunk access that waits for it answers 11), and the actor goes back to
    // the scheduler, whose other runners serve its requests from now on, this thread's included.
    static void LeaveChunkCallbackAtExit();

    pProxy* Owner() const { return mOwner; }
    pActorHost* Host() const { return mHost; }
    llk::cString* Identifier() const { return mIdentifier; }

    // Settings of the module's features (request tags 21 and 22), on the worker: 0, the listing's
    // code, 4 when the listing changes, 7 when the selectors cannot be ordered, and for a load -40
    // when values still differ after the last pass. Writer, reader and allocation exceptions pass.
    static int32_t SaveFeatures(FeaturePersistence::SaveRequestContext* request, IFeatures* features);
    // moduleKind: the actor's class code (the devices pick their child of "CameraInfo" by it).
    static int32_t ApplyFeatureSettings(FeaturePersistence::LoadRequestContext* request, IFeatures* features,
                                        uint32_t moduleKind);

    // Ticks whose key has these top four bits are polling ticks: their argument is the period.
    static constexpr uint64_t kPollingTickMark = 0xF;

protected:
    pActor() = default;

    // Runs the generic request in the data record (ids 16 to 19).
    bool ServeGenericRequest(llk::cRequest* request);
    // Feature requests (id 5); without feature data the answer is 11.
    virtual bool ServeFeatureRequest(llk::cRequest* request);
    // The callback job posted last in blocking mode (retained), or none; while one is set, deferred
    // requests and messages wait for its end.
    void SetPendingBlockingRun(llk::cFunction* function);

    // Invalidation callbacks by feature name and polled feature names by period (a list of
    // llk::cString under the period), both made by the module's feature code.
    llk::cObjectMap* mCallbacks = nullptr;
    llk::cObjectMap* mPolling = nullptr;
    ActorFeatureData* mFeatureData = nullptr; // owned

private:
    uint32_t StartPolling();
    void StopPolling();

private:
    void DrainRequests();
    void DrainMessages();
    void RunDeferredRequests();
    void RunDeferredMessages();
    void OnPollingTick(uint64_t period);
    void OnFunctionFinished(llk::pObject* argument);
    void LeaveBlockingRun();
    void Recycle(llk::cMessage* message);

    llk::cMutex* mMutex = nullptr; // protects: the queues and flags below, mPendingBlockingRun
    llk::cObjectWorks* mWorks = nullptr;
    llk::cObjectQueue* mDeferredRequests = nullptr;
    llk::cObjectQueue* mMessages = nullptr;
    llk::cObjectQueue* mDeferredMessages = nullptr;
    bool mRequestPosted = false;
    bool mDrainingRequests = false;
    bool mMessagePosted = false;
    bool mDrainingMessages = false;
    llk::cFunction* mPendingBlockingRun = nullptr;
    uint32_t mChunkCallbacks = 0;

    pActorHost* mHost = nullptr; // retained
    pProxy* mOwner = nullptr;    // not retained: the proxy outlives its actor
    llk::cString* mIdentifier = nullptr;
    void* mModuleHandle = nullptr;
};

// An actor of a camera module (local device, remote device, stream): it serves its module's own
// requests only while enabled. Enable and disable arrive as request id 1.
class EnableableActor : public pActor
{
public:
    bool OnRequest(llk::cRequest* request) override;
    // Whether the module can be enabled now (its GenTL module is open).
    virtual bool CanEnable(llk::cRequest* request) = 0;
    // Runs when an enabled module is disabled: its module is closing.
    virtual void OnDisable() {}

    // Once per actor (17 on a second call): InstallFeatureData, answering 0 whatever it gave.
    int32_t InitFeatures(uint32_t openMode);

    bool IsEnabled() const { return mEnabled; }
    void ClearEnabled() { mEnabled = false; }

protected:
    bool mEnabled = false;
    bool mFeaturesCreated = false;
};

} // namespace lrx
