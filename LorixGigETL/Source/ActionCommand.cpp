/*
 * Presents an action command as a small register block: Read and Write select a field by exact
 * register address, and offset and length allow partial access. Writing register 0x00 stores
 * nothing and only raises the send flag; Build and Destination then turn the stored fields into
 * the packet and its address.
 */
#include "ActionCommand.h"

#include "AgentCall.h"

#include <arpa/inet.h>
#include <gige/GvcpDiscovery.h>

namespace gige {

uint32_t tActionCommand::Read(uint64_t reg, uint64_t offset, void* buffer, uint64_t length) const
{
    auto copy32 = [&](uint32_t v) { CopyRegister(&v, 4, offset, buffer, length); };
    switch (reg) {
    case 0x00:
        copy32(0);
        return 0;
    case 0x04:
        copy32(deviceKey);
        return 0;
    case 0x08:
        copy32(groupKey);
        return 0;
    case 0x0C:
        copy32(groupMask);
        return 0;
    case 0x10:
        copy32(scheduledEnable);
        return 0;
    case 0x14:
        CopyRegister(&scheduledTime, 8, offset, buffer, length);
        return 0;
    case 0x1C:
        copy32(destination);
        return 0;
    default:
        return 21;
    }
}

uint32_t tActionCommand::Write(uint64_t reg, uint64_t offset, const void* buffer, uint64_t length, bool* send)
{
    *send = false;
    switch (reg) {
    // Any write here requests sending, whatever its value.
    case 0x00:
        *send = true;
        return 0;
    case 0x04:
        deviceKey = MergeRegister(deviceKey, offset, buffer, length);
        return 0;
    case 0x08:
        groupKey = MergeRegister(groupKey, offset, buffer, length);
        return 0;
    case 0x0C:
        groupMask = MergeRegister(groupMask, offset, buffer, length);
        return 0;
    case 0x10:
        // Any nonzero merged value is stored as 1, so reading back gives 0 or 1.
        scheduledEnable = MergeRegister(scheduledEnable, offset, buffer, length) ? 1 : 0;
        return 0;
    // This register is eight bytes wide, so its upper half is reached through offset; 0x18 as a
    // register address returns 21.
    case 0x14:
        scheduledTime = MergeRegister(scheduledTime, offset, buffer, length);
        return 0;
    case 0x1C:
        destination = MergeRegister(destination, offset, buffer, length);
        return 0;
    default:
        return 21;
    }
}

size_t tActionCommand::Build(uint8_t* out) const
{
    return BuildActionCmd(out, deviceKey, groupKey, groupMask, scheduledEnable != 0, scheduledTime);
}

sockaddr_in tActionCommand::Destination() const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    // The field is in host order, and 0 selects 255.255.255.255.
    to.sin_addr.s_addr = htonl(destination ? destination : INADDR_BROADCAST);
    return to;
}

} // namespace gige
