/*
 * Opens one GenTL interface, lists its devices, watches them for changes and answers queries about
 * it and its cameras. The proxy checks arguments and sends requests; the actor serves them in
 * OnRequest and makes the calls to the producer. With discovery on, each tick reads a new device
 * list, keeps the one before, and posts the differences to the receiver as messages. An
 * asynchronous update is only noted by its request; a wake posted to the actor does the work and
 * signals the sender. Texts in records and messages are interned in the context, so their pointers
 * outlive the request.
 */
#include "InterfaceModule.h"

#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "DirectPort.h"
#include "ExtendedCameraId.h"
#include "GenericRequest.h"
#include "Global.h"
#include "Helper.h"
#include "Producer.h"
#include "RequestIds.h"
#include "SystemModule.h"
#include "TlLoadingSettings.h"

#include "llk/AutoreleasePool.h"
#include "llk/Dictionary.h"
#include "llk/Mutex.h"
#include "llk/Request.h"
#include "llk/Semaphore.h"
#include "llk/String.h"

#include <algorithm>
#include <cstring>

namespace lrx {

namespace {

// Marks the wake that StartAsyncUpdate posts; OnWake ignores other values.
constexpr uint64_t kAsyncUpdateWake = 11;
constexpr size_t kIdBufferSize = 512;
constexpr size_t kDisplayNameSize = 128;
constexpr const char* kMessagePool = "cMessage";

// Request records of the interface.
struct tInterfaceInfoRecord
{
    uint32_t type = 0;
    const char* displayName = nullptr;
};

// The record lives on the sender's stack, so the actor takes its own reference to the semaphore
// and its own share of the cell before it answers.
struct tAsyncUpdateRecord
{
    llk::cSemaphore* semaphore = nullptr;
    std::shared_ptr<tDeviceListUpdateCell> cell;
};

struct tCameraInfosRecord
{
    LrxCameraInfo* records = nullptr;
    uint32_t index = 0;
    uint32_t maximum = 0; // in: room; out: records filled
};

// The camera-change record of message 257, as the supervisor reads it.
struct tCameraChange
{
    // Points into a text that the context keeps for its life, so it still holds when the receiver
    // gets to the message.
    const char* extendedId;
    uint8_t previous;
    uint8_t current;
};

// A string answer of IFGetDeviceInfo, zero-terminated within the buffer.
GC_ERROR DeviceText(const cProducer* producer, IF_HANDLE handle, const char* deviceId, DEVICE_INFO_CMD command,
                    std::string* text)
{
    char buffer[kIdBufferSize] = {};
    size_t size = sizeof buffer;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!producer->IFGetDeviceInfo(handle, deviceId, command, &type, buffer, &size, &code))
        return code;
    // A producer may fill the buffer without a NUL. Setting the last byte bounds the text at 511
    // characters, and a longer one is cut there.
    buffer[sizeof buffer - 1] = '\0';
    text->assign(buffer);
    return GC_ERR_SUCCESS;
}

GC_ERROR AccessStatus(const cProducer* producer, IF_HANDLE handle, const char* deviceId, int32_t* status)
{
    int32_t value = 0;
    size_t size = sizeof value;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!producer->IFGetDeviceInfo(handle, deviceId, DEVICE_INFO_ACCESS_STATUS, &type, &value, &size, &code))
        return code;
    // Refuses an answer of another type or width rather than reading its bytes as a status.
    if (size != sizeof value || type != INFO_DATATYPE_INT32)
        return GC_ERR_INVALID_PARAMETER;
    *status = value;
    return GC_ERR_SUCCESS;
}

} // namespace

// A device counts by its access mode whether or not it is open, so one that goes from READWRITE to
// OPEN_READWRITE keeps its state and PostDeviceChange sends nothing.
uint8_t DeviceStateOfAccessStatus(int32_t status)
{
    switch (status) {
    case DEVICE_ACCESS_STATUS_READWRITE:
    case DEVICE_ACCESS_STATUS_OPEN_READWRITE:
        return kDeviceReadWrite;
    case DEVICE_ACCESS_STATUS_READONLY:
    case DEVICE_ACCESS_STATUS_OPEN_READONLY:
        return kDeviceReadOnly;
    case DEVICE_ACCESS_STATUS_NOACCESS:
        return kDeviceNoAccess;
    case DEVICE_ACCESS_STATUS_BUSY:
        return kDeviceBusy;
    default:
        return kDeviceUnknown;
    }
}

