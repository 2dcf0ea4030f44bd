// lrx::cSupervisorProxy and lrx::cSupervisorActor: the API's own module behind the supervisor
// handle. During start-up its actor loads the producers, makes one transport-layer module per
// producer and waits for their first interface enumeration; afterwards it turns the discovery
// messages of the transport-layer and interface modules into discovery events.
//
// The supervisor's feature data (its node map over the pseudo port) is connected through
// tSupervisorFeatureHooks: callback registration on the event features, event delivery and node
// invalidation. Without hooks no callback can be registered, so the discovery stays off.
//
// Ownership: Create answers the proxy autoreleased; the proxy owns the actor; the actor keeps
// the loading settings and its scheduler entries (their system proxies belong to the registry).
// Threads: the proxy from any thread; the actor's data on the supervisor's scheduler only.
#pragma once

#include "Actor.h"
#include "DiscoveryNotification.h"
#include "HandleEncoding.h"
#include "Proxy.h"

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
// How long start-up waits for one system's first interface enumeration.
constexpr uint32_t kFirstEnumerationLimitMs = 30000;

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

class cSupervisorActor : public cSupervisorActorProxyInterface
{
    friend struct llk::tFactory;

public:
    ~cSupervisorActor() override;
    uint32_t ClassCode() const override { return kClassSupervisorActor; }
    const char* ClassName() const override { return "cSupervisorActor"; }

    int32_t Setup(pProxy* owner, cAggregate* aggregate, TlLoadingSettings* settings);
    // The start-up sequence; run on the actor through request id 18.
    int32_t RunStartup();
    // Connects the feature data; on the actor (as a generic request) once the actor runs.
    int32_t SetFeatureHooks(tSupervisorFeatureHooks hooks)
    {
        mHooks = std::move(hooks);
        return 0;
    }

    void OnEvent(uint64_t, const uint8_t*, uint64_t) override {}
    bool OnRequest(llk::cRequest* request) override;
    bool OnMessage(llk::cMessage* message) override;
    void NotifyInvalidated(const char*, bool) override {}
    int32_t RegisterInvalidationCallback(const char* name, LrxInvalidationCallback callback, void* context) override;
    int32_t UnregisterInvalidationCallback(const char* name, LrxInvalidationCallback callback) override;

    cDiscoveryNotification& InterfaceDiscovery() { return mInterfaceDiscovery; }
    cDiscoveryNotification& CameraDiscovery() { return mCameraDiscovery; }
    size_t SystemCount() const { return mSystems.size(); }

protected:
    cSupervisorActor();
    uint32_t Init() override { return 0; }

private:
    cDiscoveryNotification* NotificationOf(const char* name);
    int32_t SwitchInterfaceDiscovery(bool on);
    int32_t SwitchCameraDiscovery(bool on);
    void WaitForFirstEnumeration(cSystemProxy* system);
    void Deliver(cDiscoveryNotification& notification, uint32_t type, const char* text);

    cAggregate* mAggregate = nullptr;       // retained
    TlLoadingSettings* mSettings = nullptr; // retained
    std::vector<cSystemProxy*> mSystems;    // the registry's: valid until shutdown removes them
    cDiscoveryNotification mInterfaceDiscovery;
    cDiscoveryNotification mCameraDiscovery;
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
