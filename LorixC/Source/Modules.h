// The system, interface and supervisor modules: proxy/actor pairs on top of lrx::pProxy and
// lrx::pActor. One system module per loaded producer enumerates its interfaces and carries the
// GigE Vision system-wide commands; one interface module per interface id opens the interface,
// lists its cameras and forwards device discovery to the supervisor; the supervisor (API
// handle 1) serves the library's own features from pseudo registers.
//
// Ownership: the New functions return autoreleased proxies or null; a proxy owns its actor and
// releasing the proxy takes the actor off its scheduler, shuts it down and closes the module.
// Threads: proxy calls block the caller until the actor has served the request; everything in
// an actor runs on one scheduler worker at a time.
// Codes: 0; GenTL codes (negative) as the producer answers; 2 no memory; 4 no output; 7 no
// handle or no device count; 8 unknown subtag; 11 a failed read or refused request; 15 a start
// index past the device count; 17 an interface closed that was not open.
#pragma once

#include "Actor.h"
#include "ForceIPSettings.h"
#include "GenTL.h"
#include "LorixC.h"
#include "Port.h"
#include "Proxy.h"
#include "SupervisorRegisters.h"
#include "llk/Registery.h"

#include <atomic>
#include <cstdint>

namespace llk {
class cString;
}

namespace lrx {

class cGlobal;
class cInterfaceActor;
class cSystemActor;
class cSupervisorActor;

// Longest discovery pause a caller is kept waiting after switching discovery on.
constexpr uint64_t kMaxDiscoverySleepMs = 10000;
constexpr uint64_t kDefaultDiscoveryDurationMs = 150;

class cSystemProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static cSystemProxy* New(cGlobal* owner, cAggregate* aggregate, int32_t* code = nullptr);
    ~cSystemProxy() override;
    uint32_t ClassCode() const override { return kClassSystemProxy; }
    const char* ClassName() const override { return "cSystemProxy"; }
    pActor* GetActor(int32_t, int32_t, void*) override;

    // Sleeps after switching discovery on, for the cached duration (at most kMaxDiscoverySleepMs).
    int32_t SetDiscoveryMode(uint32_t mode);
    int32_t GetDiscoveryMode(uint32_t* mode);
    int32_t IsEnumerated(bool* done);
    int32_t ForceIP(const tForceIPSettings& settings);
    int32_t ForceIPLegacy(const tForceIPSettings& settings);
    int32_t SetDiscoveryDuration(uint64_t milliseconds);
    int32_t GetDiscoveryDuration(uint64_t* milliseconds);
    int32_t SendActionCommand(const tActionCommand& command);
    int32_t IsForceIPDone(bool* done);
    int32_t IsForceIPPending(bool* pending);

private:
    cSystemProxy() = default;
    int32_t Setup(cGlobal* owner, cAggregate* aggregate);
    cSystemActor* mActor = nullptr;
    std::atomic<uint64_t> mDuration{kDefaultDiscoveryDurationMs};
};

class cInterfaceProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    // owner: the system proxy the interface belongs to.
    static cInterfaceProxy* New(void* owner, llk::cString* id, cAggregate* aggregate, uint32_t discoveryMode);
    ~cInterfaceProxy() override;
    uint32_t ClassCode() const override { return kClassInterfaceProxy; }
    const char* ClassName() const override { return "cInterfaceProxy"; }
    pActor* GetActor(int32_t, int32_t, void*) override;

    const char* Id() const;
    int32_t GetInfo(LrxInterfaceInfo* info);
    int32_t OpenFeatures();
    int32_t CloseFeatures();
    int32_t UpdateDeviceList();
    int32_t GetDeviceCount(uint32_t* count);
    // Records from the start index; capacity in, number filled out.
    int32_t ListCameras(LrxCameraInfo* records, uint32_t start, uint32_t* capacity);
    int32_t GetCameraInfo(const char* id, LrxCameraInfo* record, IF_HANDLE* handle);
    int32_t SetDiscoveryMode(uint32_t mode);
    int32_t GetDiscoveryMode(uint32_t* mode);
    int32_t SetDiscoveryDuration(uint64_t milliseconds);
    int32_t GetDiscoveryDuration(uint64_t* milliseconds);
    IF_HANDLE InterfaceHandle();

private:
    cInterfaceProxy() = default;
    cInterfaceActor* mActor = nullptr;
    std::atomic<uint64_t> mDuration{kDefaultDiscoveryDurationMs};
};

class cSupervisorProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static cSupervisorProxy* New(cAggregate* aggregate);
    ~cSupervisorProxy() override;
    uint32_t ClassCode() const override { return kClassSupervisorProxy; }
    const char* ClassName() const override { return "cSupervisorProxy"; }
    pActor* GetActor(int32_t, int32_t, void*) override;
    // Presence of the transport layers, the embedded description, finalisation.
    int32_t LoadDescription();

private:
    cSupervisorProxy() = default;
    cSupervisorActor* mActor = nullptr;
};

// A proxy's last step: the actor leaves its scheduler, shuts down and is released.
void ShutActorDown(cAggregate* aggregate, pActor* actor);

// Messages to the supervisor; nothing is sent without one.
void PostCameraMessage(cGlobal* global, llk::cString* id, int32_t what, int32_t data);
void PostInterfaceMessage(cGlobal* global, llk::cString* id, bool available);

} // namespace lrx
