/*
 * Keeps the interface proxies in step with the producer's interface list and turns system-wide
 * calls into requests that one actor serves. cSystemProxy passes a tag and a pointer to the
 * argument; cSystemActor answers in OnRequest from its own values, through the interface proxies
 * or through transport layer registers. Opening registers the change event and then posts a first
 * enumeration; later events compare a fresh list with the known proxies. Arrivals and removals are
 * announced to the supervisor proxy as messages. The discovery duration is held twice, in the
 * actor and as an atomic in the proxy, which sleeps on it.
 */
#include "Aggregate.h"
#include "Global.h"
#include "Helper.h"
#include "Modules.h"
#include "Producer.h"
#include "llk/Dictionary.h"
#include "llk/ObjectList.h"
#include "llk/Request.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <algorithm>
#include <cstring>

namespace lrx {

namespace {

constexpr uint64_t kEventTag = 10;
constexpr uint64_t kFirstEnumeration = 11;
constexpr EVENT_TYPE kInterfaceListChanged = 1000;
constexpr size_t kIdBufferSize = 256;

// Tags served by cSystemActor. OnRequest claims the whole span from 241 to 247, so a tag added
// outside it also needs wider bounds there.
enum : int32_t {
    kReqDiscoveryMode = 241,
    kReqForceIP = 243,
    kReqDiscoveryDuration = 244,
    kReqAction = 245,
    kReqForceIPLegacy = 246,
    kReqForceIPDone = 247,
};

// GigE Vision system registers of the transport layer's System module port.
constexpr uint64_t kActionDeviceKey = 0xF0000138, kActionGroupKey = 0xF000013C, kActionGroupMask = 0xF0000140,
                   kActionTime = 0xF0000148, kActionDestination = 0xF0000150, kActionCommand = 0xF0000134;
// Addresses for one register layout, so that ForceIP can write both with the same code. The MAC
// address takes 8 bytes and the other fields 4: 0xF0000158 + 8 gives the IP register 0xF0000160,
// followed by 0xF0000164 and 0xF0000168.
struct tForceIPAddresses
{
    uint64_t mac, ip, mask, gateway, command;
};
constexpr tForceIPAddresses kForceIPRegisters = {0xF0000158, 0xF0000160, 0xF0000164, 0xF0000168, 0xF0000154};
constexpr tForceIPAddresses kForceIPLegacyRegisters = {0xF000011C, 0xF0000124, 0xF0000128, 0xF000012C,
                                                       0xF0000130};

// The entry keeps the pointer, not the value, so the value must live until the stacked write
// returns. The cast is needed because the entry type has a non-const pointer, although a write
// only reads through it.
PORT_REGISTER_STACK_ENTRY Entry(uint64_t address, const void* value, size_t size)
{
    return PORT_REGISTER_STACK_ENTRY{address, const_cast<void*>(value), size};
}

} // namespace

class cSystemActor : public pActor
{
public:
    uint32_t ClassCode() const override { return kClassSystemActor; }
    const char* ClassName() const override { return "cSystemActor"; }

    // Returns 0 at once when already open, which a non-null mTL marks. Each failure undoes the
    // steps taken so far and clears mTL and mEvent, so that Shutdown finds nothing to unregister.
    int32_t Open()
    {
        if (mTL != nullptr)
            return 0;
        cProducer* producer = Producer();
        mTL = producer != nullptr ? producer->TLHandle() : nullptr;
        if (mTL == nullptr)
            return 7;
        int32_t code = 0;
        if (!producer->GCRegisterEvent(mTL, kInterfaceListChanged, &mEvent, &code)) {
            mTL = mEvent = nullptr;
            return code != 0 ? code : 7;
        }
        // The event is hooked up before the first enumeration is posted, so a change that comes
        // during or after that enumeration is signalled and not lost. The enumeration itself
        // arrives later in OnWork, which keeps Open from waiting for the producer's list update.
        if (Helper()->AddEvent(this, kEventTag, mEvent) == llk::kOK) {
            if (Helper()->PostRequest(this, kFirstEnumeration, false, 0) == llk::kOK)
                return 0;
            Helper()->RemoveEvent(this, kEventTag);
        }
        producer->GCUnregisterEvent(mTL, kInterfaceListChanged);
        mTL = mEvent = nullptr;
        return 7;
    }

