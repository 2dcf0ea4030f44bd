/*
 * Loads the configured transport layers at start-up and afterwards turns discovery messages into
 * events for the application. The proxy creates, schedules and enables the actor, then sends it
 * the start-up as a request, so the systems are built on the actor. The systems kept there are the
 * ones the discovery switches later act on. Registering a callback for a discovery event informs
 * that event's notification object, which can switch discovery through the actor and decides
 * whether an arriving message is delivered. Teardown detaches the actor from the proxy before
 * shutting it down.
 */
#include "SupervisorModule.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "BoundedPoll.h"
#include "GenericRequest.h"
#include "Global.h"
#include "Helper.h"
#include "RequestIds.h"
#include "SystemModule.h"
#include "TlLoadingSettings.h"

#include "llk/AutoreleasePool.h"
#include "llk/Console.h"
#include "llk/Dictionary.h"
#include "llk/Mutex.h"
#include "llk/ObjectList.h"
#include "llk/Request.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <cstring>
#include <iterator>
#include <new>

namespace lrx {

namespace {

// Pause between two questions to a system whose first enumeration is still running.
constexpr uint32_t kEnumerationPollMs = 50;
constexpr const char* kInterfaceEvent = "EventInterfaceDiscovery";
constexpr const char* kCameraEvent = "EventCameraDiscovery";
constexpr const char* kPortName = "Pseudo";
constexpr uint32_t kWritableFeatures = 1;

// The pseudo port's register ranges; a transfer crossing ranges goes on in this order.
constexpr llk::cRegistery::tRange kRanges[] = {
    {0x0, 8},     {0x8, 4},     {0x118, 4},   {0x11C, 4},   {0x120, 4},   {0x124, 4},   {0x128, 4}, {0x12C, 4},
    {0x130, 4},   {0x134, 4},   {0x138, 4},   {0xF000, 4},  {0x13C, 4},   {0x140, 4},   {0xF004, 4},
};

// The camera-change record of message 257.
struct tCameraChange
{
    // The message carries only this pointer, not the characters, so the text must stay alive until
    // the message has been handled.
    const char* extendedId;
    uint8_t previous;
    uint8_t current;
};

} // namespace

// The switches capture this actor; the notifications are its members, so they do not outlive it.
cSupervisorActor::cSupervisorActor()
    : mInterfaceDiscovery("00", [this](bool on) { return SwitchInterfaceDiscovery(on); }),
      mCameraDiscovery("01", [this](bool on) { return SwitchCameraDiscovery(on); })
{
}

cSupervisorActor::~cSupervisorActor()
{
    // The features read through the port, whose delegate this actor is: they go first.
    delete mFeatureData;
    mFeatureData = nullptr;
    if (mPort)
        mPort->Release();
    llk::ReleaseField(mRegisters);
    llk::ReleaseField(mSettings);
    llk::ReleaseField(mAggregate);
}

// Prepares what needs no running actor: queues, shared objects and the register ranges, with this
// actor as their delegate. The port and the features follow in Enable, once the actor is
// scheduled.
int32_t cSupervisorActor::Setup(pProxy* owner, cAggregate* aggregate, TlLoadingSettings* settings)
{
    const uint32_t code = InitQueues(owner, aggregate);
    if (code != 0)
        return static_cast<int32_t>(code);
    mAggregate = llk::Retained(aggregate);
    mSettings = llk::Retained(settings);
    mRegisters = llk::Retained(llk::cRegistery::New(kRanges, std::size(kRanges), this));
    return mRegisters ? 0 : 2;
}

int32_t cSupervisorActor::Enable()
{
    // The port has to exist before the features are installed, because CreateFeatureData hands
    // mPort to them.
    const int32_t code = cPseudoPort::Create(0, this, false, &mPort);
    if (code != 0)
        return code;
    InstallFeatureData(kWritableFeatures);
    // Installing reports no code of its own, so success is read from the field it fills.
    return mFeatureData ? 0 : 2;
}

FeatureDataResult cSupervisorActor::CreateFeatureData(uint32_t)
{
    FeatureDataSpec spec;
    spec.actor = this;
    spec.port = mPort;
    spec.portName = kPortName;
    spec.registerModuleEvent = false;
    // The features start without nodes; BuildNodeMap loads the description as the last step of the
    // start-up.
    spec.emptyNodeMap = true;
    return CreateActorFeatureData(spec);
}

// The steps build on each other, so each runs only when the one before gave 0, and the first
// failing code is the answer.
int32_t cSupervisorActor::BuildNodeMap()
{
    if (!mFeatureData || !mFeatureData->features)
        return 2;
    IFeatures& features = *mFeatureData->features;
    int32_t code = features.LoadDescription(kPortName, mPort);
    if (code == 0)
        code = features.CreateEventAdapter(IFeatures::kEventGeneric);
    if (code == 0)
        code = features.Realize();
    if (code == 0)
        code = features.Connect();
    return code;
}

// Only a time-out is logged, and even that does not fail the start-up. Systems are waited for one
// after another, so two that hang cost twice the limit.
void cSupervisorActor::WaitForFirstEnumeration(cSystemProxy* system)
{
    // A producer that never finishes its enumeration must not hold start-up forever; a failing
    // question ends the wait for that system.
    const int32_t code = PollUntilDone([system](bool* done) { return system->FirstEnumerationDone(done); },
                                       kEnumerationPollMs, kFirstEnumerationLimitMs);
    if (code != kPollTimedOut)
        return;
    const char* path = system->RegistryId();
    llk::LogError("Transport layer %s: no interface list after %u ms, start-up goes on", path ? path : "",
                  kFirstEnumerationLimitMs);
}

// Builds one system per configured path, then checks the outcome, waits for the first enumerations
// and builds the node map. A path whose system cannot be created is skipped, whereas one that
// cannot be registered fails the whole start-up after the loop.
int32_t cSupervisorActor::RunStartup()
{
    llk::cAutoreleasePool pool;
    cGlobal* context = mAggregate->Context();
    if (!context || !mSettings)
        return 2;
    int32_t result = 0;
    llk::cObjectList* holders = mSettings->Holders();
    for (uint32_t i = 0; i < holders->Count(); ++i) {
        auto* holder = static_cast<CtiPathHolder*>(holders->ObjectAt(i));
        cAggregate* aggregate = cAggregate::Create(holder->Path(), context);
        if (!aggregate)
            continue;
        int32_t code = 0;
        cSystemProxy* system = cSystemProxy::Create(holder->Path(), aggregate, mSettings, false, Owner(), &code);
        // A producer left out because of its type or vendor is a matter of settings and is not
        // logged as an error.
        if (!system) {
            // Another producer's success must not depend on where this one stands in the list.
            if (code != kProducerTypeNotWanted && code != kProducerVendorNotWanted)
                llk::LogError("Transport layer %s left out: its system module failed with %d", holder->Path(), code);
            continue;
        }
        code = context->AddProxy(system, nullptr);
        if (code != 0) {
            // The loop goes on to the remaining paths; if several registrations fail, the last
            // code is the one returned.
            result = code;
            continue;
        }
        tSchedulerEntry entry;
        entry.system = system;
        mEntries.push_back(entry);
        const char* identifier = system->RegistryId();
        const size_t length = identifier ? std::strlen(identifier) : 0;
        // Keeps room for the longest identifier with its terminator: identifiers of 10 and 24
        // characters give 25. A missing identifier counts as empty and needs 1.
        if (length + 1 > mPathBound)
            mPathBound = static_cast<uint32_t>(length + 1);
        holder->MarkUsed();
    }
    if (result != 0)
        return result;
    if (mEntries.empty())
        return kNoSystemModule;
    // Checked after the loop, when the holders of registered systems have been marked. One holder
    // whose state is still unset fails the start-up, even if other systems were loaded.
    for (uint32_t i = 0; i < holders->Count(); ++i)
        if (!static_cast<CtiPathHolder*>(holders->ObjectAt(i))->State())
            return kRequiredProducerMissing;
    // Waiting comes after the checks, so a start-up that is going to be refused does not spend the
    // enumeration time first.
    for (const tSchedulerEntry& entry : mEntries)
        WaitForFirstEnumeration(entry.system);
    return BuildNodeMap();
}

bool cSupervisorActor::OnRequest(llk::cRequest* request)
{
    // Scheduler workers have no pool of their own.
    llk::cAutoreleasePool pool;
    // Generic requests, such as the proxy's Startup, run a method of this actor; other requests go
    // to the base class.
    if (static_cast<Request::RequestUid>(request->Tag()) == Request::kSupervisorGenericUid)
        return ServeGenericRequest(request);
    return pActor::OnRequest(request);
}

// Reaches only the systems that start-up registered; before that the list is empty and the switch
// does nothing.
int32_t cSupervisorActor::SwitchInterfaceDiscovery(bool on)
{
    for (const tSchedulerEntry& entry : mEntries)
        entry.system->SetInterfacePolling(on);
    return 0;
}

// Works on two levels: the systems get the setting first, then the interfaces that are open now
// are told one by one. The answers of the interfaces are not collected, so one that refuses does
// not stop the rest.
int32_t cSupervisorActor::SwitchCameraDiscovery(bool on)
{
    for (const tSchedulerEntry& entry : mEntries)
        entry.system->SetCameraDiscovery(on);
    cGlobal* context = mAggregate->Context();
    llk::cObjectList* interfaces = llk::cObjectList::New(8, true);
    if (!context || !interfaces)
        return 2;
    context->ListByClass(kClassInterfaceProxy, interfaces);
    uint8_t flag = on ? 1 : 0;
    for (uint32_t i = 0; i < interfaces->Count(); ++i)
        static_cast<pProxy*>(interfaces->ObjectAt(i))->SendRequestId(Request::kCameraDiscoveryUid, &flag);
    return 0;
}

// Null, or a name that is no discovery event, gives null, and the callers then leave the
// notifications untouched.
cDiscoveryNotification* cSupervisorActor::NotificationOf(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, kInterfaceEvent) == 0)
        return &mInterfaceDiscovery;
    if (std::strcmp(name, kCameraEvent) == 0)
        return &mCameraDiscovery;
    return nullptr;
}

