/*
 * Serves the supervisor's features from registers that exist only in memory. An access enters at
 * the actor's pseudo port, goes to the register registry, returns through ReadRange or WriteRange
 * one register at a time, and is decided by cSupervisorRegisters. What that needs from the system
 * modules it asks through cServices, which looks the module up again each time. Discovery messages
 * first change the register state and then invalidate the features that show it. The proxy builds
 * and schedules the actor; the description is loaded later, by a request of its own.
 */
#include "Aggregate.h"
#include "Features.h"
#include "Global.h"
#include "Helper.h"
#include "Modules.h"
#include "SupervisorDescription.h"
#include "llk/Dictionary.h"
#include "llk/ObjectList.h"
#include "llk/Request.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <vector>

namespace lrx {

namespace {

constexpr int32_t kReqLoadDescription = 0x60186;

// The supervisor's view of the system modules, found in the registry on every use.
class cServices : public pSupervisorServices
{
public:
    explicit cServices(cGlobal* global) : mGlobal(global) {}

    // Returns the first registered system proxy whose aggregate has this interface kind, or null
    // when there is no match, no list or no global. Nothing is cached, so a module that has left
    // the registry is not found again.
    cSystemProxy* System(uint32_t kind)
    {
        llk::cObjectList* list = llk::cObjectList::New(4, true);
        if (list == nullptr || mGlobal == nullptr)
            return nullptr;
        mGlobal->ListByClass(kClassSystemProxy, list);
        for (uint32_t i = 0; i < list->Count(); ++i) {
            auto* proxy = static_cast<cSystemProxy*>(list->ObjectAt(i));
            if (proxy->Aggregate() != nullptr && proxy->Aggregate()->InterfaceKind() == kind)
                return proxy;
        }
        return nullptr;
    }
    // System returns only proxies that have an aggregate, so Aggregate() needs no second test
    // here. The helper can still be null, which the scheduler calls answer with -6.
    cHelper* HelperOf(uint32_t kind)
    {
        cSystemProxy* proxy = System(kind);
        return proxy != nullptr ? proxy->Aggregate()->Helper() : nullptr;
    }

    bool HasSystem(uint32_t kind) override { return System(kind) != nullptr; }
    int32_t SetDiscoveryMode(uint32_t mode) override
    {
        return Gev([&](cSystemProxy* s) { return s->SetDiscoveryMode(mode); });
    }
    int32_t SetDiscoveryDuration(uint64_t ms) override
    {
        return Gev([&](cSystemProxy* s) { return s->SetDiscoveryDuration(ms); });
    }
    int32_t ForceIP(const tForceIPSettings& settings, bool legacy) override
    {
        return Gev(
            [&](cSystemProxy* s) { return legacy ? s->ForceIPLegacy(settings) : s->ForceIP(settings); });
    }
    int32_t SendActionCommand(const tActionCommand& command) override
    {
        return Gev([&](cSystemProxy* s) { return s->SendActionCommand(command); });
    }
    int32_t IsForceIPPending(bool* pending) override
    {
        return Gev([&](cSystemProxy* s) { return s->IsForceIPPending(pending); });
    }
    int32_t GetSchedulerConcurrency(uint32_t kind, tSchedulerConcurrency* settings) override
    {
        cHelper* helper = HelperOf(kind);
        if (helper == nullptr)
            return -6;
        helper->GetSchedulerConcurrency(&settings->minimum, &settings->maximum, &settings->stride);
        return 0;
    }
    int32_t SetSchedulerConcurrency(uint32_t kind, const tSchedulerConcurrency& settings) override
    {
        cHelper* helper = HelperOf(kind);
        if (helper == nullptr)
            return -6;
        helper->SetSchedulerConcurrency(settings.minimum, settings.maximum, settings.stride);
        return 0;
    }
    int32_t GetSchedulerCounts(uint32_t kind, tSchedulerCounts* counts) override
    {
        cHelper* helper = HelperOf(kind);
        if (helper == nullptr)
            return -6;
        // The two records name their fields differently: peakBusy becomes busyMax, peakIdle
        // becomes idleMax and registered becomes objects. The braces below fill by position, so
        // their order must follow tSchedulerCounts.
        llk::tSchedulerStatistics statistics;
        helper->GetSchedulerStatistics(&statistics);
        *counts = tSchedulerCounts{statistics.peakBusy, statistics.peakIdle, statistics.busy, statistics.idle,
                                   statistics.registered};
        return 0;
    }
    double Now() override { return llk::Seconds(); }

private:
    // Runs one call on the GigE Vision module, or returns -1 when there is none. The pool is
    // declared first and so lives until the call has returned.
    template <typename F> int32_t Gev(F call)
    {
        llk::cAutoreleasePool pool;
        cSystemProxy* proxy = System(kInterfaceGEV);
        return proxy != nullptr ? call(proxy) : -1;
    }
    cGlobal* mGlobal;
};

} // namespace

class cSupervisorActor : public pActor, public cPseudoPort::pDelegate, public llk::cRegistery::pDelegate
{
public:
    explicit cSupervisorActor(cGlobal* global) : mServices(global), mRegisters(&mServices) {}
    ~cSupervisorActor() override
    {
        llk::ReleaseField(mFeatures);
        llk::ReleaseField(mRegistry);
        llk::ReleaseField(mPort);
    }
    uint32_t ClassCode() const override { return kClassSupervisorActor; }
    const char* ClassName() const override { return "cSupervisorActor"; }
    cFeatures* GetFeatures() override { return mFeatures; }