    void Shutdown() override
    {
        pActor::Shutdown();
        if (mTL == nullptr)
            return;
        // The helper must let go of the event before the producer unregisters it, as the handle is
        // no longer valid afterwards.
        Helper()->RemoveEvent(this, kEventTag);
        Producer()->GCUnregisterEvent(mTL, kInterfaceListChanged);
        CloseRequests(true);
        ResetQueues();
    }

    void OnEventData(uint64_t tag, const void*, uint64_t) override
    {
        if (tag == kEventTag)
            InterfacesChanged();
    }

    void OnWork(uint64_t value) override
    {
        if (value != kFirstEnumeration)
            return;
        if (llk::cObjectList* ids = ListInterfaceIds())
            for (uint32_t i = 0; i < ids->Count(); ++i)
                AddInterface(static_cast<llk::cString*>(ids->ObjectAt(i)));
        // Set last, so whoever reads true finds the proxies of the first pass already added. It
        // means that the pass is over, not that it found anything: it is also set when the list
        // could not be read.
        mEnumerated.store(true);
    }

    // Safe from any thread.
    bool Enumerated() const { return mEnumerated.load(); }

    bool OnRequest(llk::cRequest* request) override
    {
        const int32_t tag = request->Tag();
        // Tags outside the span go to the base class. A number inside it without a case, such as
        // 242, still reaches Serve and is answered with 8.
        if (tag < kReqDiscoveryMode || tag > kReqForceIPDone)
            return pActor::OnRequest(request);
        request->SetResult(static_cast<uint32_t>(Serve(tag, request->SubTag(), request->Data())));
        return true;
    }

private:
    // For mode and duration, sub-tag 1 reads the actor's value into data and any other sub-tag
    // stores the value from data. The result becomes the request's result, with 0 for success.
    int32_t Serve(int32_t tag, int32_t subTag, void* data)
    {
        switch (tag) {
        case kReqDiscoveryMode:
            if (subTag == 1) {
                *static_cast<uint32_t*>(data) = mMode;
                return 0;
            }
            mMode = *static_cast<uint32_t*>(data);
            // The mode is stored as well as passed on, because AddInterface hands it to proxies
            // created later.
            ForEachInterface([this](cInterfaceProxy* proxy) { proxy->SetDiscoveryMode(mMode); });
            return 0;
        case kReqDiscoveryDuration:
            if (subTag == 1) {
                *static_cast<uint64_t*>(data) = mDuration;
                return 0;
            }
            mDuration = *static_cast<uint64_t*>(data);
            ForEachInterface([this](cInterfaceProxy* proxy) { proxy->SetDiscoveryDuration(mDuration); });
            return 0;
        case kReqForceIP:
        case kReqForceIPLegacy:
            return ForceIP(static_cast<const tForceIPSettings*>(data),
                           tag == kReqForceIP ? kForceIPRegisters : kForceIPLegacyRegisters);
        case kReqAction:
            return Action(*static_cast<const tActionCommand*>(data));
        case kReqForceIPDone: {
            if (data == nullptr)
                return 4;
            uint32_t value = 0;
            size_t size = sizeof value;
            // Reads the command register of kForceIPRegisters, to which ForceIP writes 1. Any
            // other value counts as done.
            if (!Producer()->GCReadPort(mTL, 0xF0000154, &value, &size))
                return 11;
            *static_cast<bool*>(data) = value != 1;
            return 0;
        }
        default:
            return 8;
        }
    }

    int32_t WriteStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t count)
    {
        int32_t code = 0;
        Producer()->GCWritePortStacked(mTL, entries, &count, &code);
        return code;
    }