int32_t cSupervisorActor::RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback,
                                                       void* context)
{
    const int32_t code = mHooks.registerCallback ? mHooks.registerCallback(name, callback, context)
                                                 : pActor::RegisterInvalidationCallback(name, callback, context);
    // Counted only after a successful registration, so the notification's count matches the
    // callbacks really in place.
    if (code == 0)
        if (cDiscoveryNotification* notification = NotificationOf(name))
            notification->CallbackAdded();
    return code;
}

int32_t cSupervisorActor::UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback)
{
    const int32_t code = mHooks.unregisterCallback ? mHooks.unregisterCallback(name, callback)
                                                   : pActor::UnregisterInvalidationCallback(name, callback);
    // The mirror of the registration: a failed removal must not lower the count while the callback
    // is still registered.
    if (code == 0)
        if (cDiscoveryNotification* notification = NotificationOf(name))
            notification->CallbackRemoved();
    return code;
}

void cSupervisorActor::Invalidate(const char* node)
{
    // An installed hook replaces the features here; with neither, the call does nothing.
    if (mHooks.invalidate)
        mHooks.invalidate(node);
    else if (mFeatureData && mFeatureData->features)
        mFeatureData->features->InvalidateNode(node);
}

// The notification decides in TakeEvent whether this event goes out and reports whether its
// requested level changed. Data and level are then applied inside one batch, and the hook, when
// installed, gets the event in place of the features.
void cSupervisorActor::Deliver(cDiscoveryNotification& notification, uint32_t type, const char* text)
{
    IFeatures* features = mFeatureData ? mFeatureData->features.get() : nullptr;
    // The application's callbacks run once, after the event data and the notification level
    // are both in place.
    if (features)
        features->SetInvalidationBatching(true);
    bool requestedChanged = false;
    if (notification.TakeEvent(&requestedChanged)) {
        std::string data;
        try {
            data = DiscoveryEventData(type, text);
        } catch (const std::bad_alloc&) {
        }
        // The data is never empty when it could be made; without memory nothing is delivered.
        if (!data.empty() && mHooks.deliverEvent)
            mHooks.deliverEvent(notification.EventId(), data);
        else if (!data.empty() && features)
            features->SetEventData(notification.EventId(), data.data(), data.size());
    }
    // Stands outside the event branch, because the change is reported separately from whether an
    // event was taken.
    if (requestedChanged)
        Invalidate(kNotificationNode);
    // Must be reached once batching was switched on. That is one reason the failed allocation
    // above is caught here and not passed on.
    if (features)
        features->SetInvalidationBatching(false);
}

