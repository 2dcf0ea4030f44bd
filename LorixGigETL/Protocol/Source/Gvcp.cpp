/*
 * Builds and parses GVCP control datagrams in buffers the caller owns. Command builders start with
 * StartCommand, which writes the header and clears the payload, then fill in fields at fixed
 * offsets and return the datagram's size; those that check their arguments return 0 for ones they
 * refuse. Acknowledge readers go through ReadWholeAck, so payload bytes are touched only once the
 * length field agrees with what arrived. The FORCEIP request is the one piece of state here: its
 * setters validate, BuildForceIpCommand serialises it, and AnsweredBy and Expire help decide how
 * it ends. The last functions map statuses, compute waiting times and format device names.
 */
#include "gige/Gvcp.h"

#include "GenTL.h"

#include <cstdio>
#include <cstring>

namespace gige {

namespace {

// Starts a command datagram: header and a zeroed payload of `length` bytes.
size_t StartCommand(uint8_t* out, uint8_t flags, uint16_t command, uint16_t length, uint16_t requestId)
{
    // The key byte keeps the default of tGvcpCmdHeader. The payload is cleared because callers
    // write only the fields they know and rely on reserved bytes and padding being zero. The
    // buffer must hold the header plus length bytes.
    tGvcpCmdHeader header;
    header.flags = flags;
    header.command = command;
    header.length = length;
    header.requestId = requestId;
    WriteCmdHeader(out, header);
    std::memset(out + kGvcpHeaderSize, 0, length);
    return kGvcpHeaderSize + length;
}

// Bits 24 to 31 are dropped silently, so callers check the range first.
void WriteBE24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}

// Acknowledge header of a datagram whose length field matches what arrived.
bool ReadWholeAck(const uint8_t* data, size_t size, tGvcpAckHeader& header)
{
    // The size must match exactly, so a truncated datagram and one with trailing bytes are both
    // refused. On a length mismatch the header has already been filled in, although the result is
    // false.
    return ReadAckHeader(data, size, header) && size_t(header.length) + kGvcpHeaderSize == size;
}

// No terminator is added: a device may fill a text field to its last byte, so read the result with
// a bound, as FieldText does.
void CopyField(char* to, const uint8_t* from, size_t size) { std::memcpy(to, from, size); }

}  // namespace

void WriteCmdHeader(uint8_t* out, const tGvcpCmdHeader& header)
{
    out[0] = header.key;
    out[1] = header.flags;
    WriteBE16(out + 2, header.command);
    WriteBE16(out + 4, header.length);
    WriteBE16(out + 6, header.requestId);
}

void WriteAckHeader(uint8_t* out, const tGvcpAckHeader& header)
{
    WriteBE16(out, header.status);
    WriteBE16(out + 2, header.answer);
    WriteBE16(out + 4, header.length);
    WriteBE16(out + 6, header.ackId);
}

bool ReadCmdHeader(const uint8_t* data, size_t size, tGvcpCmdHeader& header)
{
    // The size test comes first so that an empty datagram is never dereferenced. The length field
    // is not compared with size here; ParseEventCmd does that itself.
    if (size < kGvcpHeaderSize || data[0] != kGvcpKey)
        return false;
    header.key = data[0];
    header.flags = data[1];
    header.command = ReadBE16(data + 2);
    header.length = ReadBE16(data + 4);
    header.requestId = ReadBE16(data + 6);
    return true;
}

bool ReadAckHeader(const uint8_t* data, size_t size, tGvcpAckHeader& header)
{
    // An acknowledge has no key byte to test; its first two bytes are already the status.
    if (size < kGvcpHeaderSize)
        return false;
    header.status = ReadBE16(data);
    header.answer = ReadBE16(data + 2);
    header.length = ReadBE16(data + 4);
    header.ackId = ReadBE16(data + 6);
    return true;
}

// Zero is skipped on wrap-around: 0xFFFE goes to 0xFFFF, then to 1.
void NextRequestId(uint16_t& id) { id = id == 0xFFFF ? 1 : uint16_t(id + 1); }

size_t BuildDiscoveryCmd(uint8_t* out, uint16_t requestId)
{
    // The second flag permits devices to broadcast their acknowledge; ReadBroadcastAck extracts
    // such replies from raw IP frames.
    return StartCommand(out, kFlagAckRequired | kFlagDiscoveryBroadcastAck, kDiscoveryCmd, 0, requestId);
}