// Unlike DeviceStateOfAccessStatus, this gives the open states no access: they fall to the default
// with busy and no access and answer 0. Only the status that says unknown answers
// LrxAccessModeUnknown.
uint32_t PermittedAccessOfStatus(int32_t status)
{
    switch (status) {
    case DEVICE_ACCESS_STATUS_UNKNOWN:
        return LrxAccessModeUnknown;
    case DEVICE_ACCESS_STATUS_READWRITE:
        return LrxAccessModeFull | LrxAccessModeRead | LrxAccessModeExclusive;
    case DEVICE_ACCESS_STATUS_READONLY:
        return LrxAccessModeRead;
    default:
        return 0;
    }
}

// ---- actor -------------------------------------------------------------------------------------

cInterfaceActor::~cInterfaceActor()
{
    // Only references are dropped here; closing the interface and waking a waiting sender is the
    // work of Shutdown.
    llk::ReleaseField(mPendingSemaphore);
    llk::ReleaseField(mUpdateLock);
    llk::ReleaseField(mPort);
    llk::ReleaseField(mReceiver);
    llk::ReleaseField(mAggregate);
}

int32_t cInterfaceActor::Setup(pProxy* owner, cAggregate* aggregate, uint32_t type, pProxy* receiver,
                               const std::string& prefix)
{
    // The lock doubles as the mark of a finished Setup. It is kept only after InitQueues has
    // succeeded, and from then on another call answers 17.
    if (mUpdateLock)
        return 17;
    llk::cMutex* lock = llk::cMutex::New();
    if (!lock)
        return 2;
    const uint32_t code = InitQueues(owner, aggregate);
    if (code != 0)
        return static_cast<int32_t>(code);
    mUpdateLock = llk::Retained(lock);
    mAggregate = llk::Retained(aggregate);
    mReceiver = llk::Retained(receiver);
    mType = type;
    mPrefix = prefix;
    return 0;
}

FeatureDataResult cInterfaceActor::CreateFeatureData(uint32_t)
{
    FeatureDataSpec spec;
    // The features are reached through mPort, so the port has to exist before the feature data is
    // made.
    spec.actor = this;
    spec.port = mPort;
    spec.portName = "InterfacePort";
    return CreateActorFeatureData(spec);
}

int32_t cInterfaceActor::Open(const char* id, bool discovery, const char* vendor, TlLoadingSettings* settings)
{
    // On an open interface the arguments are not looked at, so a second Open changes neither the
    // polling nor the timeout.
    if (mInterface)
        return 0;
    mDiscovery = false;
    FinishAsyncUpdate();
    const cProducer* producer = mAggregate->Producer();
    GC_ERROR opened = GC_ERR_SUCCESS;
    // A success without a handle counts as a failure and answers GC_ERR_INVALID_HANDLE. The field
    // is set back to null because the other methods take a non-null handle to mean open.
    if (!producer->TLOpenInterface(id, &mInterface, &opened) || !mInterface) {
        mInterface = nullptr;
        return opened != GC_ERR_SUCCESS ? opened : GC_ERR_INVALID_HANDLE;
    }
    int32_t code = 0;
    mPort = llk::Retained(cDirectPort::Create(mAggregate->Producer(), mInterface, false));
    if (!mPort)
        code = 2;
    // An interface without usable features still lists its devices.
    if (code == 0)
        InstallFeatureData(1);
    if (code == 0 && settings) {
        uint32_t value = 0;
        if (settings->FindPeriod(TlLoadingSettings::kDevicePolling, mType, vendor, &value))
            mPollingMs = value;
        // Whether a timeout was set is kept apart from its value, so DeviceListTimeout can put the
        // setting before the interface's own feature even when the value is 0.
        mTimeoutOverride = settings->FindPeriod(TlLoadingSettings::kUpdateDeviceListTimeout, mType, vendor, &value);
        if (mTimeoutOverride)
            mTimeoutMs = value;
    }
    if (code == 0) {
        mCurrent.reserve(4);
        mPrevious.reserve(4);
    }
    // The timer starts last, when the period from the settings is known. mDiscovery becomes true
    // only if it really runs, so Shutdown cancels only a timer that was started.
    if (code == 0 && discovery) {
        code = static_cast<int32_t>(
            mAggregate->Helper()->StartTimer(this, kDeviceListPollingKey, 0, mPollingMs, true));
        mDiscovery = code == 0;
    }
    // Undoes a half-finished Open. With mInterface null again, the Shutdown that follows from
    // RetireActor returns early and does not close the handle a second time.
    if (code != 0) {
        pActor::Shutdown();
        llk::ReleaseField(mPort);
        producer->IFClose(mInterface);
        mInterface = nullptr;
    }
    return code;
}

