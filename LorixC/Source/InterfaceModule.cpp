/*
 * Runs one GenTL interface as an actor and gives the library a proxy to talk to it. Proxy methods
 * pack their arguments into a request with a tag and a subtag; the actor serves it and writes
 * results through the caller's pointers. Device changes take the other way: from the producer's
 * event through the helper's listener to OnEventData, which posts a camera message. The feature
 * set is loaded on the first OpenFeatures, and discovery settings are then written through it
 * instead of the port.
 */
#include "Aggregate.h"
#include "Features.h"
#include "Global.h"
#include "Helper.h"
#include "Modules.h"
#include "Producer.h"
#include "VendorGenTL.h"
#include "llk/Request.h"
#include "llk/String.h"

#include <cstring>

namespace lrx {

namespace {

// Names this actor's event at the listener: the same tag adds it, removes it and marks its data in
// OnEventData.
constexpr uint64_t kEventTag = 10;
constexpr EVENT_TYPE kDeviceChanged = 1001;
constexpr size_t kDeviceIdSize = 512;
constexpr uint64_t kDiscoveryModeRegister = 0xF000029C;
constexpr uint64_t kDiscoveryDurationRegister = 0xF00002C4;

// OnRequest accepts the range from the first to the last value, so the numbers must stay
// consecutive and a new one needs that test adjusted.
enum : int32_t {
    kReqInfo = 241,
    kReqOpen = 242,
    kReqClose = 243,
    kReqDevices = 244,
    kReqDiscoveryMode = 245,
    kReqDiscoveryDuration = 246,
};

// Carries a ListCameras call to the actor. The capacity goes in as the room in records and comes
// back as the number of entries tried; List also moves start forward.
struct tCameraListRecord
{
    LrxCameraInfo* records;
    uint32_t start;
    uint32_t capacity;
};

struct tCameraRecord
{
    const char* id;
    LrxCameraInfo* record;
};

} // namespace

// Owns the producer's interface handle from Open to Shutdown. A null mHandle means closed, and
// both methods test it, so a repeated call does nothing to the interface.
class cInterfaceActor : public pActor
{
public:
    ~cInterfaceActor() override
    {
        // Gives back objects only; the interface handle is closed in Shutdown, which has to run
        // earlier.
        llk::ReleaseField(mPort);
        llk::ReleaseField(mFeatures);
        llk::ReleaseField(mName);
        llk::ReleaseField(mSerial);
    }
    uint32_t ClassCode() const override { return kClassInterfaceActor; }
    const char* ClassName() const override { return "cInterfaceActor"; }
    void* GetModule() override { return mHandle; }
    cFeatures* GetFeatures() override { return mFeatures; }

    int32_t Open(const char* id, uint32_t mode)
    {
        if (mHandle != nullptr)
            return 0;
        cProducer* producer = Producer();
        int32_t code = 0;
        // The producer's own error code is passed on; 7 stands in when the call fails without
        // giving one. The same pattern returns in the calls below.
        if (!producer->TLOpenInterface(id, &mHandle, &code))
            return code != 0 ? code : 7;
        mPort = llk::Retained(cDirectPort::Create(producer, mHandle, false));
        code = mPort != nullptr ? 0 : 2;
        // Features are not loaded at this point, so the mode goes straight to the register. Mode 0
        // leaves the device setting as it is.
        if (code == 0 && IsGigE() && mode != 0) {
            uint64_t done = 0;
            code = static_cast<int32_t>(mPort->Write(kDiscoveryModeRegister, 4, &mode, &done));
        }
        // The last test reads the code the call has just written: a refusal without a code becomes
        // 7.
        if (code == 0 && !producer->GCRegisterEvent(mHandle, kDeviceChanged, &mEvent, &code) && code == 0)
            code = 7;
        // The listener needs the event handle, so the producer's registration comes first and is
        // undone here when the listener refuses.
        if (code == 0 && Helper()->AddEvent(this, kEventTag, mEvent) != llk::kOK) {
            producer->GCUnregisterEvent(mHandle, kDeviceChanged);
            mEvent = nullptr;
            code = 7;
        }
        // One exit for failures after the interface was opened. With mHandle null again, a later
        // Shutdown has nothing to close.
        if (code != 0) {
            producer->IFClose(mHandle);
            mHandle = nullptr;
            llk::ReleaseField(mPort);
        }
        return code;
    }