    // Writes the addresses and then the command in a single stacked call. Entries are handled in
    // array order, so the command must stay last: it has to find the new addresses in place. Null
    // settings write nothing and give 0.
    int32_t ForceIP(const tForceIPSettings* settings, const tForceIPAddresses& at)
    {
        if (settings == nullptr)
            return 0;
        const uint32_t command = 1;
        PORT_REGISTER_STACK_ENTRY entries[] = {
            Entry(at.mac, &settings->mac, 8), Entry(at.ip, &settings->ip, 4),
            Entry(at.mask, &settings->subnetMask, 4), Entry(at.gateway, &settings->gateway, 4),
            Entry(at.command, &command, 4)};
        return WriteStacked(entries, 5);
    }

    // Builds between 4 and 6 entries, since the time and the destination are left out when unused.
    // With no scheduled time but a destination set, 5 are written: three keys and masks, the
    // destination and the command, which again comes last.
    int32_t Action(const tActionCommand& action)
    {
        const uint32_t command = 1;
        PORT_REGISTER_STACK_ENTRY entries[6];
        size_t count = 0;
        entries[count++] = Entry(kActionDeviceKey, &action.deviceKey, 4);
        entries[count++] = Entry(kActionGroupKey, &action.groupKey, 4);
        entries[count++] = Entry(kActionGroupMask, &action.groupMask, 4);
        if (action.scheduledTimeEnable != 0)
            entries[count++] = Entry(kActionTime, &action.scheduledTime, 8);
        if (action.destinationIP != 0)
            entries[count++] = Entry(kActionDestination, &action.destinationIP, 4);
        entries[count++] = Entry(kActionCommand, &command, 4);
        return WriteStacked(entries, count);
    }

    // Runs over a list filled beforehand from the global registry with the interface proxies of
    // this actor's owner. Without memory for the list nothing is called.
    template <typename F> void ForEachInterface(F each)
    {
        llk::cObjectList* list = llk::cObjectList::New(4, true);
        if (list == nullptr)
            return;
        Global()->ListByClassAndOwner(kClassInterfaceProxy, Owner(), list);
        for (uint32_t i = 0; i < list->Count(); ++i)
            each(static_cast<cInterfaceProxy*>(list->ObjectAt(i)));
    }

    // Returns null when the update fails or the list cannot be made, which callers must keep apart
    // from an empty list: an empty one means that every interface is gone.
    llk::cObjectList* ListInterfaceIds()
    {
        cProducer* producer = Producer();
        bool8_t changed = 0;
        // The update has to come first, as the count and the indexes below refer to the list it
        // refreshes. It may block for as long as the producer takes.
        if (!producer->TLUpdateInterfaceList(&changed, GENTL_INFINITE))
            return nullptr;
        llk::cObjectList* ids = llk::cObjectList::New(4, true);
        const uint32_t count = producer->TLGetNumInterfaces();
        for (uint32_t i = 0; ids != nullptr && i < count; ++i) {
            char id[kIdBufferSize] = {};
            // Offers 255 of the 256 bytes, so the last one stays free for the terminator. An
            // interface whose ID cannot be read is skipped and the others are still listed.
            size_t size = sizeof id - 1;
            if (!producer->TLGetInterfaceID(i, id, &size))
                continue;
            id[sizeof id - 1] = '\0';
            ids->Add(Global()->Intern(id));
        }
        return ids;
    }

    // The supervisor hears of the interface only once the registry has accepted its proxy, so a
    // message never announces one that could not be added.
    void AddInterface(llk::cString* id)
    {
        cInterfaceProxy* proxy = cInterfaceProxy::New(Owner(), id, Aggregate(), mMode);
        uint64_t handle = 0;
        if (proxy != nullptr && Global()->AddProxy(proxy, &handle) == 0)
            PostInterfaceMessage(Global(), id, true);
    }