size_t BuildReadRegCmd(uint8_t* out, uint16_t requestId, const uint32_t* addresses, size_t count)
{
    // Refused before anything is written, so a result of 0 leaves out untouched. Three registers
    // give a length field of 12 and a datagram of 20 bytes.
    if (count == 0 || count > kMaxReadRegCount)
        return 0;
    const size_t size = StartCommand(out, kFlagAckRequired, kReadRegCmd, uint16_t(4 * count), requestId);
    for (size_t i = 0; i < count; ++i)
        WriteBE32(out + kGvcpHeaderSize + 4 * i, addresses[i]);
    return size;
}

size_t BuildWriteRegCmd(uint8_t* out, uint16_t requestId, const uint32_t* addresses, const uint8_t* rawValues,
                        size_t count)
{
    if (count == 0 || count > kMaxWriteRegCount)
        return 0;
    const size_t size = StartCommand(out, kFlagAckRequired, kWriteRegCmd, uint16_t(8 * count), requestId);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* pair = out + kGvcpHeaderSize + 8 * i;
        WriteBE32(pair, addresses[i]);
        // The values are already big-endian and are copied as they are; swapping them here would
        // reverse them on the wire.
        std::memcpy(pair + 4, rawValues + 4 * i, 4);
    }
    return size;
}

size_t BuildReadMemCmd(uint8_t* out, uint16_t requestId, uint32_t address, uint16_t count)
{
    // A count of 0 or beyond 512 is refused: peers are known to fail on both.
    if (count == 0 || count > kMaxMemoryBytes || count % 4 != 0)
        return 0;
    // The payload is the address, two reserved bytes that stay zero, and the count in the last two
    // bytes.
    const size_t size = StartCommand(out, kFlagAckRequired, kReadMemCmd, 8, requestId);
    WriteBE32(out + 8, address);
    WriteBE16(out + 14, count);
    return size;
}

size_t BuildWriteMemCmd(uint8_t* out, uint16_t requestId, uint32_t address, const uint8_t* data, size_t n)
{
    if (n == 0 || n > kMaxMemoryBytes)
        return 0;
    const uint32_t padded = MemoryChunkSize(n);
    // The length field counts the 4 address bytes and the padded data, so StartCommand clears the
    // padding before the n data bytes are copied over its front.
    const size_t size = StartCommand(out, kFlagAckRequired, kWriteMemCmd, uint16_t(4 + padded), requestId);
    WriteBE32(out + 8, address);
    std::memcpy(out + 12, data, n);  // the padding stays zero
    return size;
}

size_t BuildPacketResendCmd(uint8_t* out, uint16_t requestId, uint64_t blockId, uint32_t firstPacket,
                            uint32_t lastPacket, bool extendedIds)
{
    if (extendedIds) {
        // No acknowledge is requested in either id mode. With extended ids the 64-bit block id
        // follows the packet range, and the 16-bit field at offset 10 that standard mode uses
        // stays zero.
        const size_t size = StartCommand(out, kFlagResendExtendedIds, kPacketResendCmd, 20, requestId);
        WriteBE32(out + 12, firstPacket);
        WriteBE32(out + 16, lastPacket);
        WriteBE32(out + 20, uint32_t(blockId >> 32));
        WriteBE32(out + 24, uint32_t(blockId));
        return size;
    }
    // A larger id would lose its top byte and name another packet: 0x1000001 would go out as
    // packet 1.
    if (firstPacket > 0xFFFFFF || lastPacket > 0xFFFFFF)
        return 0;
    const size_t size = StartCommand(out, 0, kPacketResendCmd, 12, requestId);
    // Standard mode carries only the low 16 bits of the block id, so 0x10005 is sent as 5.
    WriteBE16(out + 10, uint16_t(blockId));
    // Each 24-bit id sits in the low three bytes of a 32-bit word, hence offsets 13 and 17; the
    // bytes at 12 and 16 stay zero.
    WriteBE24(out + 13, firstPacket);
    WriteBE24(out + 17, lastPacket);
    return size;
}

// A bare header with no acknowledge requested. Its request id 0 is one that NextRequestId never
// produces, so it cannot be confused with a numbered command.
size_t BuildMessageKeepAliveCmd(uint8_t* out) { return StartCommand(out, 0, kMessageKeepAliveCmd, 0, 0); }