void cInterfaceActor::Shutdown()
{
    pActor::Shutdown();
    if (!mInterface)
        return;
    if (mDiscovery)
        mAggregate->Helper()->CancelTimer(this, kDeviceListPollingKey);
    mDiscovery = false;
    // The receiver is told that each listed device is gone, from its last state to absent. The
    // list is filled by discovery, so an interface that never polled posts nothing.
    for (const tDevice& device : mCurrent)
        PostDeviceChange(device.id, device.state, kDeviceAbsent);
    mAggregate->Producer()->IFClose(mInterface);
    mInterface = nullptr;
    CloseRequests(true);
    FlushRequests();
    // This comes after the queue is closed and flushed, since a request accepted earlier may have
    // left an update pending whose wake no longer gets to run.
    FinishAsyncUpdate();
}

uint64_t cInterfaceActor::DeviceListTimeout()
{
    // The setting wins, then the interface's DeviceUpdateTimeout feature, then the default. A
    // negative feature value is passed over, because -1 as an unsigned 64-bit number is GenTL's
    // infinite timeout and would block the actor.
    if (mTimeoutOverride)
        return mTimeoutMs;
    int64_t value = 0;
    if (mFeatureData && mFeatureData->features && mFeatureData->features->IntGet("DeviceUpdateTimeout", &value) == 0 &&
        value >= 0)
        return static_cast<uint64_t>(value);
    return kDefaultDeviceListTimeoutMs;
}

GC_ERROR cInterfaceActor::UpdateDeviceList()
{
    // The call needs the flag, but it is not passed on: ReportChanges compares the lists itself,
    // which also shows a device whose access status alone has changed.
    bool8_t changed = 0;
    GC_ERROR code = GC_ERR_SUCCESS;
    mAggregate->Producer()->IFUpdateDeviceList(mInterface, &changed, DeviceListTimeout(), &code);
    return code;
}

bool cInterfaceActor::RefreshDeviceList()
{
    // When the update or the count fails, both lists stay as they were, so one bad round does not
    // make every device look gone.
    if (UpdateDeviceList() != GC_ERR_SUCCESS)
        return false;
    const cProducer* producer = mAggregate->Producer();
    uint32_t count = 0;
    if (!producer->IFGetNumDevices(mInterface, &count))
        return false;
    std::vector<tDevice> list;
    // The count comes from the producer, so the memory reserved up front is capped at 256 entries;
    // the loop still goes through all of them.
    list.reserve(std::min<uint32_t>(count, 256));
    for (uint32_t i = 0; i < count; ++i) {
        char id[kIdBufferSize] = {};
        size_t size = sizeof id;
        if (!producer->IFGetDeviceID(mInterface, i, id, &size))
            continue;
        id[sizeof id - 1] = '\0';
        int32_t status = 0;
        const GC_ERROR code = AccessStatus(producer, mInterface, id, &status);
        // A producer that does not implement the access status still has its devices listed, as
        // unknown. Any other error leaves the device out of the new list, and ReportChanges then
        // reports it as absent.
        uint8_t state = kDeviceUnknown;
        if (code == GC_ERR_SUCCESS)
            state = DeviceStateOfAccessStatus(status);
        else if (code != GC_ERR_NOT_IMPLEMENTED)
            continue;
        list.push_back({id, state});
    }
    // Two swaps move the lists on without copying: mPrevious gets the last round, mCurrent the new
    // one, and the oldest is freed with the local list.
    mPrevious.swap(mCurrent);
    mCurrent.swap(list);
    return true;
}