    void Shutdown() override
    {
        pActor::Shutdown();
        if (mHandle == nullptr)
            return;
        // The listener lets go of the event before the producer unregisters it, so it does not go
        // on using an event that is gone.
        Helper()->RemoveEvent(this, kEventTag);
        Producer()->GCUnregisterEvent(mHandle, kDeviceChanged);
        // Has to come before IFClose, because it reads the device list through the handle.
        ReportDevicesMissing();
        Producer()->IFClose(mHandle);
        mHandle = nullptr;
        CloseRequests(true);
        ResetQueues();
    }

    void OnEventData(uint64_t tag, const void* bytes, uint64_t length) override
    {
        if (tag != kEventTag)
            return;
        char id[256] = {};
        int32_t what = 0, data = 0;
        // One byte less than the buffer, so that the last one stays zero.
        size_t idSize = sizeof id - 1, whatSize = 4, dataSize = 4;
        INFO_DATATYPE type = 0;
        cProducer* producer = Producer();
        // An event yields a device id and two 32-bit numbers. If one of them cannot be read, the
        // event is dropped rather than posted half filled.
        if (!producer->EventGetDataInfo(mEvent, bytes, length, 1001, &type, id, &idSize) ||
            !producer->EventGetDataInfo(mEvent, bytes, length, 1002, &type, &what, &whatSize) ||
            !producer->EventGetDataInfo(mEvent, bytes, length, 1003, &type, &data, &dataSize))
            return;
        id[sizeof id - 1] = '\0';
        PostCameraMessage(Global(), Global()->Intern(id), what, data);
    }

    bool OnRequest(llk::cRequest* request) override
    {
        const int32_t tag = request->Tag();
        if (tag < kReqInfo || tag > kReqDiscoveryDuration)
            return pActor::OnRequest(request);
        // With features loaded, a discovery write calls into them, so it is held back while a
        // callback is pending: false is returned and no result is set. Reads and plain register
        // writes are served at once.
        if ((tag == kReqDiscoveryMode || tag == kReqDiscoveryDuration) && request->SubTag() == 5 &&
            mFeatures && !NoCallbackPending())
            return false;
        request->SetResult(static_cast<uint32_t>(Serve(tag, request->SubTag(), request->Data())));
        return true;
    }

    int32_t FillById(const char* id, LrxCameraInfo* record)
    {
        char buffer[kDeviceIdSize] = {};
        size_t size = sizeof buffer - 1;
        INFO_DATATYPE type = 0;
        int32_t code = 0;
        // Asks the producer for the device's ID under the given one and fills the record from the
        // answer, so the record shows the ID in the producer's form.
        if (!Producer()->IFGetDeviceInfo(mHandle, id, DEVICE_INFO_ID, &type, buffer, &size, &code))
            return code != 0 ? code : 7;
        return Fill(buffer, record);
    }

private:
    bool IsGigE() { return Aggregate()->InterfaceKind() == kInterfaceGEV; }

    int32_t Serve(int32_t tag, int32_t subTag, void* data)
    {
        switch (tag) {
        case kReqInfo:
            return Info(static_cast<LrxInterfaceInfo*>(data));
        case kReqOpen:
            return OpenFeatures();
        case kReqClose:
            // Closing without an open gives 17. The features stay loaded, so the next OpenFeatures
            // has only to set the flag.
            if (!mOpened)
                return 17;
            mOpened = false;
            return 0;
        case kReqDevices:
            return Devices(subTag, data);
        case kReqDiscoveryMode:
        case kReqDiscoveryDuration:
            return Discovery(tag, subTag, data);
        default:
            return 8;
        }
    }

    int32_t Devices(int32_t subTag, void* data)
    {
        cProducer* producer = Producer();
        int32_t code = 0;
        switch (subTag) {
        case 1: {
            bool8_t changed = 0;
            // Whether the list has changed is not passed on; the caller gets the code alone.
            producer->IFUpdateDeviceList(mHandle, &changed, 0, &code);
            return code;
        }
        case 2:
            producer->IFGetNumDevices(mHandle, static_cast<uint32_t*>(data), &code);
            return code;
        case 3:
            return List(static_cast<tCameraListRecord*>(data));
        case 4: {
            auto* r = static_cast<tCameraRecord*>(data);
            return FillById(r->id, r->record);
        }
        default:
            return 8;
        }
    }