    uint32_t Setup()
    {
        // The register table is handed over by a pointer cast, so tRange and tRegister must agree
        // in field order and types too; the assertion compares only their sizes.
        static_assert(sizeof(llk::cRegistery::tRange) == sizeof(cSupervisorRegisters::tRegister),
                      "same layout");
        mRegistry = llk::Retained(llk::cRegistery::New(
            reinterpret_cast<const llk::cRegistery::tRange*>(cSupervisorRegisters::kRegisters),
            cSupervisorRegisters::kRegisterCount, this));
        return mRegistry != nullptr ? llk::kOK : llk::kNoMemory;
    }

    uint32_t CreatePortAndFeatures()
    {
        mPort = llk::Retained(cPseudoPort::Create(0, this, false));
        mFeatures = llk::Retained(cFeatures::New(false));
        if (mPort == nullptr || mFeatures == nullptr)
            return llk::kNoMemory;
        mFeatures->SetDelegate(this);
        return static_cast<uint32_t>(mFeatures->BeginLoad());
    }

    void Shutdown() override
    {
        pActor::Shutdown();
        CloseRequests(true);
        ResetQueues();
    }

    bool OnRequest(llk::cRequest* request) override
    {
        if (request->Tag() != kReqLoadDescription)
            return pActor::OnRequest(request);
        // The load's outcome travels as the request's result, so a failed load still returns true.
        request->SetResult(static_cast<uint32_t>(LoadDescription()));
        return true;
    }

    // Takes a discovery message into the registers: type 257 for a camera, 258 for an interface.
    // While a callback is pending it returns false before anything is read or changed. A message
    // of another type, without a string "duid" or without its data fields returns true and leaves
    // registers and features as they were.
    bool OnMessage(llk::cMessage* message) override
    {
        if (!NoCallbackPending())
            return false;
        llk::pObject* object = nullptr;
        if (!message->GetObject("duid", &object) || object == nullptr ||
            object->ClassCode() != llk::kClassString)
            return true;
        const char* id = static_cast<llk::cString*>(object)->Text();
        const char* names[2];
        if (message->Type() == 258) {
            bool available = false;
            if (!message->GetBool("data", &available))
                return true;
            mRegisters.OnInterfaceMessage(id, available);
            names[0] = "RegDiscoveryInterfaceEvent";
            names[1] = "RegDiscoveryInterfaceIdent";
        } else if (message->Type() == 257) {
            int32_t what = 0, data = 0;
            if (!message->GetInt32("what", &what) || !message->GetInt32("data", &data))
                return true;
            mRegisters.OnCameraMessage(id, what, data);
            names[0] = "RegDiscoveryCameraEvent";
            names[1] = "RegDiscoveryCameraIdent";
        } else {
            return true;
        }
        // The registers already hold the new event and identifier here, so a feature read after
        // the invalidation finds both.
        mFeatures->ReportTouched(true);
        mFeatures->Invalidate(names[0]);
        mFeatures->Invalidate(names[1]);
        mFeatures->ReportTouched(false);
        return true;
    }