void cInterfaceActor::PostDeviceChange(const std::string& deviceId, uint8_t previous, uint8_t current)
{
    cGlobal* context = mAggregate->Context();
    // Equal states are no change, which lets ReportChanges hand over each device of the previous
    // list without comparing first.
    if (previous == current || !mReceiver || !context)
        return;
    llk::cString* extended = context->Intern(ExtendedCameraId(mPrefix, deviceId.c_str()).c_str());
    auto* message = dynamic_cast<llk::cMessage*>(context->TakeFromPool(kMessagePool));
    if (!message)
        message = llk::cMessage::New(8, 0.0f);
    if (!extended || !message)
        return;
    const tCameraChange change{extended->Text(), previous, current};
    message->SetType(kCameraDiscoveryMessage);
    // A message that could not be filled or was refused is cleared and goes back to the pool here.
    // One that was posted must not, since the receiver has yet to read it.
    if (!message->SetData("data", &change, sizeof change) || mReceiver->PostMessage(message, 0) != 0) {
        message->Clear();
        context->ReturnToPool(kMessagePool, message);
    }
}

void cInterfaceActor::ReportChanges()
{
    auto find = [](const std::vector<tDevice>& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const tDevice& d) { return d.id == id; });
    };
    // With A read-write and B busy before, and A busy and C read-only now, this loop posts A from
    // read-write to busy and B from busy to absent; the next posts C from absent to read-only.
    for (const tDevice& before : mPrevious) {
        auto now = find(mCurrent, before.id);
        PostDeviceChange(before.id, before.state, now == mCurrent.end() ? uint8_t(kDeviceAbsent) : now->state);
    }
    // Devices in both lists were dealt with above, so only those new to this round are posted.
    for (const tDevice& now : mCurrent)
        if (find(mPrevious, now.id) == mPrevious.end())
            PostDeviceChange(now.id, kDeviceAbsent, now.state);
}

void cInterfaceActor::OnTick(uint64_t key, uint64_t)
{
    if (key != kDeviceListPollingKey)
        return;
    // Messages from the context's pool come autoreleased; this scope lets go of them at the end of
    // each tick.
    llk::cAutoreleasePool pool;
    if (RefreshDeviceList() && mReceiver && Owner())
        ReportChanges();
}

int32_t cInterfaceActor::SwitchDiscovery(bool on)
{
    // Asking for the state that already holds answers 17 and leaves the timer alone.
    if (on == mDiscovery)
        return 17;
    cHelper* helper = mAggregate->Helper();
    if (!on) {
        helper->CancelTimer(this, kDeviceListPollingKey);
        mDiscovery = false;
        return 0;
    }
    // The first tick then reports changes against what is there now, not against nothing.
    RefreshDeviceList();
    const uint32_t code = helper->StartTimer(this, kDeviceListPollingKey, 0, mPollingMs, true);
    // When the timer could not be started the flag stays false, so a second attempt is not turned
    // away with 17.
    mDiscovery = code == 0;
    return static_cast<int32_t>(code);
}

int32_t cInterfaceActor::StartAsyncUpdate(void* data)
{
    auto* record = static_cast<tAsyncUpdateRecord*>(data);
    llk::cMutexGuard guard(mUpdateLock);
    if (!record || !record->semaphore || !record->cell)
        return 12;
    // One update can be pending at a time. The cell marks it until FinishAsyncUpdate clears it.
    if (mPendingCell)
        return 17;
    mPendingSemaphore = llk::Retained(record->semaphore);
    mPendingCell = record->cell;
    // The update is put off to a wake so that this request is answered at once; the producer's
    // call may take as long as the device list timeout.
    const uint32_t posted = mAggregate->Helper()->PostRequest(this, kAsyncUpdateWake, false, 255);
    // Without a wake nobody would signal the semaphore, so the pending update is withdrawn. The
    // sender learns of it from the code, and the next request does not get 17.
    if (posted != 0) {
        llk::ReleaseField(mPendingSemaphore);
        mPendingCell.reset();
    }
    return static_cast<int32_t>(posted);
}

void cInterfaceActor::FinishAsyncUpdate()
{
    // Called with the result written, or at shutdown with the preset 4: a waiting sender must
    // never wait for ever.
    llk::cSemaphore* semaphore = nullptr;
    {
        // The semaphore is taken out under the lock, so of two callers only one finds it and it is
        // signalled once. The Release after the signal ends the reference that StartAsyncUpdate
        // took.
        llk::cMutexGuard guard(mUpdateLock);
        semaphore = mPendingSemaphore;
        mPendingSemaphore = nullptr;
        mPendingCell.reset();
    }
    if (semaphore) {
        semaphore->Signal(1);
        semaphore->Release();
    }
}

