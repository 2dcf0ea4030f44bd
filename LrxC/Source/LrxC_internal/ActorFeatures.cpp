// The feature side of every module actor: creating and installing its feature data, the
// registry of invalidation callbacks with their polling timers, and the offloaded callback runs.
#include "Actor.h"
#include "ProducerGate.h"
#include "ActorFeatureData.h"
#include "CallbackMarker.h"
#include "ExitingThread.h"
#include "DirectPort.h"
#include "Proxy.h"
#include "llk/AutoreleasePool.h"
#include "llk/Console.h"
#include "llk/Function.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/String.h"

#include <algorithm>
#include <new>
#include <vector>

namespace lrx {

namespace {

// Result of cFCallback::ClassCode.
constexpr uint32_t kClassFCallback = 0x20000030;
constexpr uint8_t kCallbackPriority = 255;
constexpr int64_t kUnlimitedChunkCache = -1;
// Event ids and values larger than this are not taken from a producer.
constexpr size_t kMaxEventInfo = 1 << 20;

// One application callback registered for one feature.
class cFCallback : public llk::pObject
{
    // The constructor is protected, so instances come from the factory, which needs this
    // friendship to reach it.
    friend struct llk::tFactory;

public:
    static cFCallback* New(LrxInvalidationCallback callback, void* context, LrxHandle handle, pActor* actor)
    {
        return llk::tFactory::Make<cFCallback>([&](cFCallback* made) {
            made->actor = actor;
            made->callback = callback;
            made->context = context;
            made->handle = handle;
            return llk::kOK;
        });
    }
    uint32_t Init() override { return llk::kNotSupported; }
    uint32_t ClassCode() const override { return kClassFCallback; }
    const char* ClassName() const override { return "cFCallback"; }

