/*
 * Runs one producer's transport layer as an actor behind a proxy and keeps an interface module for
 * each wanted interface. cSystemProxy::Create sets the actor up, schedules it and opens it;
 * opening posts a wake for the first enumeration and can start a polling timer. Later ticks and
 * update requests compare the producer's list with mInterfaces, create or remove modules and post
 * each change to the receiver. The proxy's other calls are requests answered in OnRequest, so the
 * actor's state is worked on in the actor's own handlers. Closing detaches the actor, shuts it
 * down and then removes it, in that order.
 */
#include "SystemModule.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "Global.h"
#include "Helper.h"
#include "InfoText.h"
#include "InterfaceModule.h"
#include "Producer.h"
#include "RequestIds.h"
#include "TlLoadingSettings.h"
#include "llk/AutoreleasePool.h"
#include "llk/Console.h"
#include "llk/Dictionary.h"
#include "llk/ObjectList.h"
#include "llk/Request.h"
#include "llk/String.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lrx {

namespace {

constexpr uint64_t kFirstEnumerationWake = 11;
constexpr uint32_t kDefaultPollingMs = 2500;
constexpr const char* kMessagePool = "cMessage";
constexpr uint32_t kWritableFeatures = 1;
constexpr uint32_t kReadOnlyFeatures = 2;

// A text answer of TLGetInfo interned in the library context; none when the producer gives none.
// `failed` is set when a text was given but could not be kept.
const char* InternedInfo(cAggregate* aggregate, TL_INFO_CMD command, bool* failed)
{
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code) {
            return aggregate->Producer()->GCGetInfo(command, type, buffer, size, code);
        },
        true);
    if (answer.result == eInfoText::kNoMemory)
        *failed = true;
    if (answer.result != eInfoText::kRead)
        return nullptr;
    // Interning lets the returned pointer outlive the local answer; FillInfo stores such pointers
    // in the caller's record. Without a context the text counts as not kept.
    llk::cString* kept = aggregate->Context() ? aggregate->Context()->Intern(answer.Text().c_str()) : nullptr;
    if (!kept)
        *failed = true;
    return kept ? kept->Text() : nullptr;
}

} // namespace

cSystemActor::~cSystemActor()
{
    llk::ReleaseField(mReceiver);
    llk::ReleaseField(mSettings);
    llk::ReleaseField(mAggregate);
}

// Reads the vendor name the settings filter by and the interface modules are made with. A failed
// call or an answer that is not a text gives 7, lack of memory 2 and a malformed text 4; each of
// them makes Setup fail.
int32_t cSystemActor::ReadVendor()
{
    const cProducer* producer = mAggregate->Producer();
    const tInfoText answer = ReadInfoText(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code) {
            return producer->GCGetInfo(TL_INFO_VENDOR, type, buffer, size, code);
        },
        true);
    switch (answer.result) {
    case eInfoText::kCallFailed:
    case eInfoText::kNotAText:
        return 7;
    case eInfoText::kNoMemory:
        return 2;
    case eInfoText::kRead:
        // The text fills the size the producer named, up to its NUL.
        if (answer.EndsInNul())
            break;
        return 4;
    default:
        return 4;
    }
    mVendor = answer.Text();
    return 0;
}

int32_t cSystemActor::Setup(pProxy* owner, cAggregate* aggregate, TlLoadingSettings* settings, pProxy* receiver)
{
    // Retained first because ReadVendor works through it; on the early returns below the
    // destructor releases it.
    mAggregate = llk::Retained(aggregate);
    // A producer of mixed type passes here, since its interfaces may differ; AddInterface filters
    // them one by one. Both filters run before the queues are made, so an unwanted producer costs
    // little.
    if (aggregate->TlType() != kTlTypeMixed && !settings->IsTlTypeEnabled(aggregate->TlType()))
        return kProducerTypeNotWanted;
    const int32_t code = ReadVendor();
    if (code != 0)
        return code;
    if (!settings->IsVendorEnabled(mVendor.c_str()))
        return kProducerVendorNotWanted;
    const uint32_t queues = InitQueues(owner, aggregate);
    if (queues != 0)
        return static_cast<int32_t>(queues);
    mSettings = llk::Retained(settings);
    mReceiver = llk::Retained(receiver);
    mCameraDiscovery = false;
    return 0;
}