    // With proxies for A and B and a fresh list of B and C, B is kept untouched, A is removed and
    // announced as gone, and C is added and announced as available. A failed listing returns early
    // and leaves the proxies as they are, instead of removing them all.
    void InterfacesChanged()
    {
        llk::cObjectList* fresh = ListInterfaceIds();
        if (fresh == nullptr)
            return;
        llk::cObjectList* old = llk::cObjectList::New(4, true);
        if (old == nullptr)
            return;
        Global()->ListByClassAndOwner(kClassInterfaceProxy, Owner(), old);
        // Compares the text, because equal IDs need not be the same string object here.
        auto contains = [](llk::cObjectList* ids, const char* id) {
            for (uint32_t i = 0; i < ids->Count(); ++i)
                if (std::strcmp(static_cast<llk::cString*>(ids->ObjectAt(i))->Text(), id) == 0)
                    return true;
            return false;
        };
        llk::cObjectList* kept = llk::cObjectList::New(4, true);
        for (uint32_t i = 0; i < old->Count(); ++i) {
            auto* proxy = static_cast<cInterfaceProxy*>(old->ObjectAt(i));
            auto* id = static_cast<llk::cString*>(proxy->Parent());
            if (contains(fresh, proxy->Id())) {
                if (kept != nullptr)
                    kept->Add(id);
                continue;
            }
            Global()->RemoveProxy(proxy);
            PostInterfaceMessage(Global(), id, false);
        }
        for (uint32_t i = 0; i < fresh->Count(); ++i) {
            auto* id = static_cast<llk::cString*>(fresh->ObjectAt(i));
            if (kept == nullptr || !contains(kept, id->Text()))
                AddInterface(id);
        }
    }

    TL_HANDLE mTL = nullptr;
    EVENT_HANDLE mEvent = nullptr;
    // Atomic because cSystemProxy::IsEnumerated reads it directly on the caller's thread, past the
    // request queue.
    std::atomic<bool> mEnumerated{false};
    uint32_t mMode = 0;
    uint64_t mDuration = 0;
};

cSystemProxy* cSystemProxy::New(cGlobal* owner, cAggregate* aggregate, int32_t* code)
{
    // Stays 2 if the factory fails before Setup has run. Otherwise the lambda carries Setup's own
    // code out through this variable, since the factory is only told kNoMemory for any failure.
    int32_t result = 2;
    cSystemProxy* proxy = llk::tFactory::Make<cSystemProxy>([&](cSystemProxy* p) -> uint32_t {
        result = p->Setup(owner, aggregate);
        return result == 0 ? llk::kOK : llk::kNoMemory;
    });
    if (code != nullptr)
        *code = proxy != nullptr ? 0 : result;
    return proxy;
}

// The order matters: the queues must exist before the helper schedules the actor, and Open needs
// the helper to take its event and its first work item. mActor is set before the steps that can
// fail, so the destructor can shut it down.
int32_t cSystemProxy::Setup(cGlobal* owner, cAggregate* aggregate)
{
    if (aggregate == nullptr || aggregate->Helper() == nullptr)
        return 7;
    pProxy::Init(owner, nullptr, aggregate);
    mActor = new cSystemActor();
    if (mActor == nullptr)
        return 2;
    if (const uint32_t code = mActor->InitQueues(this, aggregate))
        return static_cast<int32_t>(code);
    if (const uint32_t code = aggregate->Helper()->ScheduleActor(mActor, 0))
        return static_cast<int32_t>(code);
    return mActor->Open();
}

cSystemProxy::~cSystemProxy()
{
    ShutActorDown(Aggregate(), mActor);
    mActor = nullptr;
}

// One actor serves every request of this proxy, so the arguments make no difference.
pActor* cSystemProxy::GetActor(int32_t, int32_t, void*)
{
    return mActor;
}

int32_t cSystemProxy::SetDiscoveryMode(uint32_t mode)
{
    const int32_t code = SendRequest(kReqDiscoveryMode, 0, &mode, 0, 0);
    // Devices get the discovery duration to answer before the caller goes on.
    if (code == 0 && (mode == 1 || mode == 2))
        llk::Sleep(static_cast<uint32_t>(std::min<uint64_t>(mDuration.load(), kMaxDiscoverySleepMs)));
    return code;
}

int32_t cSystemProxy::GetDiscoveryMode(uint32_t* mode)
{
    return SendRequest(kReqDiscoveryMode, 1, mode, 0, 0);
}

