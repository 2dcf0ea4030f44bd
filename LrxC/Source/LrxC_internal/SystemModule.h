// lrx::cSystemProxy and lrx::cSystemActor: the transport-layer module of one producer. The actor
// runs on the producer's scheduler; it opens the producer's System module, reads its transport-
// layer information, keeps the list of the producer's interfaces (once after opening, on demand
// and, while polling is on, every polling period) and reports each change to the supervisor.
//
// Ownership: Create answers the proxy autoreleased; the proxy owns its actor, the handle registry
// owns the proxy. Threads: proxy operations from any thread, each waiting for the actor; the
// actor's data is touched on its worker only.
#pragma once

#include "Actor.h"
#include "GenTL.h"
#include "HandleEncoding.h"
#include "Proxy.h"

#include <mutex>
#include <string>
#include <vector>

namespace lrx {

class cAggregate;
class TlLoadingSettings;

constexpr uint32_t kClassSystemActor = 0x20000007;
// Message types the supervisor receives from the transport-layer and interface modules.
constexpr int32_t kCameraDiscoveryMessage = 257;
constexpr int32_t kInterfaceDiscoveryMessage = 258;
// Codes of a producer the loading settings do not want.
constexpr int32_t kProducerTypeNotWanted = 200;
constexpr int32_t kProducerVendorNotWanted = 201;
// Interface-list updates wait at most this long for the producer, also when the system's
// "InterfaceUpdateTimeout" is missing or larger, so that a hanging producer cannot hold start-up
// or the interface list forever.
constexpr uint64_t kInterfaceUpdateLimitMs = 10000;

class cSystemActor : public pActor
{
    friend struct llk::tFactory;

public:
    ~cSystemActor() override;
    uint32_t ClassCode() const override { return kClassSystemActor; }
    const char* ClassName() const override { return "cSystemActor"; }

    // Type and vendor against the settings, then the queues: 0, 200, 201, 7, 4 or 2.
    int32_t Setup(pProxy* owner, cAggregate* aggregate, TlLoadingSettings* settings, pProxy* receiver);
    // On the creating thread, right after scheduling: takes the System handle, optionally starts
    // polling and posts the first enumeration.
    int32_t Open(bool polling);

    void Shutdown() override;
    void* ModuleHandle() const override { return mSystem; }
    // Module events of the System module go to the feature data.
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override { DeliverModuleEvent(tag, data, size); }
    // The features over the System module's port ("TLPort"), with its module event.
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;
    void OnTick(uint64_t key, uint64_t argument) override;
    void OnWake(uint64_t value) override;
    bool OnRequest(llk::cRequest* request) override;

protected:
    cSystemActor() = default;
    uint32_t Init() override { return 0; }

private:
    int32_t ReadVendor();
    uint32_t PollingPeriod() const;
    int32_t FillInfo(LrxTransportLayerInfo* record);
    // The producer's interface identifiers; false when the list cannot be read.
    bool ReadInterfaceIds(std::vector<std::string>* ids);
    // "InterfaceUpdateTimeout" of the system's features, never above kInterfaceUpdateLimitMs.
    uint64_t InterfaceUpdateTimeout();
    int32_t UpdateInterfaces();
    void AddInterface(const std::string& id);
    // The interface module of the identifier, made and registered; false when it is not.
    bool CreateInterfaceModule(const std::string& id, uint32_t typeCode);
    void RemoveInterfaceModule(const std::string& id);
    void Report(const std::string& id, bool appeared);

    cAggregate* mAggregate = nullptr;       // retained
    TlLoadingSettings* mSettings = nullptr; // retained
    pProxy* mReceiver = nullptr;            // retained: the supervisor's proxy
    TL_HANDLE mSystem = nullptr;
    bool mFirstEnumerationDone = false;
    bool mCameraDiscovery = false;
    std::string mVendor;
    // The interfaces this system reported as present, in the producer's order.
    std::vector<std::string> mInterfaces;
};

class cSystemProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    // The proxy for the producer path, autoreleased, or none with the code: 200 and 201 for a
    // producer the settings do not want, 7 no System handle, 4 unusable vendor, 2 no memory.
    static cSystemProxy* Create(const char* path, cAggregate* aggregate, TlLoadingSettings* settings, bool polling,
                                pProxy* receiver, int32_t* code);
    ~cSystemProxy() override;
    // Stops the actor, waiting for an activity it runs; requests answer 7 from then on. Called
    // where no other thread still sends through the proxy.
    void Close();
    uint32_t ClassCode() const override { return kClassSystemProxy; }
    const char* ClassName() const override { return "cSystemProxy"; }
    pActor* Actor() const override { return mActor; }

    // The transport-layer information, read from the producer once.
    int32_t Info(LrxTransportLayerInfo* record);
    int32_t SetCameraDiscovery(bool on);
    int32_t FirstEnumerationDone(bool* done);
    int32_t SetInterfacePolling(bool on);
    int32_t UpdateInterfaces();

protected:
    cSystemProxy() = default;
    uint32_t Init() override { return 0; }

private:
    cSystemActor* mActor = nullptr; // retained
    std::mutex mInfoLock;               // protects: mInfo
    LrxTransportLayerInfo* mInfo = nullptr;
};

} // namespace lrx
