// lrx::cSupervisorProxy and lrx::cSupervisorActor: the API's own module behind the supervisor
// handle. During start-up its actor loads the producers, makes one transport-layer module per
// producer and waits for their first interface enumeration; afterwards it turns the discovery
// messages of the transport-layer and interface modules into discovery events.
//
// Its features come from a description the library carries, served through a pseudo port whose
// registers the actor answers: the elapsed time, the schedulers of the transport layers and the
// selection and switching of the two discovery events. Callback registration on the event
// features, event delivery and node invalidation go to the actor's feature data; tests may put
// tSupervisorFeatureHooks in its place.
//
// Ownership: Create answers the proxy autoreleased; the proxy owns the actor; the actor keeps
// the loading settings and its scheduler entries (their system proxies belong to the registry).
// Threads: the proxy from any thread; the actor's data on the supervisor's scheduler only.
#pragma once

#include "Actor.h"
#include "DiscoveryNotification.h"
#include "HandleEncoding.h"
#include "Proxy.h"
#include "PseudoPort.h"

#include "llk/Registery.h"

#include <functional>
#include <string>
#include <vector>

namespace llk {
class cMutex;
}

namespace lrx {

class cAggregate;
class cSystemProxy;
class TlLoadingSettings;

constexpr uint32_t kClassSupervisorActor = 0x2000000F;
constexpr const char* kSupervisorIdentifier = "LrxCAPIModule";
// Start-up results before mapping: no transport-layer module made, a required producer missing.
constexpr int32_t kNoSystemModule = 202;
constexpr int32_t kRequiredProducerMissing = 203;
// The node the requested notification level is read through; invalidated when it changes.
constexpr const char* kNotificationNode = "RegEventNotificationValue";
// How long start-up waits for one system's first interface enumeration.
constexpr uint32_t kFirstEnumerationLimitMs = 30000;

// One transport layer's scheduler as the supervisor's registers show it, fetched on first use.
struct tSchedulerEntry
{
    cSystemProxy* system = nullptr; // the registry's
    bool concurrencyFetched = false;
    bool statisticsFetched = false;
    double statisticsTime = 0.0;
    uint32_t concurrency[3] = {}; // minimum, maximum, stride
    uint32_t statistics[5] = {};  // busy, idle, busy maximum, idle maximum, objects
};

// The feature side, each part replacing the feature data's when set.
struct tSupervisorFeatureHooks
{
    // The base registration and removal of an invalidation callback: 0 or a code.
    std::function<int32_t(const char* name, LrxInvalidationCallback callback, void* context)> registerCallback;
    std::function<int32_t(const char* name, LrxInvalidationCallback callback)> unregisterCallback;
    // Event data for the event id ("00" interface, "01" camera discovery).
    std::function<void(const char* eventId, const std::string& data)> deliverEvent;
    std::function<void(const char* node)> invalidate;
};

class cSupervisorActorProxyInterface : public pActor
{
};

class cSupervisorActor : public cSupervisorActorProxyInterface,
                         public cPseudoPort::pDelegate,
                         public llk::cRegistery::pDelegate
{
    friend struct llk::tFactory;

public:
    ~cSupervisorActor() override;
    uint32_t ClassCode() const override { return kClassSupervisorActor; }
    const char* ClassName() const override { return "cSupervisorActor"; }

    // Queues, register map and settings: 0 or a code.
    int32_t Setup(pProxy* owner, cAggregate* aggregate, TlLoadingSettings* settings);
    // After scheduling: the pseudo port and the feature data with an empty node map: 0 or a code.
    int32_t Enable();
    // The start-up sequence; run on the actor through request id 18.
    int32_t RunStartup();
    // Connects the feature data; on the actor (as a generic request) once the actor runs.
    int32_t SetFeatureHooks(tSupervisorFeatureHooks hooks)
    {
        mHooks = std::move(hooks);
        return 0;
    }

    void OnEvent(uint64_t, const uint8_t*, uint64_t) override {}
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;
    bool OnRequest(llk::cRequest* request) override;
    bool OnMessage(llk::cMessage* message) override;
    int32_t RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback, void* context) override;
    int32_t UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback) override;

    cDiscoveryNotification& InterfaceDiscovery() { return mInterfaceDiscovery; }
    cDiscoveryNotification& CameraDiscovery() { return mCameraDiscovery; }
    size_t SystemCount() const { return mEntries.size(); }

    // The pseudo port (port id 0): the description, and reads and writes of the registers; 0x144
    // is the selected scheduler's path, every other address goes to the register map.
    // `done` (the bytes transferred) may be null.
    int32_t GetDescription(uint32_t port, void* buffer, size_t* size, bool* zipped) override;
    int32_t Read(uint32_t port, uint64_t address, size_t length, void* buffer, size_t* done) override;
    int32_t Write(uint32_t port, uint64_t address, size_t length, const void* data, size_t* done) override;
    // The register map's delegate: one range's part of an access; 0 or a code (API codes as
    // their unsigned bits).
    uint32_t ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length) override;

protected:
    cSupervisorActor();
    uint32_t Init() override { return 0; }

private:
    cDiscoveryNotification* NotificationOf(const char* name);
    int32_t SwitchInterfaceDiscovery(bool on);
    int32_t SwitchCameraDiscovery(bool on);
    void WaitForFirstEnumeration(cSystemProxy* system);
    int32_t BuildNodeMap();
    void Deliver(cDiscoveryNotification& notification, uint32_t type, const char* text);
    void Invalidate(const char* node);
    // The selected scheduler entry, or none when the selection is past the entries.
    tSchedulerEntry* SelectedEntry();
    void FetchConcurrency(tSchedulerEntry* entry);
    void RefreshStatistics(tSchedulerEntry* entry);
    int32_t ReadPath(size_t length, void* buffer, size_t* done);
    int32_t WritePath(size_t length, const void* data, size_t* done);
    int32_t WriteNotificationRegister(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length);

    cAggregate* mAggregate = nullptr;       // retained
    TlLoadingSettings* mSettings = nullptr; // retained
    llk::cRegistery* mRegisters = nullptr;  // retained
    cPseudoPort* mPort = nullptr;           // owned
    double mClockBase = 0.0;
    uint32_t mSelected = 0;
    uint32_t mPathBound = 1;
    // In the order the transport-layer modules were made; their proxies are the registry's,
    // valid until shutdown removes them.
    std::vector<tSchedulerEntry> mEntries;
    cDiscoveryNotification mInterfaceDiscovery;
    cDiscoveryNotification mCameraDiscovery;
    cDiscoveryNotification* mSelectedNotification = &mInterfaceDiscovery;
    tSupervisorFeatureHooks mHooks;
};

class cSupervisorProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static cSupervisorProxy* Create(cAggregate* aggregate, TlLoadingSettings* settings);
    ~cSupervisorProxy() override;
    uint32_t ClassCode() const override { return kClassSupervisorProxy; }
    const char* ClassName() const override { return "cSupervisorProxy"; }
    pActor* Actor() const override;

    // Runs the actor's start-up sequence and waits for its end: 0, 2, 202, 203 or a code.
    int32_t Startup();
    // Takes the actor out, off its scheduler, stops the scheduler and shuts the actor down: 0, or
    // 17 when done already.
    int32_t Teardown();

protected:
    cSupervisorProxy() = default;
    uint32_t Init() override { return 0; }

private:
    llk::cMutex* mMutex = nullptr;      // protects: mActor
    cSupervisorActor* mActor = nullptr; // retained
};

} // namespace lrx