void cInterfaceActor::OnWake(uint64_t value)
{
    if (value != kAsyncUpdateWake)
        return;
    llk::cAutoreleasePool pool;
    // The producer is called outside the lock, as it may take long. An interface closed in the
    // meantime answers 4.
    const int32_t result = mInterface ? UpdateDeviceList() : 4;
    {
        llk::cMutexGuard guard(mUpdateLock);
        // The result has to be in the cell before FinishAsyncUpdate signals, because the woken
        // sender reads it from there. The cell is shared, so it also outlasts a sender that no
        // longer waits.
        if (mPendingCell)
            mPendingCell->result.store(result);
    }
    FinishAsyncUpdate();
}

int32_t cInterfaceActor::FillInfo(void* data)
{
    auto* record = static_cast<tInterfaceInfoRecord*>(data);
    if (!record)
        return 11;
    // The name is asked for until one has been kept and is reused from then on. A failed query or
    // an answer that is not a text leaves it null without failing the request.
    if (!mDisplayName && mAggregate->Context()) {
        char name[kDisplayNameSize] = {};
        size_t size = sizeof name;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        if (mAggregate->Producer()->IFGetInfo(mInterface, INTERFACE_INFO_DISPLAYNAME, &type, name, &size) &&
            type == INFO_DATATYPE_STRING) {
            name[sizeof name - 1] = '\0';
            if (llk::cString* kept = mAggregate->Context()->Intern(name))
                mDisplayName = kept->Text();
        }
    }
    record->type = mType;
    record->displayName = mDisplayName;
    return 0;
}

int32_t cInterfaceActor::FillCameraInfo(const char* deviceId, LrxCameraInfo* record)
{
    cGlobal* context = mAggregate->Context();
    const cProducer* producer = mAggregate->Producer();
    if (!context)
        return 4;
    std::string text;
    GC_ERROR code = DeviceText(producer, mInterface, deviceId, DEVICE_INFO_ID, &text);
    if (code != GC_ERR_SUCCESS)
        return code;
    llk::cString* id = context->Intern(text.c_str());
    if (!id)
        return 2;
    record->idString = id->Text();
    llk::cString* extended = context->Intern(ExtendedCameraId(mPrefix, id->Text()).c_str());
    if (!extended)
        return 2;
    record->idExtended = extended->Text();
    // Without memory for one of these texts the field is null and the record still counts as
    // filled, whereas the two ids above end the call with 2.
    auto keep = [&](const std::string& value) -> const char* {
        llk::cString* kept = context->Intern(value.c_str());
        return kept ? kept->Text() : nullptr;
    };
    if ((code = DeviceText(producer, mInterface, deviceId, DEVICE_INFO_DISPLAYNAME, &text)) != GC_ERR_SUCCESS)
        return code;
    record->displayName = keep(text);
    if ((code = DeviceText(producer, mInterface, deviceId, DEVICE_INFO_MODEL, &text)) != GC_ERR_SUCCESS)
        return code;
    record->modelName = keep(text);
    code = DeviceText(producer, mInterface, deviceId, DEVICE_INFO_SERIAL_NUMBER, &text);
    if (code == GC_ERR_NOT_AVAILABLE || code == GC_ERR_NOT_IMPLEMENTED)
        text = "N/A";
    else if (code != GC_ERR_SUCCESS)
        return code;
    record->serialNumber = keep(text);
    int32_t status = 0;
    code = AccessStatus(producer, mInterface, deviceId, &status);
    if (code == GC_ERR_NOT_AVAILABLE || code == GC_ERR_NOT_IMPLEMENTED)
        record->permittedAccess = LrxAccessModeUnknown;
    else if (code != GC_ERR_SUCCESS)
        return code;
    else
        record->permittedAccess = PermittedAccessOfStatus(status);
    return 0;
}

int32_t cInterfaceActor::CameraInfoById(const char* deviceId, LrxCameraInfo* record)
{
    if (!deviceId || !record)
        return 12;
    llk::cAutoreleasePool pool;
    return FillCameraInfo(deviceId, record);
}