int32_t cSystemProxy::IsEnumerated(bool* done)
{
    // Read without a request: the actor's worker may sit in the producer's interface list update
    // for as long as the producer takes, and a request would queue behind it.
    if (mActor == nullptr)
        return llk::kCannotOpen;
    *done = mActor->Enumerated();
    return 0;
}

int32_t cSystemProxy::ForceIP(const tForceIPSettings& settings)
{
    return SendRequest(kReqForceIP, 0, const_cast<tForceIPSettings*>(&settings), 0, 0);
}

int32_t cSystemProxy::ForceIPLegacy(const tForceIPSettings& settings)
{
    return SendRequest(kReqForceIPLegacy, 0, const_cast<tForceIPSettings*>(&settings), 0, 0);
}

// The proxy's copy changes only after the actor has accepted the value, so SetDiscoveryMode sleeps
// on a duration that was really set. The sleep clamps it in 64 bits before narrowing; otherwise
// 4294967301 would turn into 5.
int32_t cSystemProxy::SetDiscoveryDuration(uint64_t milliseconds)
{
    const int32_t code = SendRequest(kReqDiscoveryDuration, 0, &milliseconds, 0, 0);
    if (code == 0)
        mDuration.store(milliseconds);
    return code;
}

int32_t cSystemProxy::GetDiscoveryDuration(uint64_t* milliseconds)
{
    const int32_t code = SendRequest(kReqDiscoveryDuration, 1, milliseconds, 0, 0);
    if (code == 0)
        mDuration.store(*milliseconds);
    return code;
}

int32_t cSystemProxy::SendActionCommand(const tActionCommand& command)
{
    return SendRequest(kReqAction, 0, const_cast<tActionCommand*>(&command), 0, 0);
}

int32_t cSystemProxy::IsForceIPDone(bool* done)
{
    return SendRequest(kReqForceIPDone, 0, done, 0, 0);
}

// The opposite of IsForceIPDone. On failure the caller's flag is left untouched.
int32_t cSystemProxy::IsForceIPPending(bool* pending)
{
    bool done = true;
    const int32_t code = IsForceIPDone(&done);
    if (code == 0)
        *pending = !done;
    return code;
}

namespace {

// Sends to the first supervisor proxy in the registry. With no supervisor, no message or no list,
// the message is silently dropped.
void PostToSupervisor(cGlobal* global, llk::cMessage* message)
{
    if (global == nullptr || message == nullptr)
        return;
    llk::cObjectList* list = llk::cObjectList::New(1, true);
    if (list == nullptr)
        return;
    global->ListByClass(kClassSupervisorProxy, list);
    if (list->Count() > 0)
        static_cast<pProxy*>(list->ObjectAt(0))->SendMessage(message, 0);
}

} // namespace

// Takes the actor off the helper, shuts it down and only then drops the reference, because
// Shutdown still works on the object. A null actor is accepted, which covers a Setup that stopped
// early.
void ShutActorDown(cAggregate* aggregate, pActor* actor)
{
    if (actor == nullptr)
        return;
    if (aggregate != nullptr && aggregate->Helper() != nullptr)
        aggregate->Helper()->RemoveActor(actor);
    actor->Shutdown();
    actor->Release();
}

// A message that lacks any of its fields is not sent at all, so a receiver never sees a partly
// filled one.
void PostCameraMessage(cGlobal* global, llk::cString* id, int32_t what, int32_t data)
{
    llk::cMessage* message = llk::cMessage::NewWithType(257, 0, 8, 0.5f);
    if (message == nullptr || !message->SetObject("duid", id) || !message->SetInt32("what", what) ||
        !message->SetInt32("data", data))
        return;
    PostToSupervisor(global, message);
}

void PostInterfaceMessage(cGlobal* global, llk::cString* id, bool available)
{
    llk::cMessage* message = llk::cMessage::NewWithType(258, 0, 8, 0.5f);
    if (message == nullptr || !message->SetObject("duid", id) || !message->SetBool("data", available))
        return;
    PostToSupervisor(global, message);
}

} // namespace lrx