bool cSupervisorActor::OnMessage(llk::cMessage* message)
{
    // During a blocking run the message is not even looked at and the answer is false. Past this
    // point the answer is true, also for an unknown type or a payload that cannot be read.
    if (!NoBlockingRun())
        return false;
    llk::cAutoreleasePool pool;
    if (message->Type() == kInterfaceDiscoveryMessage) {
        llk::pObject* id = nullptr;
        uint8_t appeared = 0;
        auto* text = message->GetObject("duid", &id) ? dynamic_cast<llk::cString*>(id) : nullptr;
        // The payload byte becomes the event type: non-zero gives 1 for an interface that
        // appeared, 0 stands for one that went.
        if (text && message->GetData("data", &appeared, 1))
            Deliver(mInterfaceDiscovery, appeared ? 1 : 0, text->Text());
    } else if (message->Type() == kCameraDiscoveryMessage) {
        tCameraChange change{};
        uint32_t type = 0;
        // A change is dropped when the record is incomplete, has no identifier, or its step from
        // previous to current state maps to no event type.
        if (message->GetData("data", &change, sizeof change) && change.extendedId &&
            CameraDiscoveryType(change.previous, change.current, &type))
            Deliver(mCameraDiscovery, type, change.extendedId);
    }
    return true;
}