    int32_t List(tCameraListRecord* r)
    {
        uint32_t count = 0;
        if (!Producer()->IFGetNumDevices(mHandle, &count))
            return 7;
        // No room asked for counts as success, and no record is touched.
        if (r->capacity == 0)
            return 0;
        // Starting at or past the end is an error: with 3 devices, start 3 gives 15.
        if (r->start >= count)
            return 15;
        uint32_t attempts = 0;
        int32_t code = 0;
        // Stops at the end of the room or of the devices. With 5 devices, start 3 and capacity 4,
        // it reads indexes 3 and 4 into records 0 and 1 and reports a capacity of 2.
        while (attempts < r->capacity && r->start < count) {
            char id[kDeviceIdSize] = {};
            size_t size = sizeof id - 1;
            int32_t result = 0;
            ++attempts;
            code = Producer()->IFGetDeviceID(mHandle, r->start++, id, &size, &result)
                       ? Fill(id, &r->records[attempts - 1])
                       : (result != 0 ? result : 7);
            if (code != 0)
                break;
        }
        // After a failure this includes the entry that failed; ListCameras ignores the number in
        // that case.
        r->capacity = attempts;
        return code;
    }

    // Reads one text of the device into the interned record field.
    int32_t Text(const char* id, DEVICE_INFO_CMD command, const char** field)
    {
        char buffer[kDeviceIdSize] = {};
        size_t size = sizeof buffer - 1;
        INFO_DATATYPE type = 0;
        int32_t code = 0;
        if (!Producer()->IFGetDeviceInfo(mHandle, id, command, &type, buffer, &size, &code))
            return code != 0 ? code : 7;
        buffer[sizeof buffer - 1] = '\0';
        // The record takes a bare pointer, which must outlive this buffer, so the text is
        // interned. If that fails the field is null and the call still succeeds.
        llk::cString* text = Global()->Intern(buffer);
        *field = text != nullptr ? text->Text() : nullptr;
        return 0;
    }

    int32_t Fill(const char* id, LrxCameraInfo* record)
    {
        int32_t code = Text(id, DEVICE_INFO_ID, &record->cameraId);
        if (code == 0)
            code = Text(id, DEVICE_INFO_DISPLAYNAME, &record->cameraName);
        if (code == 0)
            code = Text(id, DEVICE_INFO_MODEL, &record->modelName);
        if (code == 0)
            code = Text(id, 1000, &record->serialNumber);
        // A serial number that the producer cannot supply is no reason to lose the camera: "N/A"
        // is entered and the access status is still read.
        if (code == GC_ERR_NOT_AVAILABLE || code == GC_ERR_NOT_IMPLEMENTED) {
            llk::cString* na = Global()->Intern("N/A");
            record->serialNumber = na != nullptr ? na->Text() : nullptr;
        } else if (code != 0) {
            return code;
        }
        int32_t status = 0;
        size_t size = sizeof status;
        INFO_DATATYPE type = 0;
        if (!Producer()->IFGetDeviceInfo(mHandle, id, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size,
                                         &code))
            return code != 0 ? code : 7;
        // Turns the GenTL status into the record's access bits. Read-write gives 15 (8+4+2+1) on
        // GigE and 11 (8+2+1) elsewhere, so they differ in the bit of value 4; read-only gives 2,
        // and a status not listed gives 0.
        switch (status) {
        case DEVICE_ACCESS_STATUS_READWRITE:
            record->allowedAccess = IsGigE() ? 15 : 11;
            break;
        case DEVICE_ACCESS_STATUS_READONLY:
            record->allowedAccess = 2;
            break;
        case 1000:
            record->allowedAccess = 4;
            break;
        default:
            record->allowedAccess = 0;
            break;
        }
        return 0;
    }

    int32_t Info(LrxInterfaceInfo* info)
    {
        // Each text is read once and kept until the actor is destroyed, so the pointers handed out
        // stay valid that long. One that could not be read is null in the result and is tried
        // again next time.
        if (mName == nullptr)
            mName = InfoText(INTERFACE_INFO_DISPLAYNAME);
        if (mSerial == nullptr)
            mSerial = InfoText(1000);
        info->interfaceName = mName != nullptr ? mName->Text() : nullptr;
        info->serialNumber = mSerial != nullptr ? mSerial->Text() : nullptr;
        return 0;
    }

    llk::cString* InfoText(INTERFACE_INFO_CMD command)
    {
        char buffer[128] = {};
        size_t size = sizeof buffer - 1;
        INFO_DATATYPE type = 0;
        // An answer of another type is refused, since the buffer is used as text below.
        if (!Producer()->IFGetInfo(mHandle, command, &type, buffer, &size) || type != INFO_DATATYPE_STRING)
            return nullptr;
        buffer[sizeof buffer - 1] = '\0';
        return llk::Retained(Global()->Intern(buffer));
    }