    // Pseudo port.
    int32_t QueryDescription(int32_t) override { return 8; }
    // The port offers no description of its own: both queries return 8 and leave their arguments
    // alone. LoadDescription hands the text to the features directly.
    int32_t GetDescription(int32_t, void*, uint64_t*, bool*) override { return 8; }
    int32_t Read(int32_t, uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        // size goes in as the wanted length and comes back as the length to report, which is
        // passed on only on success; transferred may be null.
        uint64_t size = length;
        const int32_t code = static_cast<int32_t>(mRegistry->Read(address, buffer, &size));
        if (code == 0 && transferred != nullptr)
            *transferred = size;
        return code;
    }
    int32_t Write(int32_t, uint64_t address, uint64_t length, const void* buffer,
                  uint64_t* transferred) override
    {
        uint64_t size = length;
        const int32_t code = static_cast<int32_t>(mRegistry->Write(address, buffer, &size));
        if (code == 0 && transferred != nullptr)
            *transferred = size;
        return code;
    }

    // Register registry.
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override
    {
        return static_cast<uint32_t>(mRegisters.ReadRegister(start, offset, buffer, length));
    }
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override
    {
        return static_cast<uint32_t>(mRegisters.WriteRegister(start, offset, buffer, length));
    }

private:
    int32_t LoadDescription()
    {
        llk::cObjectList* systems = llk::cObjectList::New(4, true);
        if (systems == nullptr)
            return 2;
        Global()->ListByClass(kClassSystemProxy, systems);
        std::vector<uint32_t> kinds;
        for (uint32_t i = 0; i < systems->Count(); ++i)
            if (cAggregate* aggregate = static_cast<pProxy*>(systems->ObjectAt(i))->Aggregate())
                kinds.push_back(aggregate->InterfaceKind());
        // Presence and selector are set before the XML is loaded, so features that read registers
        // from then on see the slots found here. Repeated loads only add presence bits, since
        // DetectPresence clears none.
        mRegisters.DetectPresence(kinds.data(), kinds.size());
        int32_t code = mFeatures->LoadXMLWithPort("Pseudo", mPort, SupervisorDescriptionText(), false, true,
                                                  nullptr, nullptr);
        if (code == 0)
            code = mFeatures->Finalize();
        return code;
    }

    // mRegisters asks mServices for the time while it is being constructed, so mServices has to
    // stay declared before it; members are constructed in declaration order.
    cServices mServices;
    cSupervisorRegisters mRegisters;
    cPseudoPort* mPort = nullptr;
    cFeatures* mFeatures = nullptr;
    llk::cRegistery* mRegistry = nullptr;
};

cSupervisorProxy* cSupervisorProxy::New(cAggregate* aggregate)
{
    return llk::tFactory::Make<cSupervisorProxy>([&](cSupervisorProxy* p) -> uint32_t {
        if (aggregate == nullptr || aggregate->Helper() == nullptr)
            return 7;
        p->pProxy::Init(aggregate->Global(), nullptr, aggregate);
        p->mActor = new cSupervisorActor(aggregate->Global());
        if (p->mActor == nullptr)
            return llk::kNoMemory;
        uint32_t code = p->mActor->InitQueues(p, aggregate);
        if (code == 0)
            code = p->mActor->Setup();
        if (code == 0)
            code = aggregate->Helper()->ScheduleActor(p->mActor, 0);
        // Only a failure after scheduling needs undoing: an actor that failed in InitQueues or
        // Setup was never given to the helper, so RemoveActor belongs to this last step alone.
        if (code == 0 && (code = p->mActor->CreatePortAndFeatures()) != 0)
            aggregate->Helper()->RemoveActor(p->mActor);
        return code;
    });
}

cSupervisorProxy::~cSupervisorProxy()
{
    ShutActorDown(Aggregate(), mActor);
    mActor = nullptr;
}

pActor* cSupervisorProxy::GetActor(int32_t, int32_t, void*)
{
    return mActor;
}

// Goes through the actor's OnRequest instead of calling its LoadDescription directly, which leaves
// the change of register state to the actor that owns it.
int32_t cSupervisorProxy::LoadDescription()
{
    return SendRequest(kReqLoadDescription, 0, nullptr, 0, 0);
}

} // namespace lrx
