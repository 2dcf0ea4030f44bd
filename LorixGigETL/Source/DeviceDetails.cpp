/*
 * Learns a few registers of a device from port accesses and derives two facts about its stream
 * from them. Scan picks the watched registers out of an access and hands them to OnValue, which
 * stores them in cells. BlockIdMode and StreamClass work from those cells alone, so they answer 0
 * until the registers they need have been seen.
 */
#include "DeviceDetails.h"

#include <gige/Gvcp.h>

namespace gige {

void RegisterAccessWatchdog::Scan(const PORT_REGISTER_STACK_ENTRY* entries, size_t count)
{
    if (watched_.empty() || !entries)
        return;
    for (size_t i = 0; i < count; ++i) {
        const PORT_REGISTER_STACK_ENTRY& e = entries[i];
        if (e.Size < 4 || !e.pBuffer || e.Address > UINT64_MAX - e.Size)
            continue;
        const uint64_t end = e.Address + e.Size; // one past the last byte
        // The address is widened to 64 bits so that adding 4 cannot wrap. An access of 12 bytes at
        // 0x092C ends at 0x0938, so it yields both 0x092C at offset 0 and 0x0934 at offset 8.
        for (uint32_t a : watched_) {
            if (a < e.Address || uint64_t(a) + 4 > end)
                continue;
            OnValue(a, ReadBE32(static_cast<const uint8_t*>(e.pBuffer) + (a - e.Address)));
        }
    }
}

DeviceDetails::DeviceDetails()
{
    const uint32_t addresses[kCells] = {kVersion,          kGvcpCapability,    kGvcpConfiguration,
                                        kGvspCapability,   kGvspConfiguration, kManifest,
                                        kMessageSourcePort};
    for (size_t i = 0; i < kCells; ++i) {
        cells_[i].address = addresses[i];
        watched_.insert(addresses[i]);
    }
}

void DeviceDetails::OnValue(uint32_t address, uint32_t value)
{
    for (Cell& c : cells_) {
        if (c.address != address)
            continue;
        // The version and the stream capability never change while open.
        if (c.present && (address == kVersion || address == kGvspCapability))
            return;
        // The flag tells a register that was read as 0 from one that was not seen yet.
        c.present = 1;
        c.value = value;
        return;
    }
}

DeviceDetails::Cell DeviceDetails::Get(uint32_t address) const
{
    for (const Cell& c : cells_)
        if (c.address == address)
            return c;
    return Cell{address, 0, 0};
}

uint32_t DeviceDetails::BlockIdMode() const
{
    const Cell version = Get(kVersion);
    if (!version.present)
        return 0;
    // A version of 0x00020000 gives major 2 and goes on to the capability, while 0x00010002 gives
    // 1 and settles the answer here.
    const uint32_t major = version.value >> 16;
    if (major == 1)
        return 1;
    if (major == 0)
        return 0;
    const Cell capability = Get(kGvspCapability);
    if (!capability.present)
        return 0;
    if (!(capability.value & 0x40000000))
        return 2;
    const Cell configuration = Get(kGvspConfiguration);
    if (!configuration.present)
        return 0;
    return (configuration.value & 0x40000000) ? 2 : 1;
}

uint32_t DeviceDetails::StreamClass() const
{
    const Cell version = Get(kVersion);
    if (!version.present)
        return 0;
    const uint32_t major = version.value >> 16;
    if (major == 1)
        return 2;
    if (major == 0)
        return 0;
    const Cell capability = Get(kGvspCapability);
    if (!capability.present)
        return 0;
    return (capability.value & 0x40000000) ? 3 : 1;
}

} // namespace gige