    // A plain pointer, without a reference taken here. RunCallback uses it to open the run scope,
    // which is why Shutdown drops the actor's queued jobs before anything else.
    pActor* actor = nullptr; // the registering actor, the target of every run of the callback
    LrxInvalidationCallback callback = nullptr;
    void* context = nullptr;
    LrxHandle handle = 0;

protected:
    cFCallback() = default;
};

// Carries the features' notifications to the actor. The actor pointer is borrowed: the delegate
// lives in the ActorFeatureData, which the actor itself owns.
class tActorDelegate : public IFeatures::pDelegate
{
public:
    explicit tActorDelegate(pActor* actor) : mActor(actor) {}
    void NotifyInvalidated(llk::cString* name, bool blocking) override
    {
        mActor->NotifyInvalidated(name->Text(), blocking);
    }

private:
    pActor* mActor;
};

// The callback job, on an offloader thread: context the cFCallback, argument the feature name.
llk::pObject* RunCallback(llk::pObject* context, llk::pObject* argument)
{
    // The job receives untyped objects, so both are checked. A job that does not fit ends quietly
    // without calling the application.
    auto* registration = dynamic_cast<cFCallback*>(context);
    auto* name = dynamic_cast<llk::cString*>(argument);
    if (!registration || !name || !registration->callback)
        return nullptr;
    // Marker and run scope are local objects, so both end whether the callback returns or throws.
    // They must be in place before application code runs.
    cCallbackMarkerScope marker(kInvalidationThreadMarker);
    pActor::InvalidationRunScope run(registration->actor);
    try {
        registration->callback(registration->handle, name->Text(), registration->context);
    } catch (...) {
        // The offloader thread serves every module: an application's exception must not end it.
        llk::LogError("invalidation callback for %s threw an exception", name->Text());
    }
    return nullptr;
}

// Offloader filter: the jobs of one registration.
bool IsJobOf(llk::cFunction* function, void* registration)
{
    // Compares by identity. NotifyInvalidated sets the registration object itself as the job's
    // context, so jobs of other callbacks on the same feature stay queued.
    return function->Context() == registration;
}

// 11 without features, the features' code, 8 for a feature that is not implemented, else 0.
int32_t TakesCallbacks(ActorFeatureData* data, const char* name)
{
    if (!data || !data->features)
        return llk::kClosed;
    bool implemented = false;
    const int32_t code = data->features->ImplementedQuery(name, &implemented);
    if (code != 0)
        return code;
    return implemented ? 0 : 8;
}

struct tPolled
{
    std::vector<std::pair<uint32_t, std::string>> features;
};

// Visitor for ForEachFeature; context is the tPolled that StartPolling passes. A polling time of 0
// means the feature is not polled. The name is copied, so the list does not depend on info after
// the visit.
bool CollectPolled(const LrxFeatureInfo* info, void* context)
{
    if (info->pollingTime != 0 && info->name)
        static_cast<tPolled*>(context)->features.emplace_back(info->pollingTime, info->name);
    return true;
}

} // namespace

ActorFeatureData::~ActorFeatureData()
{
    // The order matters. The registrations go first, so that no producer event is still registered
    // for features about to be deleted. The features go before the port they loaded their
    // description from. The delegate is a member and is destroyed after this body, so it outlives
    // the features that point to it.
    moduleEvent.Reset();
    invalidateEvent.Reset();
    changeEvent.Reset();
    features.reset();
    if (port)
        port->Release();
}

FeatureDataResult CreateActorFeatureData(const FeatureDataSpec& spec)
{
    FeatureDataResult result;
    // Declared before data, so on an early return the half-built data is destroyed first and the
    // pool drains afterwards.
    llk::cAutoreleasePool pool;
    std::unique_ptr<ActorFeatureData> data(new (std::nothrow) ActorFeatureData());
    if (!data) {
        result.code = 1;
        return result;
    }
    FeaturesFactory::Instance().Create(&data->features);
    pPort* port = spec.port;
    // A given port wins over producer and portHandle. With neither a port nor a producer, port
    // stays null and the creation ends with 1.
    if (!port && spec.producer)
        port = cDirectPort::Create(spec.producer, static_cast<PORT_HANDLE>(spec.portHandle), spec.readOnly);
    if (!data->features || !port || !spec.actor) {
        result.code = 1;
        return result;
    }
    // The data takes its own reference, which its destructor releases. From here on each early
    // return gives the port back through that destructor.
    data->port = llk::Retained(port);
    data->delegate.reset(new (std::nothrow) tActorDelegate(spec.actor));
    if (!data->delegate) {
        result.code = 1;
        return result;
    }
    IFeatures& features = *data->features;
    features.SetDelegate(data->delegate.get());
    int32_t code = features.CreateNodeMap();
    // The early way out for an empty node map: no description, no events, no Realize and no
    // Connect, but the data is handed over with code 0.
    if (code == 0 && spec.emptyNodeMap) {
        result.data = std::move(data);
        return result;
    }
    if (code == 0)
        code = features.LoadDescription(spec.portName, data->port);
    pActorHost* host = spec.actor->Host();
    void* module = spec.eventSource ? spec.eventSource : spec.actor->ModuleHandle();
    // A producer's refusal becomes 0, so a module whose producer lacks the event still gets its
    // features. Other codes stop the creation, because each later step runs only while code is 0.
    auto setup = [&](GenTLEventRegistration& registration, uint64_t tag, uint32_t type) -> int32_t {
        const uint32_t answer =
            registration.Setup(tag, module, spec.actor, static_cast<EVENT_TYPE>(type), host);
        return answer == GenTLEventRegistration::kProducerRefused ? 0 : static_cast<int32_t>(answer);
    };
    if (code == 0 && spec.registerModuleEvent) {
        code = setup(data->moduleEvent, spec.moduleEventTag, spec.moduleEventType);
        // Code 0 may also stand for a refusal, so the state is asked as well: the adapter is made
        // only when an event is really registered.
        if (code == 0 && data->moduleEvent.State() != GenTLEventRegistration::kNotRegistered)
            code = features.CreateEventAdapter(spec.eventAdapterKind);
        result.eventsFailed = code != 0;
    }
    if (code == 0 && spec.remoteDevice) {
        code = setup(data->invalidateEvent, spec.invalidateTag, EVENT_FEATURE_INVALIDATE);
        if (code == 0)
            code = setup(data->changeEvent, spec.changeTag, EVENT_FEATURE_CHANGE);
        // Overwriting the flag loses nothing, since this block is entered only with code 0, where
        // the module event's step left it false.
        result.eventsFailed = code != 0;
    }
    if (code == 0)
        code = features.Realize();
    if (code == 0 && spec.remoteDevice)
        code = features.CreateChunkAdapter(spec.chunkAdapterKind, kUnlimitedChunkCache);
    if (code != 0) {
        result.code = code;
        return result;
    }
    // From here on the data is handed over whatever Connect answers. A caller therefore has to
    // test code and data separately: a non-zero code can come with complete data.
    result.code = features.Connect();
    result.data = std::move(data);
    return result;
}

FeatureDataResult pActor::CreateFeatureData(uint32_t)
{
    // The default gives code 0 and no data, so InstallFeatureData installs nothing and still
    // reports 0 for an actor that does not override this.
    return {};
}

int32_t pActor::InstallFeatureData(uint32_t openMode)
{
    // The new data is made before the old is deleted, so a failed creation leaves the installed
    // features in place. Data that comes with a non-zero Connect code is not installed either; it
    // is destroyed with the result.
    FeatureDataResult result = CreateFeatureData(openMode);
    if (result.code == 0 && result.data) {
        delete mFeatureData;
        mFeatureData = result.data.release();
    }
    return result.code;
}

int32_t EnableableActor::InitFeatures(uint32_t openMode)
{
    if (mFeaturesCreated)
        return llk::kAlreadyPresent;
    // Set before the attempt and not taken back, so features are created at most once through this
    // method. The outcome is not reported: 0 is returned either way, and an actor without features
    // answers its feature requests with kClosed.
    mFeaturesCreated = true;
    InstallFeatureData(openMode);
    return 0;
}

// Groups the polled features by period and starts one timer per period. Features with periods 500,
// 1000 and 500 give two lists and two timers, with keys 0xF0000000000001F4 and 0xF0000000000003E8.
// The caller must have checked that features exist, as RegisterInvalidationCallback does through
// TakesCallbacks.
uint32_t pActor::StartPolling()
{
    llk::cObjectMap* polling = llk::cObjectMap::New(4, llk::eMapMode::Key, 0.0f);
    if (!polling)
        return llk::kNoMemory;
    tPolled polled;
    const int32_t code = mFeatureData->features->ForEachFeature(&CollectPolled, &polled, IFeatures::kVisitCached);
    if (code != 0)
        return static_cast<uint32_t>(code);
    for (const auto& [period, name] : polled.features) {
        auto* names = dynamic_cast<llk::cObjectList*>(polling->FindByKey(period));
        if (!names) {
            names = llk::cObjectList::New(1, true);
            if (!names || polling->SetByKey(period, names) != llk::kOK)
                return llk::kNoMemory;
        }
        llk::cString* text = llk::cString::New(name.c_str(), false);
        if (!text || names->Add(text) != llk::kOK)
            return llk::kNoMemory;
    }
    // Stored only once the map is complete, so an error above leaves mPolling null and the next
    // registration tries again. Without polled features the map is empty but not null, which still
    // marks polling as started.
    mPolling = llk::Retained(polling);
    for (uint32_t i = 0; i < mPolling->Count(); ++i) {
        uint64_t period = 0;
        mPolling->ObjectAt(i, &period);
        // The period is passed as the timer's data too; it is the key under which mPolling holds
        // the names to poll.
        Host()->StartTimer(this, PollingTimerKey(period), period, static_cast<uint32_t>(period), true);
    }
    return 0;
}

// Undoes StartPolling and drops the callback registry with it. The timers are cancelled first,
// because their keys are rebuilt from the periods in mPolling.
void pActor::StopPolling()
{
    if (mPolling) {
        for (uint32_t i = 0; i < mPolling->Count(); ++i) {
            uint64_t period = 0;
            mPolling->ObjectAt(i, &period);
            Host()->CancelTimer(this, PollingTimerKey(period));
        }
    }
    llk::ReleaseField(mPolling);
    llk::ReleaseField(mCallbacks);
}

int32_t pActor::RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback, void* context)
{
    const int32_t code = TakesCallbacks(mFeatureData, name);
    if (code != 0)
        return code;
    llk::cAutoreleasePool pool;
    // Polling starts with the first registration, so an actor without callbacks runs no polling
    // timers.
    if (!mPolling) {
        const uint32_t started = StartPolling();
        if (started != 0)
            return static_cast<int32_t>(started);
    }
    if (!mCallbacks) {
        mCallbacks = llk::Retained(llk::cObjectMap::New(4, llk::eMapMode::Key, 0.0f));
        if (!mCallbacks)
            return llk::kNoMemory;
    }
    auto* list = dynamic_cast<llk::cObjectList*>(mCallbacks->FindByName(name));
    if (!list) {
        list = llk::cObjectList::New(1, true);
        if (!list || mCallbacks->SetByName(name, list) != llk::kOK)
            return llk::kNoMemory;
    }
    for (uint32_t i = 0; i < list->Count(); ++i) {
        // A callback counts once per feature, judged by the function pointer alone: the same
        // function with another context is refused. Unregistering relies on this, since it is
        // given no context.
        if (static_cast<cFCallback*>(list->ObjectAt(i))->callback == callback)
            return llk::kAlreadyPresent;
    }
    cFCallback* registration = cFCallback::New(callback, context, Owner() ? Owner()->Handle() : 0, this);
    if (!registration || list->Add(registration) != llk::kOK)
        return llk::kNoMemory;
    // The features count callbacks per name; UnregisterInvalidationCallback gives this reference
    // back with CallbackRelease.
    return mFeatureData->features->CallbackAddRef(name);
}