    int32_t OpenFeatures()
    {
        // Loaded by an earlier call: marking it open is enough, and the XML is not read again.
        if (mFeatures != nullptr) {
            mOpened = true;
            return 0;
        }
        mFeatures = llk::Retained(cFeatures::New(false));
        if (mFeatures == nullptr)
            return 2;
        mFeatures->SetDelegate(this);
        // The steps have a fixed order: begin, load the module's XML through the port, leave out
        // the category, then finalize.
        int32_t code = mFeatures->BeginLoad();
        if (code == 0)
            code = mPort != nullptr ? mFeatures->LoadModuleXML("InterfacePort", mPort, true, nullptr, nullptr)
                                    : 7;
        if (code == 0) {
            mFeatures->ExcludeCategory("/InterfaceModule");
            code = mFeatures->Finalize();
        }
        // Dropping the half-loaded features keeps the test at the top honest. The port goes too,
        // so a later OpenFeatures cannot succeed, and discovery calls on a GigE interface give 7.
        if (code != 0) {
            llk::ReleaseField(mFeatures);
            llk::ReleaseField(mPort);
            return code;
        }
        mOpened = true;
        return 0;
    }

    int32_t Discovery(int32_t tag, int32_t subTag, void* data)
    {
        const bool mode = tag == kReqDiscoveryMode;
        // Subtag 5 writes and 6 reads.
        if (subTag != 5 && subTag != 6)
            return 8;
        // Other kinds of interface report success without doing anything, so a read leaves the
        // caller's variable as it was.
        if (!IsGigE())
            return 0;
        // Applies to writes alone; reads go to the register even when features are loaded.
        if (subTag == 5 && mFeatures != nullptr) {
            if (!mode)
                return mFeatures->SetInt("DiscoveryDuration",
                                         static_cast<int64_t>(*static_cast<uint64_t*>(data)));
            static const char* const kModes[] = {"Off", "Auto", "Once"};
            const uint32_t value = *static_cast<uint32_t*>(data);
            // The value is an index into the names: 2 sets "Once", while 3 is out of range and
            // gives 7.
            return value < 3 ? mFeatures->SetEnum("DiscoveryMode", kModes[value]) : 7;
        }
        // A failed open leaves no port: refuse instead of reaching for it.
        if (mPort == nullptr)
            return 7;
        uint64_t done = 0;
        const uint64_t address = mode ? kDiscoveryModeRegister : kDiscoveryDurationRegister;
        // The sizes match what the proxy methods pass: a uint32_t for the mode and a uint64_t for
        // the duration.
        const uint64_t size = mode ? 4 : 8;
        return static_cast<int32_t>(subTag == 5 ? mPort->Write(address, size, data, &done)
                                                : mPort->Read(address, size, data, &done));
    }

    void ReportDevicesMissing()
    {
        // Once the interface is closed no more events come from it, so a message is posted for
        // each device still listed, with 1 and 0 where OnEventData passes the event's numbers. A
        // device whose ID cannot be read is passed over.
        uint32_t count = 0;
        if (!Producer()->IFGetNumDevices(mHandle, &count))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            char id[kDeviceIdSize] = {};
            size_t size = kDeviceIdSize;
            if (Producer()->IFGetDeviceID(mHandle, i, id, &size)) {
                // The whole buffer was offered to the producer here, so the last byte has to be
                // set to end the text.
                id[sizeof id - 1] = '\0';
                PostCameraMessage(Global(), Global()->Intern(id), 1, 0);
            }
        }
    }

    IF_HANDLE mHandle = nullptr;
    EVENT_HANDLE mEvent = nullptr;
    cDirectPort* mPort = nullptr;
    cFeatures* mFeatures = nullptr;
    // True between OpenFeatures and CloseFeatures; kept apart from mFeatures, which stays loaded
    // after a close.
    bool mOpened = false;
    llk::cString* mName = nullptr;
    llk::cString* mSerial = nullptr;
};

cInterfaceProxy* cInterfaceProxy::New(void* owner, llk::cString* id, cAggregate* aggregate,
                                      uint32_t discoveryMode)
{
    return llk::tFactory::Make<cInterfaceProxy>([&](cInterfaceProxy* p) -> uint32_t {
        // These are used without a test further on: the id by Open and Id, the aggregate and its
        // helper by the actor.
        if (id == nullptr || aggregate == nullptr || aggregate->Helper() == nullptr)
            return 7;
        p->pProxy::Init(owner, id, aggregate);
        p->mActor = new cInterfaceActor();
        if (p->mActor == nullptr)
            return llk::kNoMemory;
        // The queues are set up before the scheduler learns of the actor, since it may be run from
        // then on.
        if (const uint32_t code = p->mActor->InitQueues(p, aggregate))
            return code;
        if (const uint32_t code = aggregate->Helper()->ScheduleActor(p->mActor, 0))
            return code;
        // Called directly on the creating thread, not as a request. Whatever code Open gives, a
        // failure is reported as 7.
        return p->mActor->Open(id->Text(), discoveryMode) == 0 ? llk::kOK : 7;
    });
}

