/*
 * Decides what each supervisor register reads as and what a write to it does. A read finds the
 * register's length and copies from a freshly built eight-byte value, or from the stored text for
 * the two identifiers. A write merges the new bytes into the current value and lets Judge check
 * the result, then store it or pass it to the system modules. Scheduler registers act on the slot
 * the selector names, and DetectPresence has to run before a slot counts as present. Discovery
 * messages set the event and identifier registers, which refuse writes.
 */
#include "SupervisorRegisters.h"

#include "Aggregate.h"
#include "Helper.h"

#include <algorithm>
#include <cstring>

namespace lrx {

namespace {

constexpr int32_t kUnexpected = -1;
constexpr int32_t kInvalidAccess = -6;
constexpr int32_t kInvalidParameter = -7;
constexpr int32_t kInvalidValue = -11;

// Slot i serves this interface kind and owns presence bit i.
constexpr uint32_t kSlotKinds[cSupervisorRegisters::kSlotCount] = {
    kInterfaceGEV, kInterfaceIIDC, kInterfaceU3V, kInterfaceCL, kInterfaceCSI2, 6};
// Seconds, the unit of Now(). Count registers of one slot read close together come from one fetch
// and so fit each other.
constexpr double kCountsLifetime = 0.25;

// Start addresses; kRegisters holds the lengths, and the two must agree. For example kCameraIdent
// at 0x14 with 128 bytes ends at 0x94, where kInterfaceEvent starts. The four bytes at 0x15C
// belong to no register.
enum : uint64_t {
    kElapsed = 0x00,
    kPresence = 0x08,
    kDiscoveryCmd = 0x0C,
    kCameraEvent = 0x10,
    kCameraIdent = 0x14,
    kInterfaceEvent = 0x94,
    kInterfaceIdent = 0x98,
    kConcurrencyMin = 0x118,
    kConcurrencyMax = 0x11C,
    kStride = 0x120,
    kStatBusy = 0x124,
    kStatIdle = 0x128,
    kStatBusyMax = 0x12C,
    kStatIdleMax = 0x130,
    kStatObjects = 0x134,
    kSelector = 0x138,
    kLegacyMAC = 0x13C,
    kLegacyIP = 0x144,
    kLegacyMask = 0x148,
    kLegacyGateway = 0x14C,
    kLegacySend = 0x150,
    kDiscoveryDuration = 0x154,
    kActionCommand = 0x160,
    kActionDeviceKey = 0x164,
    kActionGroupKey = 0x168,
    kActionGroupMask = 0x16C,
    kActionTimeEnable = 0x170,
    kActionTime = 0x174,
    kActionDestination = 0x17C,
    kForceIP = 0x180,
    kForceMAC = 0x184,
    kForceIPAddress = 0x18C,
    kForceMask = 0x190,
    kForceGateway = 0x194,
};

template <typename T> void Put(uint8_t value[8], T number)
{
    std::memcpy(value, &number, sizeof number);
}

template <typename T> T Take(const uint8_t value[8])
{
    T number;
    std::memcpy(&number, value, sizeof number);
    return number;
}

} // namespace

const cSupervisorRegisters::tRegister cSupervisorRegisters::kRegisters[kRegisterCount] = {
    {kElapsed, 8},           {kPresence, 4},
    {kDiscoveryCmd, 4},      {kCameraEvent, 4},
    {kCameraIdent, 128},     {kInterfaceEvent, 4},
    {kInterfaceIdent, 128},  {kConcurrencyMin, 4},
    {kConcurrencyMax, 4},    {kStride, 4},
    {kStatBusy, 4},          {kStatIdle, 4},
    {kStatBusyMax, 4},       {kStatIdleMax, 4},
    {kStatObjects, 4},       {kSelector, 4},
    {kLegacyMAC, 8},         {kLegacyIP, 4},
    {kLegacyMask, 4},        {kLegacyGateway, 4},
    {kLegacySend, 4},        {kDiscoveryDuration, 8},
    {kActionCommand, 4},     {kActionDeviceKey, 4},
    {kActionGroupKey, 4},    {kActionGroupMask, 4},
    {kActionTimeEnable, 4},  {kActionTime, 8},
    {kActionDestination, 4}, {kForceIP, 4},
    {kForceMAC, 8},          {kForceIPAddress, 4},
    {kForceMask, 4},         {kForceGateway, 4},
};

cSupervisorRegisters::cSupervisorRegisters(pSupervisorServices* services)
    : mServices(services), mStart(services->Now())
{
    for (uint32_t i = 0; i < kSlotCount; ++i)
        mSlots[i].kind = kSlotKinds[i];
}

// Bit i of the presence word stands for slot i, so a U3V and an IIDC module give 0x4 | 0x2 = 6.
// The selector becomes the first present slot in the order below, here 1. Several modules of one
// kind share a bit, other kinds are ignored, and bits from an earlier call stay set.
void cSupervisorRegisters::DetectPresence(const uint32_t* kinds, size_t count)
{
    for (size_t k = 0; kinds != nullptr && k < count; ++k)
        for (uint32_t i = 0; i < kSlotCount; ++i)
            if (kinds[k] == kSlotKinds[i]) {
                mPresence |= 1u << i;
                mSlots[i].present = true;
            }
    // GigE Vision, IIDC, USB3 Vision, Camera Link, kind 6; else 4.
    const uint32_t order[] = {0, 1, 2, 3, 5};
    // Slot 4 is the fallback whether or not it is present; when no slot is, the scheduler
    // registers return -6.
    mSelector = 4;
    for (uint32_t index : order)
        if (mSlots[index].present) {
            mSelector = index;
            break;
        }
}

bool cSupervisorRegisters::Length(uint64_t start, uint64_t* length)
{
    for (const tRegister& entry : kRegisters)
        if (entry.start == start) {
            *length = entry.length;
            return true;
        }
    return false;
}

// Returns the selected slot with its settings. The scheduler is asked on first use only;
// afterwards the slot's copy answers, and Judge updates that copy on a write. *result is set only
// when the code is 0.
int32_t cSupervisorRegisters::SlotSettings(tSlot** result)
{
    if (mSelector >= kSlotCount || !mSlots[mSelector].present)
        return kInvalidAccess;
    tSlot& slot = mSlots[mSelector];
    if (!slot.settingsFetched) {
        if (!mServices->HasSystem(slot.kind))
            return kInvalidAccess;
        slot.settingsFetched = true;
        if (const int32_t code = mServices->GetSchedulerConcurrency(slot.kind, &slot.settings))
            return code;
    }
    *result = &slot;
    return 0;
}

int32_t cSupervisorRegisters::SlotCounts(tSlot** result)
{
    if (mSelector >= kSlotCount || !mSlots[mSelector].present)
        return kInvalidAccess;
    tSlot& slot = mSlots[mSelector];
    const double now = mServices->Now();
    // Counts fetched at 10.0 still serve a read at 10.2, while one at 10.3 fetches again. The last
    // comparison covers a clock that reads well before the stored time, which would otherwise keep
    // old counts in use until it caught up.
    if (!slot.countsFetched || now - slot.countsTime > kCountsLifetime ||
        slot.countsTime - now > kCountsLifetime) {
        if (!mServices->HasSystem(slot.kind))
            return kInvalidAccess;
        slot.countsTime = now;
        slot.countsFetched = true;
        if (const int32_t code = mServices->GetSchedulerCounts(slot.kind, &slot.counts))
            return code;
    }
    *result = &slot;
    return 0;
}

// Builds the value for reads and for the merge in WriteRegister. All eight bytes are cleared
// first, so a four-byte register leaves the upper four at zero.
int32_t cSupervisorRegisters::Value(uint64_t start, uint8_t value[8])
{
    std::memset(value, 0, 8);
    tSlot* slot = nullptr;
    int32_t code = 0;
    switch (start) {
    case kElapsed:
        Put(value, mServices->Now() - mStart);
        break;
    case kPresence:
        Put(value, mPresence);
        break;
    case kDiscoveryCmd:
        Put(value, mDiscoveryMode);
        break;
    case kCameraEvent:
        Put(value, mCameraEvent);
        break;
    case kInterfaceEvent:
        Put(value, mInterfaceEvent);
        break;
    case kDiscoveryDuration:
        Put(value, mDiscoveryDuration);
        break;
    case kSelector:
        Put(value, mSelector);
        break;
    case kConcurrencyMin:
    case kConcurrencyMax:
    case kStride:
        if ((code = SlotSettings(&slot)) == 0)
            Put(value, start == kConcurrencyMin   ? slot->settings.minimum
                       : start == kConcurrencyMax ? slot->settings.maximum
                                                  : slot->settings.stride);
        break;
    case kStatBusy:
    case kStatIdle:
    case kStatBusyMax:
    case kStatIdleMax:
    case kStatObjects:
        if ((code = SlotCounts(&slot)) == 0) {
            const tSchedulerCounts& counts = slot->counts;
            Put(value, start == kStatBusy      ? counts.busy
                       : start == kStatIdle    ? counts.idle
                       : start == kStatBusyMax ? counts.busyMax
                       : start == kStatIdleMax ? counts.idleMax
                                               : counts.objects);
        }
        break;
    // The legacy and the other addresses are two views of one mForceIP, so a value written through
    // either is read back through both.
    case kLegacyMAC:
    case kForceMAC:
        Put(value, mForceIP.GetMAC());
        break;
    case kLegacyIP:
    case kForceIPAddress:
        Put(value, mForceIP.GetIP());
        break;
    case kLegacyMask:
    case kForceMask:
        Put(value, mForceIP.GetSubnetMask());
        break;
    case kLegacyGateway:
    case kForceGateway:
        Put(value, mForceIP.GetGateway());
        break;
    case kLegacySend:
    case kActionCommand:
        break;
    case kActionDeviceKey:
        Put(value, mAction.deviceKey);
        break;
    case kActionGroupKey:
        Put(value, mAction.groupKey);
        break;
    case kActionGroupMask:
        Put(value, mAction.groupMask);
        break;
    case kActionTimeEnable:
        Put(value, mAction.scheduledTimeEnable);
        break;
    case kActionTime:
        Put(value, mAction.scheduledTime);
        break;
    case kActionDestination:
        Put(value, mAction.destinationIP);
        break;
    // Without a GigE Vision module the register reads 0 with code 0 instead of failing.
    case kForceIP:
        if (mServices->HasSystem(kInterfaceGEV)) {
            bool pending = false;
            if ((code = mServices->IsForceIPPending(&pending)) == 0)
                Put(value, uint32_t(pending ? 1 : 0));
        }
        break;
    default:
        code = kInvalidAccess;
        break;
    }
    return code;
}

int32_t cSupervisorRegisters::ReadRegister(uint64_t start, uint64_t offset, void* buffer, uint64_t count)
{
    uint64_t length = 0;
    if (!Length(start, &length))
        return kInvalidAccess;
    if (offset >= length)
        return 0;
    // Cuts the access at the register's end: 8 bytes asked for at offset 2 of a four-byte register
    // copy 2. The test above keeps the subtraction from wrapping.
    count = std::min(count, length - offset);
    if (start == kCameraIdent || start == kInterfaceIdent) {
        std::memcpy(buffer, (start == kCameraIdent ? mCameraIdent : mInterfaceIdent) + offset, count);
        return 0;
    }
    uint8_t value[8];
    if (const int32_t code = Value(start, value))
        return code;
    std::memcpy(buffer, value + offset, count);
    return 0;
}

int32_t cSupervisorRegisters::WriteRegister(uint64_t start, uint64_t offset, const void* buffer,
                                            uint64_t count)
{
    uint64_t length = 0;
    if (!Length(start, &length))
        return kInvalidAccess;
    // Besides protecting the read-only registers, this turns away the 128-byte identifiers, so
    // every register that goes on fits in value[8].
    switch (start) {
    case kElapsed:
    case kPresence:
    case kCameraEvent:
    case kCameraIdent:
    case kInterfaceEvent:
    case kInterfaceIdent:
    case kStatBusy:
    case kStatIdle:
    case kStatBusyMax:
    case kStatIdleMax:
    case kStatObjects:
        return kInvalidAccess;
    default:
        break;
    }
    uint8_t value[8] = {};
    // A send register reads nothing worth merging; asking the system module would be a request.
    const bool command = start == kForceIP || start == kLegacySend || start == kActionCommand;
    if (!command) {
        if (const int32_t code = Value(start, value))
            return code;
    }
    // Bytes the caller did not write keep their current value. On a little-endian machine, a
    // single byte 1 written at offset 1 over 0x00000005 makes 0x00000105. An offset past the end
    // merges nothing, and Judge receives it to choose the code.
    if (offset < length)
        std::memcpy(value + offset, buffer, std::min(count, length - offset));
    return Judge(start, offset, value);
}

// Checks the register as it would stand after the write; a refused value leaves the stored state
// as it was. word serves the four-byte registers, quad the eight-byte ones.
int32_t cSupervisorRegisters::Judge(uint64_t start, uint64_t offset, const uint8_t value[8])
{
    const uint32_t word = Take<uint32_t>(value);
    const uint64_t quad = Take<uint64_t>(value);
    switch (start) {
    case kDiscoveryCmd: {
        if (offset > 3 || word > 2)
            return kInvalidParameter;
        // Writing the current mode succeeds without a request, even with no GigE Vision module,
        // because this test comes first.
        if (word == mDiscoveryMode)
            return 0;
        if (!mServices->HasSystem(kInterfaceGEV))
            return kUnexpected;
        const int32_t code = mServices->SetDiscoveryMode(word);
        // Stored only once the module has accepted it, so after a failure the register still shows
        // the old mode and the same write is sent again.
        if (code == 0)
            mDiscoveryMode = word;
        return code;
    }
    case kDiscoveryDuration: {
        if (offset > 7)
            return kInvalidParameter;
        if (quad == mDiscoveryDuration)
            return 0;
        if (!mServices->HasSystem(kInterfaceGEV))
            return kUnexpected;
        const int32_t code = mServices->SetDiscoveryDuration(quad);
        if (code == 0)
            mDiscoveryDuration = quad;
        return code;
    }
    case kSelector:
        if (offset > 3)
            return kInvalidParameter;
        if (word >= kSlotCount || !mSlots[word].present)
            return kInvalidValue;
        mSelector = word;
        return 0;
    case kConcurrencyMin:
    case kConcurrencyMax:
    case kStride: {
        if (offset > 3)
            return kInvalidParameter;
        tSlot* slot = nullptr;
        if (const int32_t code = SlotSettings(&slot))
            return code;
        // Works on a copy, so a refusal leaves the slot untouched. With minimum 2 and maximum 8,
        // writing 10 to the minimum makes the bounds cross and returns -11; the maximum has to be
        // raised first.
        tSchedulerConcurrency settings = slot->settings;
        (start == kConcurrencyMin   ? settings.minimum
         : start == kConcurrencyMax ? settings.maximum
                                    : settings.stride) = word;
        // The scheduler orders and clamps what it is given; a value it would not keep as written
        // (bounds that cross, a stride outside its limits) is refused, not changed.
        tSchedulerConcurrency kept = settings;
        cHelper::ClampSchedulerConcurrency(&kept.minimum, &kept.maximum, &kept.stride);
        if (kept.minimum != settings.minimum || kept.maximum != settings.maximum || kept.stride != settings.stride)
            return kInvalidValue;
        slot->settings = settings;
        if (mServices->HasSystem(slot->kind))
            mServices->SetSchedulerConcurrency(slot->kind, settings);
        return 0;
    }
    case kLegacyMAC:
    case kForceMAC:
        if (offset > 7)
            return 0;
        return mForceIP.SetMAC(quad) ? 0 : kInvalidParameter;
    case kLegacyIP:
    case kForceIPAddress:
    case kLegacyMask:
    case kForceMask:
    case kLegacyGateway:
    case kForceGateway: {
        if (offset > 3)
            return 0;
        const bool stored = start == kLegacyIP || start == kForceIPAddress ? mForceIP.SetIP(word)
                            : start == kLegacyMask || start == kForceMask  ? mForceIP.SetSubnetMask(word)
                                                                           : mForceIP.SetGateway(word);
        return stored ? 0 : kInvalidParameter;
    }
    case kLegacySend:
    case kForceIP:
        // The written value is not looked at; the write itself sends the settings stored so far.
        // The MAC is tested before the module, so an invalid one gives -7 either way, while a
        // valid one without a GigE Vision module returns 0 and sends nothing.
        if (!tForceIPSettings::IsMACValid(mForceIP.GetMAC()))
            return kInvalidParameter;
        if (!mServices->HasSystem(kInterfaceGEV))
            return 0;
        return mServices->ForceIP(mForceIP, start == kLegacySend);
    case kActionCommand:
        // Whatever value is written, the command carries the stored keys, mask, time and
        // destination, so those registers have to be written beforehand. They stay stored for the
        // next command.
        if (!mServices->HasSystem(kInterfaceGEV))
            return 0;
        return mServices->SendActionCommand(mAction);
    case kActionDeviceKey:
    case kActionGroupKey:
        if (offset <= 3)
            (start == kActionDeviceKey ? mAction.deviceKey : mAction.groupKey) = word;
        return 0;
    case kActionGroupMask:
        if (word == 0)
            return kInvalidParameter;
        mAction.groupMask = word;
        return 0;
    case kActionTimeEnable:
    case kActionDestination:
        if (word == 0xFFFFFFFFu)
            return kInvalidParameter;
        (start == kActionTimeEnable ? mAction.scheduledTimeEnable : mAction.destinationIP) = word;
        return 0;
    case kActionTime:
        if (offset <= 7)
            mAction.scheduledTime = quad;
        return 0;
    default:
        return kInvalidAccess;
    }
}

void cSupervisorRegisters::CopyIdent(char (&ident)[kIdentSize], const char* id)
{
    // Clearing first removes the rest of a longer earlier identifier and keeps the last byte zero,
    // since strncpy writes at most 127 characters. A null id leaves the text empty.
    std::memset(ident, 0, kIdentSize);
    if (id != nullptr)
        std::strncpy(ident, id, kIdentSize - 1);
}

void cSupervisorRegisters::OnCameraMessage(const char* id, int32_t what, int32_t data)
{
    CopyIdent(mCameraIdent, id);
    // With what 1 or 3 the event is the low bit of data. With what 2 it depends on bit 1: data 2
    // gives event 2, data 0 gives event 3. Any other what replaces the identifier but keeps the
    // previous event.
    if (what == 1 || what == 3)
        mCameraEvent = uint32_t(data) & 1u;
    else if (what == 2)
        mCameraEvent = (data & 2) != 0 ? 2 : 3;
}

// Event and identifier describe the latest message only; the next one replaces both, and nothing
// is queued.
void cSupervisorRegisters::OnInterfaceMessage(const char* id, bool available)
{
    CopyIdent(mInterfaceIdent, id);
    mInterfaceEvent = available ? 1 : 0;
}

} // namespace lrx