uint32_t cSystemActor::PollingPeriod() const
{
    uint32_t period = kDefaultPollingMs;
    // Set again on failure, so nothing a failed read left in the variable is used.
    if (mSettings && !mSettings->InterfacePollingPeriod(&period))
        period = kDefaultPollingMs;
    return period;
}

int32_t cSystemActor::Open(bool polling)
{
    // The handle doubles as the mark of an open system: a second Open does nothing, and the
    // failure paths clear it again.
    if (mSystem)
        return 0;
    // Needed before the feature data is made, since CreateFeatureData passes it on as the port
    // handle.
    mSystem = mAggregate->Producer()->TLHandle();
    if (!mSystem)
        return 7;
    // A system whose features cannot be made opens without them; its feature requests fail.
    InstallFeatureData(kWritableFeatures);
    cHelper* helper = mAggregate->Helper();
    if (polling) {
        const uint32_t code = helper->StartTimer(this, kInterfaceListPollingKey, 0, PollingPeriod(), true);
        if (code != 0) {
            mSystem = nullptr;
            return static_cast<int32_t>(code);
        }
    }
    // The first enumeration runs later on the actor, so Open returns without waiting for the
    // producer. FirstEnumerationDone tells when it has ended.
    const uint32_t posted = helper->PostRequest(this, kFirstEnumerationWake, false, 255);
    if (posted != 0) {
        // Done without asking whether polling was on, so no timer outlives the failed Open.
        helper->CancelTimer(this, kInterfaceListPollingKey);
        mSystem = nullptr;
        return static_cast<int32_t>(posted);
    }
    return 0;
}

void cSystemActor::Shutdown()
{
    pActor::Shutdown();
    if (!mSystem)
        return;
    // Timer and requests are stopped before the handle is dropped. A system that was not opened,
    // or is shut down already, has left above.
    mAggregate->Helper()->CancelTimer(this, kInterfaceListPollingKey);
    CloseRequests(true);
    FlushRequests();
    mSystem = nullptr;
}

FeatureDataResult cSystemActor::CreateFeatureData(uint32_t openMode)
{
    FeatureDataSpec spec;
    spec.actor = this;
    spec.producer = mAggregate->Producer();
    spec.portHandle = mSystem;
    spec.readOnly = openMode == kReadOnlyFeatures;
    spec.portName = "TLPort";
    return CreateActorFeatureData(spec);
}

// The producer's own InterfaceUpdateTimeout feature can shorten the wait but not lengthen it past
// the limit. Missing feature data, a failed read or a negative value gives the limit itself.
uint64_t cSystemActor::InterfaceUpdateTimeout()
{
    int64_t timeout = 0;
    if (!mFeatureData || !mFeatureData->features ||
        mFeatureData->features->IntGet("InterfaceUpdateTimeout", &timeout) != 0 || timeout < 0)
        return kInterfaceUpdateLimitMs;
    return std::min<uint64_t>(static_cast<uint64_t>(timeout), kInterfaceUpdateLimitMs);
}

bool cSystemActor::ReadInterfaceIds(std::vector<std::string>* ids)
{
    const cProducer* producer = mAggregate->Producer();
    bool8_t changed = 0;
    // False means the update itself failed, which callers must tell apart from an empty list. The
    // changed flag is not used; UpdateInterfaces compares the ids instead.
    if (!producer->TLUpdateInterfaceList(&changed, InterfaceUpdateTimeout()))
        return false;
    const uint32_t count = producer->TLGetNumInterfaces();
    for (uint32_t i = 0; i < count; ++i) {
        char id[256] = {};
        size_t size = sizeof id;
        // An interface whose id cannot be read is left out of the list; the others are still
        // gathered.
        if (!producer->TLGetInterfaceID(i, id, &size))
            continue;
        id[sizeof id - 1] = '\0';
        ids->emplace_back(id);
    }
    return true;
}