int32_t cInterfaceActor::FillCameraInfos(void* data)
{
    auto* record = static_cast<tCameraInfosRecord*>(data);
    if (!record || !record->records)
        return 11;
    const cProducer* producer = mAggregate->Producer();
    uint32_t count = 0;
    if (!producer->IFGetNumDevices(mInterface, &count))
        return 7;
    // The index has to name an existing device, so an interface without devices answers 15 even
    // for index 0.
    if (record->index >= count)
        return 15;
    uint32_t filled = 0;
    int32_t result = 0;
    // With 5 devices, index 3 and room for 4, the first two records take devices 3 and 4; the loop
    // ends at index 5 and maximum becomes 2. An error ends it at that device.
    while (result == 0 && record->index < count && filled < record->maximum) {
        char id[kIdBufferSize] = {};
        size_t size = sizeof id;
        GC_ERROR code = GC_ERR_SUCCESS;
        if (!producer->IFGetDeviceID(mInterface, record->index, id, &size, &code)) {
            result = code;
            break;
        }
        id[sizeof id - 1] = '\0';
        result = FillCameraInfo(id, &record->records[filled]);
        if (result != 0)
            break;
        ++record->index;
        ++filled;
    }
    record->maximum = filled;
    return result;
}

bool cInterfaceActor::OnRequest(llk::cRequest* request)
{
    llk::cAutoreleasePool pool;
    void* data = request->Data();
    int32_t result = 0;
    switch (static_cast<Request::RequestUid>(request->Tag())) {
    case Request::kModuleInfoUid:
        result = FillInfo(data);
        break;
    case Request::kDeviceListUid:
        switch (static_cast<Request::RequestTag>(request->SubTag())) {
        case Request::kUpdateDeviceListTag:
            result = UpdateDeviceList();
            break;
        case Request::kUpdateDeviceListAsyncTag:
            result = StartAsyncUpdate(data);
            break;
        case Request::kDeviceCountTag: {
            // The preset is what a request without a place for the count gets as its answer.
            GC_ERROR code = GC_ERR_INVALID_PARAMETER;
            if (data)
                mAggregate->Producer()->IFGetNumDevices(mInterface, static_cast<uint32_t*>(data), &code);
            result = code;
            break;
        }
        case Request::kDeviceInfosTag:
            result = FillCameraInfos(data);
            break;
        default:
            result = 8;
            break;
        }
        break;
    case Request::kCameraDiscoveryUid:
        result = data ? SwitchDiscovery(*static_cast<uint8_t*>(data) != 0) : 12;
        break;
    case Request::kInterfaceGenericUid:
        // Handed on whole: falling through to SetResult below would overwrite the answer with 0.
        return ServeGenericRequest(request);
    default:
        return pActor::OnRequest(request);
    }
    // GenTL error codes are negative; the cast keeps their bits, so turning the result back into
    // int32_t gives the same code.
    request->SetResult(static_cast<uint32_t>(result));
    return true;
}

// ---- proxy -------------------------------------------------------------------------------------

cInterfaceProxy* cInterfaceProxy::Create(pProxy* transportLayer, const char* interfaceId, cAggregate* aggregate,
                                         bool discovery, TlLoadingSettings* settings, uint32_t type,
                                         const char* vendor, pProxy* receiver)
{
    if (!transportLayer || !interfaceId || !aggregate || !aggregate->Producer())
        return nullptr;
    return llk::tFactory::Make<cInterfaceProxy>([&](cInterfaceProxy* p) {
        // The qualifier is needed because the class has a member of the same name, which would
        // hide the free function.
        p->mPrefix = lrx::ExtendedIdPrefix(transportLayer->RegistryId(), interfaceId);
        p->mType = type;
        llk::cString* identifier = llk::cString::New(interfaceId, false);
        cInterfaceActor* actor = llk::tFactory::Make<cInterfaceActor>();
        if (!identifier || !actor)
            return llk::kNoMemory;
        p->Setup(transportLayer, identifier, aggregate);
        if (actor->Setup(p, aggregate, type, receiver, p->mPrefix) != 0)
            return llk::kFailed;
        if (aggregate->Helper()->ScheduleActor(actor, 0) != 0)
            return llk::kFailed;
        // The proxy takes its reference before Open, so that when Open fails its destructor still
        // finds the scheduled actor and retires it. Scheduling comes before Open because Open may
        // start a timer for the actor.
        p->mActor = llk::Retained(actor);
        return actor->Open(interfaceId, discovery, vendor, settings) == 0 ? llk::kOK : llk::kFailed;
    });
}

