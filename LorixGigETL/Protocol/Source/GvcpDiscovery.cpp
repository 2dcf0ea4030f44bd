/*
 * Builds and parses the GVCP datagrams that probe a device, look up its identity and trigger
 * actions, and sizes the batches of long register or memory transfers. The address lookup takes
 * its register order from one table, whether it is sent as one command or one register at a time.
 * The values that come back are laid out by the same table as a discovery answer, so both ways end
 * in one parser. The functions keep no state between calls.
 */
#include "gige/GvcpDiscovery.h"

#include <cstring>

namespace gige {

namespace {

// The registers of the address lookup, in DISCOVERY_ACK payload order, with
// the payload offset each value lands on.
struct LookupSlot
{
    uint32_t first;
    uint32_t words;
    uint32_t payloadOffset;
};
// Nine single registers and blocks of 44 words make 53 values, and the privilege in front makes
// 54. Callers size their arrays with kAddressLookupRegisters, so that count must change together
// with a slot.
constexpr LookupSlot kLookupSlots[] = {
    {0x0000, 1, 0},   {0x0004, 1, 4},   {0x0008, 1, 8},    {0x000C, 1, 12},  {0x0010, 1, 16},
    {0x0014, 1, 20},  {0x0024, 1, 36},  {0x0034, 1, 52},   {0x0044, 1, 68},  {0x0048, 8, 72},
    {0x0068, 8, 104}, {0x0088, 8, 136}, {0x00A8, 12, 168}, {0x00D8, 8, 216},
};

size_t LookupAddresses(uint32_t* addresses)
{
    size_t n = 0;
    addresses[n++] = kRegControlPrivilege;
    for (const LookupSlot& slot : kLookupSlots)
        for (uint32_t w = 0; w < slot.words; ++w)
            addresses[n++] = slot.first + 4 * w;
    return n;
}

} // namespace

// For registers the count is in registers, for memory in bytes. Taking the minimum before the cast
// keeps a 64-bit remainder from being truncated.
uint32_t BatchChunk(uint16_t command, uint64_t remaining)
{
    switch (command) {
    case kReadRegCmd:
        return uint32_t(remaining < kMaxReadRegCount ? remaining : kMaxReadRegCount);
    case kWriteRegCmd:
        return uint32_t(remaining < kMaxWriteRegCount ? remaining : kMaxWriteRegCount);
    case kReadMemCmd:
    case kWriteMemCmd:
        // The chunk can exceed what remains, since it is rounded up to whole words: 6 bytes left
        // give 8.
        return remaining ? MemoryChunkSize(remaining) : 0;
    default:
        return remaining ? 1 : 0;
    }
}

size_t BuildProbeCmd(uint8_t* out, uint16_t requestId, bool askPendingTimeout)
{
    // The pending time-out comes last so that a count of 2 leaves it out without moving the other
    // two.
    const uint32_t addresses[] = {kRegMacLow, kRegControlPrivilege, kRegPendingTimeout};
    return BuildReadRegCmd(out, requestId, addresses, askPendingTimeout ? 3 : 2);
}

bool ParseProbeAck(const uint8_t* data, size_t size, tGvcpAckHeader& header, tProbeAnswer& answer)
{
    if (!ReadAckHeader(data, size, header) || header.answer != kReadRegAck ||
        size_t(header.length) + kGvcpHeaderSize != size)
        return false;
    const bool full = header.status == kStatusSuccess && (header.length == 8 || header.length == 12);
    // A device that refuses the third register may still return the two values before it, so this
    // error status is accepted with exactly 8 bytes.
    const bool withoutPending = header.status == kStatusInvalidAddress && header.length == 8;
    if (!full && !withoutPending)
        return false;
    const uint8_t* p = data + kGvcpHeaderSize;
    answer.macLow = ReadBE32(p);
    answer.privilege = ReadBE32(p + 4);
    answer.hasPendingTimeout = full && header.length == 12;
    answer.pendingTimeoutMs = answer.hasPendingTimeout ? ReadBE32(p + 8) : 0;
    return true;
}

size_t BuildSingleProbeCmd(uint8_t* out, uint16_t requestId)
{
    return BuildReadRegCmd(out, requestId, &kRegControlPrivilege, 1);
}

bool ParseSingleValueAck(const uint8_t* data, size_t size, tGvcpAckHeader& header, uint32_t& value)
{
    if (!ReadAckHeader(data, size, header) || header.status != kStatusSuccess ||
        header.answer != kReadRegAck || header.length != 4 || size != kGvcpHeaderSize + 4)
        return false;
    value = ReadBE32(data + kGvcpHeaderSize);
    return true;
}

size_t BuildAddressLookupCmd(uint8_t* out, uint16_t requestId)
{
    uint32_t addresses[kAddressLookupRegisters];
    return BuildReadRegCmd(out, requestId, addresses, LookupAddresses(addresses));
}

bool ParseAddressLookupAck(const uint8_t* data, size_t size, uint32_t& privilege, tDiscoveryAck& ack)
{
    uint8_t values[4 * kAddressLookupRegisters];
    tGvcpAckHeader header;
    if (!ReadAckHeader(data, size, header) || header.status != kStatusSuccess ||
        header.answer != kReadRegAck || !ReadRegAckValues(data, size, kAddressLookupRegisters, values))
        return false;
    return ParseAddressLookupValues(values, privilege, ack);
}

size_t BuildAddressLookupRegisterCmd(uint8_t* out, uint16_t requestId, size_t index)
{
    uint32_t addresses[kAddressLookupRegisters];
    // LookupAddresses also fills the array, so this bounds check must come before the address is
    // used. Index 0 is the privilege.
    if (index >= LookupAddresses(addresses))
        return 0;
    return BuildReadRegCmd(out, requestId, addresses + index, 1);
}

// The caller must supply all 54 big-endian words, 216 bytes, with the privilege first; no size is
// passed to check them by.
bool ParseAddressLookupValues(const uint8_t* values, uint32_t& privilege, tDiscoveryAck& ack)
{
    privilege = ReadBE32(values);
    // Lay the values out as a DISCOVERY_ACK and read that.
    uint8_t image[kGvcpHeaderSize + kDiscoveryAckPayloadSize] = {};
    tGvcpAckHeader imageHeader;
    imageHeader.answer = kDiscoveryAck;
    imageHeader.length = kDiscoveryAckPayloadSize;
    WriteAckHeader(image, imageHeader);
    // The values are packed without gaps while the slots are not: payload bytes 24 to 35, for
    // example, belong to no slot and keep the zeros of the image.
    const uint8_t* v = values + 4;
    for (const LookupSlot& slot : kLookupSlots) {
        std::memcpy(image + kGvcpHeaderSize + slot.payloadOffset, v, 4 * slot.words);
        v += 4 * slot.words;
    }
    return ParseDiscoveryAck(image, sizeof(image), ack);
}

size_t BuildActionCmd(uint8_t* out, uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, bool scheduled,
                      uint64_t scheduledTime)
{
    tGvcpCmdHeader header;
    header.flags = scheduled ? kFlagActionScheduled : 0;
    header.command = kActionCmd;
    header.length = scheduled ? 20 : 12;
    header.requestId = 1;
    WriteCmdHeader(out, header);
    uint8_t* p = out + kGvcpHeaderSize;
    WriteBE32(p, deviceKey);
    WriteBE32(p + 4, groupKey);
    WriteBE32(p + 8, groupMask);
    if (scheduled) {
        WriteBE32(p + 12, uint32_t(scheduledTime >> 32));
        WriteBE32(p + 16, uint32_t(scheduledTime));
    }
    return kGvcpHeaderSize + header.length;
}

} // namespace gige