void cSystemActor::Report(const std::string& id, bool appeared)
{
    // Reporting is optional: without a receiver or a context the modules are still made and
    // removed, silently.
    if (!mReceiver || !mAggregate->Context())
        return;
    cGlobal* context = mAggregate->Context();
    llk::cString* text = context->Intern(id.c_str());
    // Messages are reused from the context's pool; a new one is made when the pool gives none.
    auto* message = dynamic_cast<llk::cMessage*>(context->TakeFromPool(kMessagePool));
    if (!message)
        message = llk::cMessage::New(8, 0.0f);
    if (!text || !message)
        return;
    const uint8_t data = appeared ? 1 : 0;
    message->SetType(kInterfaceDiscoveryMessage);
    if (!message->SetObject("duid", text) || !message->SetData("data", &data, 1) ||
        mReceiver->PostMessage(message, 0) != 0) {
        // Cleared first, so the next user of the pooled message does not find this id and data in
        // it.
        message->Clear();
        context->ReturnToPool(kMessagePool, message);
    }
}

void cSystemActor::AddInterface(const std::string& id)
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Room for 8 characters and the NUL. A longer type name makes the call fail with the too-small
    // code, and the interface goes on with type code 0, as does one of mixed type. Any other
    // failure skips the interface.
    char text[9] = {};
    size_t size = sizeof text;
    GC_ERROR code = GC_ERR_SUCCESS;
    uint32_t typeCode = 0;
    if (mAggregate->Producer()->TLGetInterfaceInfo(id.c_str(), INTERFACE_INFO_TLTYPE, &type, text, &size, &code)) {
        if (type != INFO_DATATYPE_STRING)
            return;
        text[sizeof text - 1] = '\0';
        typeCode = InterfaceTypeFromName(text);
        if (typeCode == kTlTypeMixed)
            typeCode = 0;
    } else if (code != GC_ERR_BUFFER_TOO_SMALL) {
        return;
    }
    if (!mSettings->IsTlTypeEnabled(typeCode))
        return;
    if (!CreateInterfaceModule(id, typeCode))
        return;
    // Noted after the module exists, so an interface that failed above is still unknown and comes
    // up again at the next update. The report comes last, when the receiver can already find the
    // module.
    mInterfaces.push_back(id);
    Report(id, true);
}

bool cSystemActor::CreateInterfaceModule(const std::string& id, uint32_t typeCode)
{
    cGlobal* context = mAggregate->Context();
    // The new module starts with the camera discovery state of this moment, so interfaces that
    // appear later follow the last request.
    cInterfaceProxy* proxy = cInterfaceProxy::Create(Owner(), id.c_str(), mAggregate, mCameraDiscovery, mSettings,
                                                     typeCode, mVendor.c_str(), mReceiver);
    // A module that cannot be made or registered is tried again at the next update.
    return proxy && context && context->AddProxy(proxy, nullptr) == 0;
}

void cSystemActor::RemoveInterfaceModule(const std::string& id)
{
    cGlobal* context = mAggregate->Context();
    llk::cObjectList* interfaces = llk::cObjectList::New(4, true);
    // The matches are gathered in a list of their own, so removing a proxy from the context does
    // not disturb the loop.
    if (!context || !interfaces || context->ListByClassAndOwner(kClassInterfaceProxy, Owner(), interfaces) != 0)
        return;
    for (uint32_t i = 0; i < interfaces->Count(); ++i) {
        auto* proxy = static_cast<pRegistrant*>(interfaces->ObjectAt(i));
        if (proxy->RegistryId() && id == proxy->RegistryId())
            context->RemoveProxy(proxy);
    }
}