AckCheck CheckAck(const uint8_t* data, size_t size, uint16_t requestId, uint16_t expectedAnswer)
{
    // A malformed datagram, a foreign id or an unexpected answer code leaves the verdict at its
    // default. The status is not judged: an Answer may still carry an error, which the caller
    // finds in check.header.status.
    AckCheck check;
    if (!ReadWholeAck(data, size, check.header) || check.header.ackId != requestId)
        return check;
    if (check.header.answer == expectedAnswer) {
        check.verdict = AckVerdict::Answer;
    } else if (check.header.answer == kPendingAck && check.header.length == 4) {
        check.verdict = AckVerdict::Pending;
        // The time is in the second half of the 4-byte payload. CommandWaitTime takes it as the
        // new wait, and treats 0 as no pending time given.
        check.pendingMs = ReadBE16(data + kGvcpHeaderSize + 2);
    }
    return check;
}

bool ReadRegAckValues(const uint8_t* data, size_t size, size_t count, uint8_t* values)
{
    tGvcpAckHeader header;
    // The payload must hold exactly count values, so a shorter answer is refused as a whole. The
    // status is left to the caller, and the values are copied out still big-endian.
    if (!ReadWholeAck(data, size, header) || header.length != 4 * count)
        return false;
    std::memcpy(values, data + kGvcpHeaderSize, 4 * count);
    return true;
}

bool ReadAckIndex(const uint8_t* data, size_t size, uint16_t& index)
{
    tGvcpAckHeader header;
    if (!ReadWholeAck(data, size, header) || header.length != 4)
        return false;
    // The index occupies the low half of the payload's only word.
    index = ReadBE16(data + kGvcpHeaderSize + 2);
    return true;
}

const uint8_t* ReadMemAckData(const uint8_t* data, size_t size, uint32_t address, uint16_t count)
{
    tGvcpAckHeader header;
    // The length test must precede the address read, since it guarantees that those four bytes
    // arrived. Comparing the echoed address rejects data that belongs to another block.
    if (!ReadWholeAck(data, size, header) || header.length != 4u + count ||
        ReadBE32(data + kGvcpHeaderSize) != address)
        return nullptr;
    // The result points into the caller's datagram and is valid only as long as that buffer is.
    return data + kGvcpHeaderSize + 4;
}

bool ReadBroadcastAck(const uint8_t* frame, size_t length, uint16_t port, tBroadcastAck& ack)
{
    constexpr size_t kHeaders = 28; // IPv4 without options, UDP
    // A fragment holds part of a datagram only (a later one not even its UDP header).
    constexpr uint16_t kFragmentBits = 0x3FFF; // more fragments, fragment offset
    // 0x45 means IPv4 with a 20-byte header, which is what makes the fixed UDP offsets below
    // valid. The fragment mask leaves out the don't-fragment bit, so frames carrying it still
    // pass. Protocol 17 is UDP; the frame must go from the GVCP port to the limited broadcast
    // address and to the given port, which is in host order.
    if (length < kHeaders || frame[0] != 0x45 || (ReadBE16(frame + 6) & kFragmentBits) != 0 || frame[9] != 17 ||
        ReadBE32(frame + 16) != 0xFFFFFFFFu || ReadBE16(frame + 20) != kGvcpPort || ReadBE16(frame + 22) != port)
        return false;
    const size_t udpLength = ReadBE16(frame + 24);
    // The UDP length includes its own 8-byte header. The frame may be longer than the datagram, so
    // the payload size comes from this field and not from length: a UDP length of 264 gives 256
    // bytes of GVCP data.
    if (udpLength < 8 + kGvcpHeaderSize || 20 + udpLength > length)
        return false;
    // Address and port are copied as wire bytes, so they stay in network order. The data pointer
    // set below borrows from frame.
    std::memcpy(&ack.source, frame + 12, 4);
    std::memcpy(&ack.sourcePort, frame + 20, 2);
    ack.data = frame + kHeaders;
    ack.size = udpLength - 8;
    return true;
}

