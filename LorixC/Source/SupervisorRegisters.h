// lrx::cSupervisorRegisters: the state behind the supervisor's pseudo registers (API handle 1)
// and the judging of every read and write of them. The supervisor's actor owns one, hands it
// the accesses the register registry splits per register, and the discovery messages.
//
// Everything outside the supervisor (the GigE Vision system module, the schedulers of the
// producers, the clock) is reached through pSupervisorServices, so the rules here run without
// producers.
//
// Threads: none of its own; the owning actor serialises every call.
// Codes (int32_t): 0; -1 discovery settings without a GigE Vision system module; -6 an address
// outside the table, a read-only register written, or scheduler registers of a kind that is
// not present; -7 a refused value; -11 a bad selector; the services' codes as they come.
#pragma once

#include "ForceIPSettings.h"

#include <cstddef>
#include <cstdint>

namespace lrx {

struct tActionCommand
{
    uint32_t deviceKey = 0;
    uint32_t groupKey = 0;
    uint32_t groupMask = 0;
    uint32_t scheduledTimeEnable = 0;
    uint64_t scheduledTime = 0;
    uint32_t destinationIP = 0;
};

struct tSchedulerConcurrency
{
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t stride = 0;
};

// The order of the scheduler's statistics record.
struct tSchedulerCounts
{
    uint32_t busyMax = 0;
    uint32_t idleMax = 0;
    uint32_t busy = 0;
    uint32_t idle = 0;
    uint32_t objects = 0;
};

class pSupervisorServices
{
public:
    virtual ~pSupervisorServices() = default;
    // Whether a system module of that interface kind exists (2: GigE Vision).
    virtual bool HasSystem(uint32_t kind) = 0;
    // Requests to the GigE Vision system module.
    virtual int32_t SetDiscoveryMode(uint32_t mode) = 0;
    virtual int32_t SetDiscoveryDuration(uint64_t milliseconds) = 0;
    virtual int32_t ForceIP(const tForceIPSettings& settings, bool legacy) = 0;
    virtual int32_t SendActionCommand(const tActionCommand& command) = 0;
    virtual int32_t IsForceIPPending(bool* pending) = 0;
    // The scheduler of the system module of that kind.
    virtual int32_t GetSchedulerConcurrency(uint32_t kind, tSchedulerConcurrency* settings) = 0;
    virtual int32_t SetSchedulerConcurrency(uint32_t kind, const tSchedulerConcurrency& settings) = 0;
    virtual int32_t GetSchedulerCounts(uint32_t kind, tSchedulerCounts* counts) = 0;
    // Seconds of a steady clock.
    virtual double Now() = 0;
};

class cSupervisorRegisters
{
public:
    static constexpr uint32_t kRegisterCount = 34;
    static constexpr uint32_t kSlotCount = 6;
    static constexpr size_t kIdentSize = 128;

    struct tRegister
    {
        uint64_t start;
        uint64_t length;
    };
    // The register table, in address order (suits llk::cRegistery's range table).
    static const tRegister kRegisters[kRegisterCount];

    explicit cSupervisorRegisters(pSupervisorServices* services);

    // Presence bits and the initial selector from the interface kinds of the system modules.
    void DetectPresence(const uint32_t* kinds, size_t count);
    uint32_t Presence() const { return mPresence; }
    uint32_t Selector() const { return mSelector; }

    // One register: its start address, the offset inside it and the bytes. Bytes past the
    // register's end are never touched; an offset at or past its end moves nothing.
    int32_t ReadRegister(uint64_t start, uint64_t offset, void* buffer, uint64_t count);
    int32_t WriteRegister(uint64_t start, uint64_t offset, const void* buffer, uint64_t count);

    // Discovery messages. Ids longer than 127 characters are cut there.
    void OnCameraMessage(const char* id, int32_t what, int32_t data);
    void OnInterfaceMessage(const char* id, bool available);

private:
    struct tSlot
    {
        uint32_t kind = 0;
        bool present = false;
        bool settingsFetched = false;
        bool countsFetched = false;
        double countsTime = 0;
        tSchedulerConcurrency settings;
        tSchedulerCounts counts;
    };

    static bool Length(uint64_t start, uint64_t* length);
    // The register's current value (at most 8 bytes; strings are served apart).
    int32_t Value(uint64_t start, uint8_t value[8]);
    int32_t Judge(uint64_t start, uint64_t offset, const uint8_t value[8]);
    int32_t SlotSettings(tSlot** slot);
    int32_t SlotCounts(tSlot** slot);
    static void CopyIdent(char (&ident)[kIdentSize], const char* id);

    pSupervisorServices* mServices;
    double mStart;
    uint32_t mPresence = 0;
    uint32_t mSelector = 0;
    uint32_t mCameraEvent = 0;
    uint32_t mInterfaceEvent = 0;
    char mCameraIdent[kIdentSize] = {};
    char mInterfaceIdent[kIdentSize] = {};
    uint32_t mDiscoveryMode = 0;
    uint64_t mDiscoveryDuration = 0;
    tSlot mSlots[kSlotCount];
    tActionCommand mAction;
    tForceIPSettings mForceIP;
};

} // namespace lrx