int32_t cSystemActor::UpdateInterfaces()
{
    std::vector<std::string> ids;
    // A failed enumeration changes nothing; taking it for an empty list would remove every module.
    if (!ReadInterfaceIds(&ids))
        return 1;
    // Vanished interfaces go first, then new ones come. With A and B known and B and C read, A is
    // removed and reported gone, B is left alone and C is added.
    for (auto it = mInterfaces.begin(); it != mInterfaces.end();) {
        if (std::find(ids.begin(), ids.end(), *it) != ids.end()) {
            ++it;
            continue;
        }
        // Copied because the erase below destroys the string the iterator points to, and the id is
        // still needed twice.
        const std::string gone = *it;
        it = mInterfaces.erase(it);
        RemoveInterfaceModule(gone);
        Report(gone, false);
    }
    for (const std::string& id : ids)
        if (std::find(mInterfaces.begin(), mInterfaces.end(), id) == mInterfaces.end())
            AddInterface(id);
    return 0;
}

void cSystemActor::OnWake(uint64_t value)
{
    if (value != kFirstEnumerationWake)
        return;
    // Scheduler workers have no pool of their own.
    llk::cAutoreleasePool pool;
    std::vector<std::string> ids;
    if (ReadInterfaceIds(&ids))
        for (const std::string& id : ids)
            AddInterface(id);
    // Set even when the enumeration failed, so start-up does not wait out its limit for a producer
    // that cannot list its interfaces.
    mFirstEnumerationDone = true;
}

void cSystemActor::OnTick(uint64_t key, uint64_t)
{
    if (key != kInterfaceListPollingKey)
        return;
    // The proxies and lists made during an update may be autoreleased; the pool lets them go at
    // the end of each tick.
    llk::cAutoreleasePool pool;
    UpdateInterfaces();
}

int32_t cSystemActor::FillInfo(LrxTransportLayerInfo* record)
{
    if (!record)
        return 12;
    bool failed = false;
    // Missing texts become null in the record, and one failure does not stop the others from being
    // read. At the end lack of memory gives 2 and a missing id 8, while the other texts may be
    // absent.
    record->idString = InternedInfo(mAggregate, TL_INFO_ID, &failed);
    record->vendor = InternedInfo(mAggregate, TL_INFO_VENDOR, &failed);
    record->modelName = InternedInfo(mAggregate, TL_INFO_MODEL, &failed);
    record->version = InternedInfo(mAggregate, TL_INFO_VERSION, &failed);
    const char* type = InternedInfo(mAggregate, TL_INFO_TLTYPE, &failed);
    record->path = InternedInfo(mAggregate, TL_INFO_PATHNAME, &failed);
    record->displayName = InternedInfo(mAggregate, TL_INFO_DISPLAYNAME, &failed);
    record->type = static_cast<LrxTransportLayerType>(type ? InterfaceTypeFromName(type) : 0);
    if (failed)
        return 2;
    return record->idString ? 0 : 8;
}

bool cSystemActor::OnRequest(llk::cRequest* request)
{
    llk::cAutoreleasePool pool;
    // The same data pointer is a flag byte for the switching requests and a record for the info
    // request; the tag decides which. A null flag means off when switching.
    auto* flag = static_cast<uint8_t*>(request->Data());
    switch (static_cast<Request::RequestUid>(request->Tag())) {
    case Request::kModuleInfoUid:
        request->SetResult(static_cast<uint32_t>(FillInfo(static_cast<LrxTransportLayerInfo*>(request->Data()))));
        return true;
    case Request::kCameraDiscoveryUid:
        // Affects modules created from now on; those that exist are not told here.
        mCameraDiscovery = flag && *flag;
        request->SetResult(static_cast<uint32_t>(0));
        return true;
    case Request::kFirstEnumerationUid:
        if (flag)
            *flag = mFirstEnumerationDone ? 1 : 0;
        request->SetResult(static_cast<uint32_t>(flag ? 0 : 12));
        return true;
    case Request::kInterfaceDiscoveryUid: {
        cHelper* helper = mAggregate->Helper();
        // The period is read from the settings at each start, so switching polling off and on
        // picks up a changed one.
        const uint32_t code = flag && *flag ? helper->StartTimer(this, kInterfaceListPollingKey, 0, PollingPeriod(), true)
                                            : helper->CancelTimer(this, kInterfaceListPollingKey);
        request->SetResult(static_cast<int32_t>(code));
        return true;
    }
    case Request::kInterfaceUpdateUid:
        request->SetResult(static_cast<uint32_t>(UpdateInterfaces()));
        return true;
    default:
        return pActor::OnRequest(request);
    }
}