int32_t pActor::UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback)
{
    const int32_t code = TakesCallbacks(mFeatureData, name);
    if (code != 0)
        return code;
    // Nothing registered yet: the callback is as unknown as any other.
    if (!mCallbacks)
        return llk::kAlreadyPresent;
    {
        auto* list = dynamic_cast<llk::cObjectList*>(mCallbacks->FindByName(name));
        cFCallback* found = nullptr;
        for (uint32_t i = 0; list && i < list->Count(); ++i) {
            auto* registration = static_cast<cFCallback*>(list->ObjectAt(i));
            if (registration->callback == callback)
                found = registration;
        }
        if (!found)
            return llk::kAlreadyPresent;
        // Queued runs are dropped before the registration leaves the list. Removing it first would
        // leave jobs in the queue that still call a callback the application has withdrawn.
        Host()->RunOnOffloader(this, &IsJobOf, found);
        list->RemoveIf([](llk::pObject* object, void* wanted) { return object == wanted; }, found);
        // An empty list is removed so that the registry's count tells whether any callback is
        // left. When the last one goes, the timers stop too, and a later registration starts them
        // again.
        if (list->Count() == 0)
            mCallbacks->RemoveByName(name, true);
        if (mCallbacks->Count() == 0)
            StopPolling();
    }
    return mFeatureData->features->CallbackRelease(name);
}