bool ParseDiscoveryAck(const uint8_t* data, size_t size, tDiscoveryAck& ack)
{
    tGvcpAckHeader header;
    if (!ReadWholeAck(data, size, header) || header.length != kDiscoveryAckPayloadSize)
        return false;
    // Offsets skip the reserved gaps, such as the 12 bytes before each of the address, mask and
    // gateway. BuildDiscoveryAck uses the same table, so a change to one needs the same change in
    // the other.
    const uint8_t* p = data + kGvcpHeaderSize;
    ack.specMajor = ReadBE16(p);
    ack.specMinor = ReadBE16(p + 2);
    ack.deviceMode = ReadBE32(p + 4);
    ack.macHigh = ReadBE16(p + 10);
    ack.macLow = ReadBE32(p + 12);
    ack.ipConfigOptions = ReadBE32(p + 16);
    ack.ipConfigCurrent = ReadBE32(p + 20);
    ack.ipAddress = ReadBE32(p + 36);
    ack.subnetMask = ReadBE32(p + 52);
    ack.gateway = ReadBE32(p + 68);
    CopyField(ack.manufacturer, p + 72, 32);
    CopyField(ack.model, p + 104, 32);
    CopyField(ack.deviceVersion, p + 136, 32);
    CopyField(ack.manufacturerInfo, p + 168, 48);
    CopyField(ack.serialNumber, p + 216, 16);
    CopyField(ack.userDefinedName, p + 232, 16);
    return true;
}

size_t BuildDiscoveryAck(uint8_t* out, uint16_t ackId, const tDiscoveryAck& ack)
{
    tGvcpAckHeader header;
    header.answer = kDiscoveryAck;
    header.length = kDiscoveryAckPayloadSize;
    header.ackId = ackId;
    WriteAckHeader(out, header);
    uint8_t* p = out + kGvcpHeaderSize;
    // Clears the reserved gaps, which none of the writes below cover.
    std::memset(p, 0, kDiscoveryAckPayloadSize);
    WriteBE16(p, ack.specMajor);
    WriteBE16(p + 2, ack.specMinor);
    WriteBE32(p + 4, ack.deviceMode);
    WriteBE16(p + 10, ack.macHigh);
    WriteBE32(p + 12, ack.macLow);
    WriteBE32(p + 16, ack.ipConfigOptions);
    WriteBE32(p + 20, ack.ipConfigCurrent);
    WriteBE32(p + 36, ack.ipAddress);
    WriteBE32(p + 52, ack.subnetMask);
    WriteBE32(p + 68, ack.gateway);
    std::memcpy(p + 72, ack.manufacturer, 32);
    std::memcpy(p + 104, ack.model, 32);
    std::memcpy(p + 136, ack.deviceVersion, 32);
    std::memcpy(p + 168, ack.manufacturerInfo, 48);
    std::memcpy(p + 216, ack.serialNumber, 16);
    std::memcpy(p + 232, ack.userDefinedName, 16);
    return kGvcpHeaderSize + kDiscoveryAckPayloadSize;
}

bool ParseEventCmd(const uint8_t* data, size_t size, tGvcpEventCmd& event)
{
    if (!ReadCmdHeader(data, size, event.header) || event.header.command != kEventCmd ||
        size_t(event.header.length) + kGvcpHeaderSize != size)
        return false;
    event.extended = (event.header.flags & kFlagEventExtendedIds) != 0;
    const size_t entrySize = event.extended ? 24 : 16;
    // A trailing partial entry is ignored: 40 bytes of 16-byte entries count as 2. The cap that
    // follows keeps the loop inside the fixed entries array, so event.count can be lower than the
    // number sent.
    size_t count = event.header.length / entrySize;
    if (count > kMaxEventEntries)
        count = kMaxEventEntries;
    event.count = count;
    const uint8_t* p = data + kGvcpHeaderSize;
    for (size_t i = 0; i < count; ++i, p += entrySize) {
        tGvcpEvent& e = event.entries[i];
        e.eventId = ReadBE16(p + 2);
        e.streamChannel = ReadBE16(p + 4);
        if (event.extended) {
            e.blockId = uint64_t(ReadBE32(p + 8)) << 32 | ReadBE32(p + 12);
            e.timestamp = uint64_t(ReadBE32(p + 16)) << 32 | ReadBE32(p + 20);
        } else {
            // Standard entries keep a 16-bit block id in bytes 6 and 7, and their timestamp starts
            // at 8, where extended entries hold the 64-bit block id.
            e.blockId = ReadBE16(p + 6);
            e.timestamp = uint64_t(ReadBE32(p + 8)) << 32 | ReadBE32(p + 12);
        }
    }
    return true;
}