cSystemProxy* cSystemProxy::Create(const char* path, cAggregate* aggregate, TlLoadingSettings* settings,
                                   bool polling, pProxy* receiver, int32_t* code)
{
    // The answer when an allocation fails before any step has set a code of its own.
    int32_t result = 2;
    cSystemProxy* proxy = llk::tFactory::Make<cSystemProxy>([&](cSystemProxy* p) {
        llk::cString* identifier = llk::cString::New(path, false);
        cSystemActor* actor = llk::tFactory::Make<cSystemActor>();
        if (!identifier || !actor)
            return llk::kNoMemory;
        p->Setup(nullptr, identifier, aggregate);
        // Filtering happens before scheduling, so an unwanted producer's actor never runs; its
        // code reaches the caller through `code`.
        result = actor->Setup(p, aggregate, settings, receiver);
        if (result != 0)
            return llk::kFailed;
        result = static_cast<int32_t>(aggregate->Helper()->ScheduleActor(actor, 0));
        if (result != 0)
            return llk::kFailed;
        // Stored once scheduled, since Close detaches and removes whatever is stored here. It
        // comes before Open, so a failed Open leaves Close an actor to take down.
        p->mActor = llk::Retained(actor);
        result = actor->Open(polling);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (code)
        *code = proxy ? 0 : result;
    return proxy;
}

cSystemProxy::~cSystemProxy()
{
    Close();
    delete mInfo;
}

void cSystemProxy::Close()
{
    // Makes a second Close harmless; the destructor calls it again after an explicit one.
    if (!mActor)
        return;
    auto* aggregate = static_cast<cAggregate*>(Host());
    aggregate->Helper()->DetachActor(mActor);
    // Between detaching and removal: Shutdown cancels the timer and flushes the requests through
    // the helper while the actor is still known to it.
    mActor->Shutdown();
    aggregate->Helper()->RemoveActor(mActor);
    llk::ReleaseField(mActor);
}

int32_t cSystemProxy::Info(LrxTransportLayerInfo* record)
{
    if (!record)
        return 12;
    // Held across the request: threads asking at once read the producer once. The actor never
    // asks its proxy for this.
    std::lock_guard<std::mutex> guard(mInfoLock);
    if (mInfo) {
        *record = *mInfo;
        return 0;
    }
    const int32_t code = SendRequestId(Request::kModuleInfoUid, record);
    if (code != 0)
        return code;
    // The actor leaves this field alone; the handle belongs to the proxy.
    record->transportLayerHandle = Handle();
    // Failed requests are not cached. If the copy cannot be allocated the caller still gets its
    // record, and the next call asks the actor again.
    mInfo = new (std::nothrow) LrxTransportLayerInfo(*record);
    return 0;
}

int32_t cSystemProxy::SetCameraDiscovery(bool on)
{
    uint8_t flag = on ? 1 : 0;
    return SendRequestId(Request::kCameraDiscoveryUid, &flag);
}

int32_t cSystemProxy::FirstEnumerationDone(bool* done)
{
    // Starts at 0, so a request that fails before the actor answers reads as not done, next to its
    // code.
    uint8_t flag = 0;
    const int32_t code = SendRequestId(Request::kFirstEnumerationUid, &flag);
    *done = flag != 0;
    return code;
}

int32_t cSystemProxy::SetInterfacePolling(bool on)
{
    uint8_t flag = on ? 1 : 0;
    return SendRequestId(Request::kInterfaceDiscoveryUid, &flag);
}

// Forces an update outside the timer and returns 1 when the producer's own list update failed.
int32_t cSystemProxy::UpdateInterfaces()
{
    return SendRequestId(Request::kInterfaceUpdateUid, nullptr);
}

} // namespace lrx