cInterfaceProxy::~cInterfaceProxy()
{
    ShutActorDown(Aggregate(), mActor);
    mActor = nullptr;
}

pActor* cInterfaceProxy::GetActor(int32_t, int32_t, void*)
{
    // One actor serves the whole proxy, so the arguments do not matter.
    return mActor;
}

const char* cInterfaceProxy::Id() const
{
    // New passes the id string as the parent and refuses null, so the cast holds.
    // cGlobal::FindByClassAndId compares the same string.
    return static_cast<llk::cString*>(Parent())->Text();
}

int32_t cInterfaceProxy::GetInfo(LrxInterfaceInfo* info)
{
    const int32_t code = SendRequest(kReqInfo, 0, info, 0, 0);
    // The actor supplies the two texts; the proxy adds what it knows without asking the producer.
    if (code == 0) {
        info->interfaceId = Id();
        info->interfaceKind = Aggregate()->InterfaceKind();
        info->allowedAccess = 1;
    }
    return code;
}

int32_t cInterfaceProxy::OpenFeatures()
{
    return SendRequest(kReqOpen, 0, nullptr, 0, 0);
}

int32_t cInterfaceProxy::CloseFeatures()
{
    return SendRequest(kReqClose, 0, nullptr, 0, 0);
}

int32_t cInterfaceProxy::UpdateDeviceList()
{
    return SendRequest(kReqDevices, 1, nullptr, 0, 0);
}

int32_t cInterfaceProxy::GetDeviceCount(uint32_t* count)
{
    return SendRequest(kReqDevices, 2, count, 0, 0);
}

int32_t cInterfaceProxy::ListCameras(LrxCameraInfo* records, uint32_t start, uint32_t* capacity)
{
    tCameraListRecord r{records, start, *capacity};
    // The record lives on this stack, so the code depends on SendRequest coming back only when the
    // request is finished.
    const int32_t code = SendRequest(kReqDevices, 3, &r, 0, 0);
    if (code == 0) {
        *capacity = r.capacity;
        // The actor does not fill this field; the pointer belongs to the proxy's id string.
        for (uint32_t i = 0; i < r.capacity; ++i)
            records[i].interfaceId = Id();
    }
    return code;
}

int32_t cInterfaceProxy::GetCameraInfo(const char* id, LrxCameraInfo* record, IF_HANDLE* handle)
{
    tCameraRecord r{id, record};
    const int32_t code = SendRequest(kReqDevices, 4, &r, 0, 0);
    if (code == 0) {
        record->interfaceId = Id();
        // The handle is borrowed: it still belongs to the actor, which closes it in Shutdown.
        if (handle != nullptr)
            *handle = InterfaceHandle();
    }
    return code;
}

int32_t cInterfaceProxy::SetDiscoveryMode(uint32_t mode)
{
    return SendRequest(kReqDiscoveryMode, 5, &mode, 0, 0);
}

int32_t cInterfaceProxy::GetDiscoveryMode(uint32_t* mode)
{
    return SendRequest(kReqDiscoveryMode, 6, mode, 0, 0);
}

int32_t cInterfaceProxy::SetDiscoveryDuration(uint64_t milliseconds)
{
    const int32_t code = SendRequest(kReqDiscoveryDuration, 5, &milliseconds, 0, 0);
    // A refused duration is not remembered, so the stored value stays the last one that was set or
    // read with success.
    if (code == 0)
        mDuration.store(milliseconds);
    return code;
}

int32_t cInterfaceProxy::GetDiscoveryDuration(uint64_t* milliseconds)
{
    const int32_t code = SendRequest(kReqDiscoveryDuration, 6, milliseconds, 0, 0);
    if (code == 0)
        mDuration.store(*milliseconds);
    return code;
}

IF_HANDLE cInterfaceProxy::InterfaceHandle()
{
    // Also null when the interface has been closed, as the actor clears its handle then.
    return mActor != nullptr ? mActor->GetModule() : nullptr;
}

} // namespace lrx
