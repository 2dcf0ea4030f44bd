// lrx::cInterfaceProxy and lrx::cInterfaceActor: the module of one GenTL interface of a producer,
// made by the transport-layer module. The actor opens the interface, serves its features and
// information, keeps its device list (on request and, while camera discovery is on, on a timer),
// reports devices that appear, vanish or change their access status to the supervisor, and fills
// the public camera records of its devices.
//
// Ownership: Create answers the proxy autoreleased; the proxy owns its actor and retains its
// parent (the transport layer's proxy). Threads: proxy operations from any thread, each waiting
// for the actor; the actor's data on its worker only, except the pending asynchronous update,
// which its mutex guards.
#pragma once

#include "Actor.h"
#include "GenTL.h"
#include "HandleEncoding.h"
#include "Proxy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace llk {
class cMutex;
class cSemaphore;
} // namespace llk

namespace lrx {

class cAggregate;
class cDirectPort;
class TlLoadingSettings;

constexpr uint32_t kClassInterfaceActor = 0x20000009;
// The device-list timeout when neither the settings nor the interface's features give one.
constexpr uint32_t kDefaultDeviceListTimeoutMs = 1000;
constexpr uint32_t kDefaultDevicePollingMs = 2500;

// Device states of the discovery messages.
enum eDeviceState : uint8_t {
    kDeviceUnknown = 0,
    kDeviceReadWrite = 1,
    kDeviceReadOnly = 2,
    kDeviceNoAccess = 3,
    kDeviceAbsent = 4,
    kDeviceBusy = 5,
};
uint8_t DeviceStateOfAccessStatus(int32_t status);
// The API access bits of a DEVICE_INFO_ACCESS_STATUS value.
uint32_t PermittedAccessOfStatus(int32_t status);

// The answer cell of an asynchronous device-list update; the sender and the actor share it, so
// that a sender that stops waiting never leaves the actor writing into freed memory.
struct tDeviceListUpdateCell
{
    std::atomic<int32_t> result{4};
};

class cInterfaceActorProxyInterface : public pActor
{
};

class cInterfaceActor : public cInterfaceActorProxyInterface
{
    friend struct llk::tFactory;

public:
    ~cInterfaceActor() override;
    uint32_t ClassCode() const override { return kClassInterfaceActor; }
    const char* ClassName() const override { return "cInterfaceActor"; }

    // Before scheduling: 0, 17 when set up already, 2.
    int32_t Setup(pProxy* owner, cAggregate* aggregate, uint32_t type, pProxy* receiver, const std::string& prefix);
    // On the creating thread right after scheduling (nothing else reaches the actor yet): 0 or
    // the GenTL code of TLOpenInterface, 2, or the timer's code.
    int32_t Open(const char* id, bool discovery, const char* vendor, TlLoadingSettings* settings);

    void Shutdown() override;
    void* ModuleHandle() const override { return mInterface; }
    void OnEvent(uint64_t tag, const uint8_t* data, uint64_t size) override { DeliverModuleEvent(tag, data, size); }
    void OnTick(uint64_t key, uint64_t argument) override;
    void OnWake(uint64_t value) override;
    bool OnRequest(llk::cRequest* request) override;
    FeatureDataResult CreateFeatureData(uint32_t openMode) override;

    // The record of one device of this interface (the call of generic request 19): 12 without an
    // identifier, else the GenTL code of a failing query, 2 when a text cannot be kept.
    int32_t CameraInfoById(const char* deviceId, LrxCameraInfo* record);

protected:
    cInterfaceActor() = default;
    uint32_t Init() override { return 0; }

private:
    struct tDevice
    {
        std::string id;
        uint8_t state;
    };

    uint64_t DeviceListTimeout();
    GC_ERROR UpdateDeviceList();
    bool RefreshDeviceList();
    void ReportChanges();
    void PostDeviceChange(const std::string& deviceId, uint8_t previous, uint8_t current);
    int32_t SwitchDiscovery(bool on);
    int32_t FillCameraInfo(const char* deviceId, LrxCameraInfo* record);
    int32_t FillCameraInfos(void* data);
    int32_t FillInfo(void* data);
    int32_t StartAsyncUpdate(void* data);
    void FinishAsyncUpdate();

    cAggregate* mAggregate = nullptr; // retained
    pProxy* mReceiver = nullptr;      // retained: the supervisor's proxy
    cDirectPort* mPort = nullptr;     // retained
    IF_HANDLE mInterface = nullptr;
    uint32_t mType = 0;
    std::string mPrefix;
    const char* mDisplayName = nullptr; // interned
    uint32_t mPollingMs = kDefaultDevicePollingMs;
    bool mTimeoutOverride = false;
    uint32_t mTimeoutMs = kDefaultDeviceListTimeoutMs;
    bool mDiscovery = false;
    std::vector<tDevice> mCurrent;
    std::vector<tDevice> mPrevious;

    llk::cMutex* mUpdateLock = nullptr; // protects: the pending update below
    llk::cSemaphore* mPendingSemaphore = nullptr;
    std::shared_ptr<tDeviceListUpdateCell> mPendingCell;
};

class cInterfaceProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    // The open interface module (autoreleased), or none after any failure; the caller registers it.
    static cInterfaceProxy* Create(pProxy* transportLayer, const char* interfaceId, cAggregate* aggregate,
                                   bool discovery, TlLoadingSettings* settings, uint32_t type, const char* vendor,
                                   pProxy* receiver);
    ~cInterfaceProxy() override;
    uint32_t ClassCode() const override { return kClassInterfaceProxy; }
    const char* ClassName() const override { return "cInterfaceProxy"; }
    pActor* Actor() const override { return mActor; }

    int32_t Info(LrxInterfaceInfo* record);
    int32_t UpdateDeviceList();
    // Posts the update and returns; the actor writes the cell and then signals the semaphore (1).
    int32_t UpdateDeviceListAsync(llk::cSemaphore* semaphore, const std::shared_ptr<tDeviceListUpdateCell>& cell);
    int32_t DeviceCount(uint32_t* count);
    // Up to *count records from the device index on; *count becomes the number filled.
    int32_t CameraInfos(LrxCameraInfo* records, uint32_t first, uint32_t* count);
    void SetDiscovery(bool on);
    int32_t CameraInfoById(const char* deviceId, LrxCameraInfo* record);
    uint32_t InterfaceType() const { return mType; }
    // The interface's GenTL handle (none until opened).
    void* GenTLHandle() const;
    const std::string& ExtendedIdPrefix() const { return mPrefix; }

protected:
    cInterfaceProxy() = default;
    uint32_t Init() override { return 0; }

private:
    cInterfaceActor* mActor = nullptr; // retained
    uint32_t mType = 0;
    std::string mPrefix;
};

// The extended camera identifier of a device of the interface.
std::string ExtendedCameraIdOf(const cInterfaceProxy* interface, const char* deviceId);

} // namespace lrx