cInterfaceProxy::~cInterfaceProxy()
{
    // There is no actor to retire when Create failed before it was scheduled.
    if (mActor) {
        RetireActor(static_cast<cAggregate*>(Host())->Helper(), mActor);
        llk::ReleaseField(mActor);
    }
}

void* cInterfaceProxy::GenTLHandle() const
{
    return mActor ? mActor->ModuleHandle() : nullptr;
}

int32_t cInterfaceProxy::Info(LrxInterfaceInfo* record)
{
    if (!record)
        return 12;
    // The actor supplies the type and the display name, the proxy the identifier and the handles.
    // The caller's record is written only once the request has succeeded.
    tInterfaceInfoRecord answer;
    const int32_t code = SendRequestId(Request::kModuleInfoUid, &answer);
    if (code != 0)
        return code;
    record->idString = Identifier() ? Identifier()->Text() : nullptr;
    record->displayName = answer.displayName;
    record->interfaceHandle = Handle();
    record->transportLayerHandle = Parent() ? Parent()->Handle() : 0;
    record->interfaceType = static_cast<LrxTransportLayerType>(answer.type);
    return 0;
}

int32_t cInterfaceProxy::UpdateDeviceList()
{
    return SendRequest(Request::kDeviceListUid, Request::kUpdateDeviceListTag, nullptr,
                       Request::PriorityOf(Request::kDeviceListUid, Request::kUpdateDeviceListTag), 0);
}

int32_t cInterfaceProxy::UpdateDeviceListAsync(llk::cSemaphore* semaphore,
                                               const std::shared_ptr<tDeviceListUpdateCell>& cell)
{
    tAsyncUpdateRecord record{semaphore, cell};
    // An answer of 0 means only that the update is under way; its outcome is in the cell once the
    // semaphore has been signalled.
    return SendRequest(Request::kDeviceListUid, Request::kUpdateDeviceListAsyncTag, &record,
                       Request::PriorityOf(Request::kDeviceListUid, Request::kUpdateDeviceListAsyncTag), 0);
}

int32_t cInterfaceProxy::DeviceCount(uint32_t* count)
{
    if (!count)
        return 12;
    return SendRequest(Request::kDeviceListUid, Request::kDeviceCountTag, count,
                       Request::PriorityOf(Request::kDeviceListUid, Request::kDeviceCountTag), 0);
}

int32_t cInterfaceProxy::CameraInfos(LrxCameraInfo* records, uint32_t first, uint32_t* count)
{
    if (!records || !count)
        return 12;
    tCameraInfosRecord record{records, first, *count};
    const int32_t code = SendRequest(Request::kDeviceListUid, Request::kDeviceInfosTag, &record,
                                     Request::PriorityOf(Request::kDeviceListUid, Request::kDeviceInfosTag), 0);
    if (code != 0)
        return code;
    // The handles belong to the proxies, so they are added here, to the records the actor reports
    // as filled. After a failure count keeps the caller's value.
    const LrxHandle transportLayer = Parent() ? Parent()->Handle() : 0;
    for (uint32_t i = 0; i < record.maximum && i < *count; ++i) {
        records[i].transportLayerHandle = transportLayer;
        records[i].interfaceHandle = Handle();
    }
    *count = record.maximum;
    return 0;
}

void cInterfaceProxy::SetDiscovery(bool on)
{
    // OnRequest reads a single uint8_t through the data pointer, so the flag is sent as one.
    uint8_t flag = on ? 1 : 0;
    SendRequestId(Request::kCameraDiscoveryUid, &flag);
}

int32_t cInterfaceProxy::CameraInfoById(const char* deviceId, LrxCameraInfo* record)
{
    if (!deviceId || !record)
        return 12;
    // Only the pointers go into the call, so the id and the record must stay valid until the
    // request is answered.
    auto call = MakeGenericRequest(&cInterfaceActor::CameraInfoById, deviceId, record);
    return SendGenericRequest(Request::kInterfaceGenericUid, &call);
}

std::string ExtendedCameraIdOf(const cInterfaceProxy* interface, const char* deviceId)
{
    return ExtendedCameraId(interface->ExtendedIdPrefix(), deviceId);
}

} // namespace lrx
