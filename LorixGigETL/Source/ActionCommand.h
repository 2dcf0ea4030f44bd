// The action command's parameters and their seven registers, laid out alike
// in the system's and an interface's agent registers (from the command
// register on: command 0x00, device key 0x04, group key 0x08, group mask 0x0C,
// scheduled-time enable 0x10, scheduled time 0x14 (8 bytes), destination IP
// 0x1C). Owned by one agent thread.
#pragma once

#include <cstdint>
#include <netinet/in.h>

namespace gige {

// The value of a register after a write of length bytes at offset.
template <class T> T MergeRegister(T current, uint64_t offset, const void* buffer, uint64_t length);

struct tActionCommand
{
    static constexpr uint64_t kSpan = 0x20;

    uint32_t deviceKey = 0;
    uint32_t groupKey = 0;
    uint32_t groupMask = 0;
    uint32_t scheduledEnable = 0;
    uint64_t scheduledTime = 0;
    uint32_t destination = 0; // host order; 0 = broadcast

    // Register access at reg (relative to the command register): 0, or 21
    // for a register that is not one of the seven.
    uint32_t Read(uint64_t reg, uint64_t offset, void* buffer, uint64_t length) const;
    // *send is set when the command register was written.
    uint32_t Write(uint64_t reg, uint64_t offset, const void* buffer, uint64_t length, bool* send);

    // The ACTION_CMD datagram and where it goes (port 3956).
    size_t Build(uint8_t* out) const;
    sockaddr_in Destination() const;
};

} // namespace gige

#include "ActionCommand.inl"