void pActor::NotifyInvalidated(const char* name, bool blocking)
{
    // Once the process's exit has begun no callback runs any more (the offloader may be held by
    // the exiting callback, and the exit-time stop waits for none).
    if (!mCallbacks || !name || ExitBegun())
        return;
    auto* list = dynamic_cast<llk::cObjectList*>(mCallbacks->FindByName(name));
    if (!list)
        return;
    llk::cAutoreleasePool pool;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        // A spare function object is reused when the pool has one, otherwise a new one is made. If
        // either object cannot be had, this callback misses the notification and the loop goes on
        // with the next.
        auto* function = dynamic_cast<llk::cFunction*>(Host()->TakeFromPool("cFunction"));
        if (!function)
            function = llk::cFunction::NewEmpty(false);
        llk::cString* text = llk::cString::New(name, false);
        if (!function || !text)
            continue;
        // Each callback gets its own job. The registration as context is what RunCallback unpacks
        // and what IsJobOf compares.
        function->Set(&RunCallback, list->ObjectAt(i), text);
        uint32_t code;
        if (blocking) {
            // Only this form reports the job's end back to the actor. The run is recorded as
            // pending only after it was accepted, since no end would arrive for a refused job and
            // waiting writes would not be released.
            code = Host()->OffloadWithData(this, 0, function, kCallbackPriority);
            if (code == 0)
                SetPendingBlockingRun(function);
        } else {
            code = Host()->Offload(this, function, kCallbackPriority);
        }
        // A refused job will not run, so the function object is cleared before it goes back, as
        // the pool keeps cleared objects only.
        if (code != 0) {
            function->Reset();
            Host()->GiveToPool("cFunction", function);
        }
    }
}