size_t BuildEventCmd(uint8_t* out, uint16_t requestId, bool extended, const tGvcpEvent* entries, size_t count,
                     bool ackRequired)
{
    const size_t entrySize = extended ? 24 : 16;
    // An empty event and one that would exceed the largest datagram are refused before out is
    // written.
    if (count == 0 || count * entrySize + kGvcpHeaderSize > kGvcpMaxDatagram)
        return 0;
    const uint8_t flags = uint8_t((ackRequired ? kFlagAckRequired : 0) | (extended ? kFlagEventExtendedIds : 0));
    const size_t size = StartCommand(out, flags, kEventCmd, uint16_t(count * entrySize), requestId);
    uint8_t* p = out + kGvcpHeaderSize;
    for (size_t i = 0; i < count; ++i, p += entrySize) {
        const tGvcpEvent& e = entries[i];
        WriteBE16(p + 2, e.eventId);
        WriteBE16(p + 4, e.streamChannel);
        if (extended) {
            WriteBE32(p + 8, uint32_t(e.blockId >> 32));
            WriteBE32(p + 12, uint32_t(e.blockId));
            WriteBE32(p + 16, uint32_t(e.timestamp >> 32));
            WriteBE32(p + 20, uint32_t(e.timestamp));
        } else {
            WriteBE16(p + 6, uint16_t(e.blockId));
            WriteBE32(p + 8, uint32_t(e.timestamp >> 32));
            WriteBE32(p + 12, uint32_t(e.timestamp));
        }
    }
    return size;
}

size_t BuildEventAck(uint8_t* out, uint16_t command, uint16_t requestId)
{
    tGvcpAckHeader header;
    // Only kEventCmd is acknowledged with success. Any other command gets "not implemented" under
    // the event data answer code.
    header.status = command == kEventCmd ? kStatusSuccess : kStatusNotImplemented;
    header.answer = command == kEventCmd ? kEventAck : kEventDataAck;
    header.ackId = requestId;
    WriteAckHeader(out, header);
    return kGvcpHeaderSize;
}

bool IsContiguousMask(uint32_t maskNetworkOrder)
{
    // Read the wire bytes most significant first: ones, then zeros.
    const auto* b = reinterpret_cast<const uint8_t*>(&maskNetworkOrder);
    const uint32_t mask = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    const uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;
}

bool tForceIpRequest::SetMac(uint64_t value)
{
    // The value is the memory image MacFromHalves makes: two unused bytes, then six in wire order.
    // On a little-endian host the limit is therefore the address with all six bytes 0xFF.
    if (value > 0xFFFFFFFFFFFF0000ull)
        return false;
    mac = value;
    return true;
}

bool tForceIpRequest::SetIpAddress(uint32_t value)
{
    // The limited broadcast address cannot belong to a device. It reads the same in either byte
    // order, so no conversion is needed.
    if (value == 0xFFFFFFFFu)
        return false;
    ipAddress = value;
    return true;
}

bool tForceIpRequest::SetSubnetMask(uint32_t value)
{
    if (!IsContiguousMask(value))
        return false;
    subnetMask = value;
    return true;
}

bool tForceIpRequest::Expire(double busyMs)
{
    // Returns true only on the call that turns a busy request into a failed one, so a caller can
    // report the time-out once. Reaching the limit exactly counts as expired.
    if (state != kBusy || busyMs < kForceIpLimitMs)
        return false;
    state = kFailed;
    return true;
}

bool tForceIpRequest::ReadState(uint32_t* value) const
{
    // A failed request writes 0 and returns false, so the result must be checked to tell it from a
    // finished one, which also yields 0.
    if (state == kFailed) {
        *value = 0;
        return false;
    }
    *value = state == kBusy ? 1 : 0;
    return true;
}

bool tForceIpRequest::SetRequestId(uint16_t value)
{
    if (value == 0)
        return false;
    requestId = value;
    return true;
}

bool tForceIpRequest::Matches(const tGvcpAckHeader& ack) const
{
    return ack.status == kStatusSuccess && ack.answer == kForceIpAck && ack.ackId == requestId;
}

bool tForceIpRequest::AnsweredBy(const tGvcpAckHeader& ack, uint32_t sourceAddress, uint16_t sourcePort) const
{
    // The acknowledge must come from the address just assigned, which shows the device has adopted
    // it. Both addresses are in network order, but sourcePort is in host order, unlike the port
    // ReadBroadcastAck stores.
    return Matches(ack) && ack.length == 0 && sourcePort == kGvcpPort && sourceAddress == ipAddress;
}

uint64_t MacFromHalves(uint16_t high, uint32_t low)
{
    uint64_t mac = 0;
    // Writing through bytes gives the same image on any host, while the number differs:
    // 00:11:22:33:44:55 becomes 0x5544332211000000 on a little-endian one.
    auto* image = reinterpret_cast<uint8_t*>(&mac);
    WriteBE16(image + 2, high);
    WriteBE32(image + 4, low);
    return mac;
}