cSupervisorProxy* cSupervisorProxy::Create(cAggregate* aggregate, TlLoadingSettings* settings)
{
    return llk::tFactory::Make<cSupervisorProxy>([&](cSupervisorProxy* p) {
        p->mMutex = llk::Retained(llk::cMutex::New());
        llk::cString* identifier = llk::cString::New(kSupervisorIdentifier, false);
        cSupervisorActor* actor = llk::tFactory::Make<cSupervisorActor>();
        if (!p->mMutex || !identifier || !actor)
            return llk::kNoMemory;
        p->Setup(nullptr, identifier, aggregate);
        // Scheduling comes last in this condition, so a failure here leaves no scheduled actor
        // behind.
        if (actor->Setup(p, aggregate, settings) != 0 || aggregate->Helper()->ScheduleActor(actor, 0) != 0)
            return llk::kFailed;
        if (actor->Enable() != 0) {
            // The actor is scheduled by now and has to be taken off again before the build is
            // given up.
            aggregate->Helper()->RemoveActor(actor);
            return llk::kFailed;
        }
        // Set last: a proxy whose build failed has no actor, so the Teardown in its destructor
        // ends early with 17.
        p->mActor = llk::Retained(actor);
        return llk::kOK;
    });
}

cSupervisorProxy::~cSupervisorProxy()
{
    // Runs before the mutex is released, since it locks that mutex. After an earlier explicit
    // Teardown it finds no actor and changes nothing.
    Teardown();
    llk::ReleaseField(mMutex);
}

// Answers null once Teardown has taken the actor, or when the mutex could not be made.
pActor* cSupervisorProxy::Actor() const
{
    if (!mMutex)
        return nullptr;
    llk::cMutexGuard guard(mMutex);
    return mActor;
}

int32_t cSupervisorProxy::Startup()
{
    auto call = MakeGenericRequest(&cSupervisorActor::RunStartup);
    return SendGenericRequest(Request::kSupervisorGenericUid, &call);
}

// The pointer is taken and cleared under the mutex, so of several callers just one does the
// shutdown and the others get 17. The slow part runs without the mutex, which keeps Actor() from
// blocking meanwhile.
int32_t cSupervisorProxy::Teardown()
{
    cSupervisorActor* actor = nullptr;
    {
        if (!mMutex)
            return 17;
        llk::cMutexGuard guard(mMutex);
        actor = mActor;
        mActor = nullptr;
    }
    if (!actor)
        return 17;
    cHelper* helper = static_cast<cAggregate*>(Host())->Helper();
    // The actor leaves the scheduler before it is shut down. Requests are closed before they are
    // flushed, so that no new one joins a queue already emptied, and the reference taken in Create
    // is dropped last.
    helper->RemoveActor(actor);
    helper->StopScheduler();
    actor->Shutdown();
    actor->CloseRequests(true);
    actor->FlushRequests();
    actor->Release();
    return 0;
}

} // namespace lrx