// Queued callback jobs go first, then the features, then timers and registry. Clearing
// mFeatureData makes later feature requests answer kClosed and later module events return early.
// The host is tested because both dropping jobs and cancelling timers go through it.
void pActor::Shutdown()
{
    if (Host())
        Host()->RunOnOffloader(this, nullptr, nullptr);
    delete mFeatureData;
    mFeatureData = nullptr;
    if (Host())
        StopPolling();
}

// Reads one item of a delivered event into out and returns false if the producer fails, reports
// another type than wanted or exceeds kMaxEventInfo. A buffer may be empty and still succeed; a
// string may not, and it comes back with exactly one terminator.
bool pActor::ReadEventInfo(const GenTLEventRegistration& registration, const uint8_t* data, uint64_t size,
                           EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE wanted, std::vector<char>* out)
{
    PEventGetDataInfo getDataInfo = Host() ? Host()->EventFunctions().getDataInfo : nullptr;
    if (!getDataInfo || !data)
        return false;
    EVENT_HANDLE event = registration.Event();
    // Two calls: the size, then the data.
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t length = 0;
    if (ThroughProducerGate(getDataInfo, event, data, size, cmd, &type, nullptr, &length) != GC_ERR_SUCCESS || type != wanted ||
        length > kMaxEventInfo)
        return false;
    out->assign(length, 0);
    if (length != 0 && ThroughProducerGate(getDataInfo, event, data, size, cmd, &type, out->data(), &length) != GC_ERR_SUCCESS)
        return false;
    // The second call may report a smaller length than the first, and the excess is cut. The
    // minimum keeps a larger reported length from growing the vector past what was read.
    out->resize(std::min(out->size(), length));
    if (wanted != INFO_DATATYPE_STRING)
        return true;
    // A producer need not terminate a text that fills the buffer; an empty text is no text.
    out->erase(std::find(out->begin(), out->end(), '\0'), out->end());
    if (out->empty())
        return false;
    // The text was cut at its first zero byte, so four bytes holding ab and two zeros end up as
    // three: a, b and the terminator.
    out->push_back('\0');
    return true;
}

void pActor::DeliverModuleEvent(uint64_t tag, const uint8_t* data, uint64_t size)
{
    // Only the module event's tag is served, 6 as in the default of FeatureDataSpec, and only
    // while its registration is attached. Other deliveries are ignored.
    if (tag != 6 || !mFeatureData || !mFeatureData->features ||
        mFeatureData->moduleEvent.State() != GenTLEventRegistration::kAttached)
        return;
    const GenTLEventRegistration& event = mFeatureData->moduleEvent;
    std::vector<char> id;
    if (!ReadEventInfo(event, data, size, EVENT_DATA_ID, INFO_DATATYPE_STRING, &id))
        return;
    std::vector<char> value;
    // The id is required, the value is not: an event whose value cannot be read is still
    // delivered, with size 0 and a data pointer that may be null.
    if (!ReadEventInfo(event, data, size, EVENT_DATA_VALUE, INFO_DATATYPE_BUFFER, &value))
        value.clear();
    mFeatureData->features->SetEventData(id.data(), value.data(), value.size());
}

} // namespace lrx