size_t BuildForceIpCommand(uint8_t* out, const tForceIpRequest& request)
{
    const size_t size = StartCommand(out, kFlagAckRequired, kForceIpCmd, kForceIpPayloadSize, request.requestId);
    uint8_t* p = out + kGvcpHeaderSize;
    const auto* mac = reinterpret_cast<const uint8_t*>(&request.mac);
    std::memcpy(p + 2, mac + 2, 6);  // already in wire order
    // These three are stored in network order and copied unswapped. Each fills the last 4 bytes of
    // a 16-byte field, and the bytes before it stay zero.
    std::memcpy(p + 20, &request.ipAddress, 4);
    std::memcpy(p + 36, &request.subnetMask, 4);
    std::memcpy(p + 52, &request.gateway, 4);
    return size;
}

size_t BuildIpConfigCmd(uint8_t* out, uint16_t command, uint16_t requestId, uint16_t macHigh, uint32_t macLow,
                        const tIpConfigBlock* block)
{
    if (command != kReadIpConfigCmd && command != kWriteIpConfigCmd)
        return 0;
    const size_t size = StartCommand(out, kFlagAckRequired, command, kIpConfigBlockSize, requestId);
    uint8_t* p = out + kGvcpHeaderSize;
    if (command == kWriteIpConfigCmd && block)
        std::memcpy(p, block->bytes, kIpConfigBlockSize);
    // This must follow the block copy: the MAC arguments replace whatever the block held in its
    // first 8 bytes. A write without a block sends zeros after them.
    WriteBE16(p, 0);
    WriteBE16(p + 2, macHigh);
    WriteBE32(p + 4, macLow);
    return size;
}

int32_t GvcpStatusToGenTL(uint16_t status)
{
    switch (status) {
    case kStatusSuccess: return GC_ERR_SUCCESS;
    case kStatusNotImplemented: return GC_ERR_NOT_IMPLEMENTED;
    case kStatusInvalidParameter: return GC_ERR_INVALID_PARAMETER;
    // These three share one GenTL code, so a caller who must tell them apart needs the GVCP status
    // itself.
    case kStatusInvalidAddress:
    case kStatusWriteProtect:
    case kStatusAccessDenied: return GC_ERR_ACCESS_DENIED;
    case kStatusBusy: return GC_ERR_RESOURCE_IN_USE;
    case kStatusNoMsg: return GC_ERR_TIMEOUT;
    default: return GC_ERR_ERROR;
    }
}

uint32_t CommandWaitTime(uint32_t timeoutMs, uint16_t command, uint32_t count, uint16_t pendingMs)
{
    // A device's own pending time replaces the computed wait, even when it is shorter.
    if (pendingMs)
        return pendingMs;
    if (count <= 1)
        return timeoutMs;
    switch (command) {
    case kReadRegCmd:
    // The wait grows with the number of entries, up to what one command can carry: 250 ms and 4
    // registers give 1000 ms.
    case kReadMemCmd: return timeoutMs * (count < kMaxReadRegCount ? count : kMaxReadRegCount);
    case kWriteRegCmd:
    case kWriteMemCmd: return timeoutMs * (count < kMaxWriteRegCount ? count : kMaxWriteRegCount);
    default: return timeoutMs;
    }
}

void FormatDeviceId(char* out, uint16_t macHigh, uint32_t macLow)
{
    // The buffer needs 17 bytes: 4 for the prefix, 12 hex digits and the terminator.
    std::snprintf(out, 17, "DEV_%04X%08X", unsigned(macHigh), unsigned(macLow));
}

void FormatMacText(char* out, uint16_t macHigh, uint32_t macLow)
{
    std::snprintf(out, 13, "%04X%08X", unsigned(macHigh), unsigned(macLow));
}

std::string FieldText(const char* field, size_t size)
{
    if (!field || size == 0 || field[0] == '\0')
        return "???";
    // The bounded length matters because a field filled to its end has no terminator.
    return std::string(field, strnlen(field, size));
}

std::string MakeDisplayName(const tDiscoveryAck* ack, const char* userDefinedName, size_t userDefinedNameSize,
                            const char* idText)
{
    if (!ack || !userDefinedName || userDefinedNameSize != 16)
        return {};
    if (userDefinedName[0] != '\0')
        return FieldText(userDefinedName, 16);
    return FieldText(ack->manufacturer, 32) + " " + FieldText(ack->model, 32) + " (" +
           FieldText(idText, idText ? 17 : 0) + ")";
}

}  // namespace gige
