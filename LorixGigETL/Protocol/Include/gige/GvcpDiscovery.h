// GVCP packets of device discovery and of the transport layer's broadcasts:
// the reachability probe, the 54-register address lookup, ACTION_CMD and the
// split of long register and memory transfers into commands. Pure functions
// over byte buffers, like Gvcp.h.
#pragma once

#include "gige/Gvcp.h"

namespace gige {

constexpr uint16_t kActionCmd = 0x0100;
constexpr uint8_t kFlagActionScheduled = 0x80;

// Bootstrap registers the probe reads.
constexpr uint32_t kRegMacLow = 0x000C;
constexpr uint32_t kRegControlPrivilege = 0x0A00;
constexpr uint32_t kRegPendingTimeout = 0x0958;

// Entries (registers, pairs) or bytes (memory) that the next command of a
// batch carries when `remaining` are still to move.
uint32_t BatchChunk(uint16_t command, uint64_t remaining);

// READREG of MAC low and control privilege, and the pending timeout when asked.
size_t BuildProbeCmd(uint8_t* out, uint16_t requestId, bool askPendingTimeout);

struct tProbeAnswer
{
    uint32_t macLow = 0;
    uint32_t privilege = 0;
    bool hasPendingTimeout = false;
    uint32_t pendingTimeoutMs = 0;
};
// A probe acknowledge of exactly the probe's size: status 0 with two or three
// values, or INVALID_ADDRESS with two (a device without the pending timeout).
// The caller matches the acknowledge id and the sender to its probe.
bool ParseProbeAck(const uint8_t* data, size_t size, tGvcpAckHeader& header, tProbeAnswer& answer);

// A device without concatenation (GVCP capability bit 0x00000001 clear) reads
// one register per command: its probe is a READREG of the control privilege
// alone.
size_t BuildSingleProbeCmd(uint8_t* out, uint16_t requestId);
// A status-0 READREG_ACK of exactly one value: the answer to that probe, and
// what such a device answers to the longer probe (its first address only).
bool ParseSingleValueAck(const uint8_t* data, size_t size, tGvcpAckHeader& header, uint32_t& value);

// READREG of the 54 registers that describe a device by its address.
constexpr size_t kAddressLookupRegisters = 54;
size_t BuildAddressLookupCmd(uint8_t* out, uint16_t requestId);
// Its acknowledge of exactly 54 values: the privilege and the values laid out
// as a DISCOVERY_ACK payload.
bool ParseAddressLookupAck(const uint8_t* data, size_t size, uint32_t& privilege, tDiscoveryAck& ack);
// The same for a device without concatenation, one register per command: the
// READREG of the lookup's register at index (below kAddressLookupRegisters),
// and the 54 values as read (big-endian words, in the command's order).
size_t BuildAddressLookupRegisterCmd(uint8_t* out, uint16_t requestId, size_t index);
bool ParseAddressLookupValues(const uint8_t* values, uint32_t& privilege, tDiscoveryAck& ack);

// ACTION_CMD (request id 1, no acknowledge asked): 20 bytes, or 28 with the
// scheduled time.
size_t BuildActionCmd(uint8_t* out, uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, bool scheduled,
                      uint64_t scheduledTime);

} // namespace gige
