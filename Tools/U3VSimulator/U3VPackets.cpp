/*
 * Builds and parses the little-endian packets exchanged on the simulated camera's endpoints.
 * Control acknowledges, commands and events share one 12-byte header writer and differ in prefix,
 * flags or status, and id. Stream leaders and trailers are instead fixed-size zeroed blocks with
 * fields written at set offsets.
 */
#include "U3VPackets.h"

#include "ByteWriter.h"

namespace u3vsim {

ControlCommand ParseControlCommand(const uint8_t* data, size_t size)
{
  ControlCommand command;
  // The size test must come before GetLE, which reads the first four bytes, and it also covers the
  // length and request id fields read up to byte 11.
  if (data == nullptr || size < 12 || GetLE(data, 4) != kControlPrefix)
    return command;
  const size_t length = GetLE(data + 8, 2);
  // A declared length of 8 needs at least 20 bytes. Bytes beyond the declared payload are accepted
  // and ignored.
  if (12 + length > size)
    return command;
  command.flags = static_cast<uint16_t>(GetLE(data + 4, 2));
  command.commandId = static_cast<uint16_t>(GetLE(data + 6, 2));
  command.requestId = static_cast<uint16_t>(GetLE(data + 10, 2));
  command.payload.assign(data + 12, data + 12 + length);
  // Set last, so each early return hands back a command with valid still false.
  command.valid = true;
  return command;
}

namespace {

// Prefix and GenCP header (flags or status, id, length, request id), then the payload.
std::vector<uint8_t> MakePacket(uint32_t prefix, uint16_t flags, uint16_t id, uint16_t requestId,
                                const std::vector<uint8_t>& payload)
{
  std::vector<uint8_t> packet;
  PutLE(packet, 0, prefix, 4);
  PutLE(packet, 4, flags, 2);
  PutLE(packet, 6, id, 2);
  // Two bytes hold the length, so a payload must not exceed 65535 bytes.
  PutLE(packet, 8, payload.size(), 2);
  PutLE(packet, 10, requestId, 2);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

} // namespace

std::vector<uint8_t> MakeControlCommand(uint16_t commandId, uint16_t requestId, const std::vector<uint8_t>& payload)
{
  return MakePacket(kControlPrefix, 0x4000, commandId, requestId, payload);
}

std::vector<uint8_t> MakeAcknowledge(uint16_t status, uint16_t ackId, uint16_t requestId,
                                     const std::vector<uint8_t>& payload)
{
  return MakePacket(kControlPrefix, status, ackId, requestId, payload);
}

std::vector<uint8_t> MakePendingAcknowledge(uint16_t requestId, uint16_t temporaryTimeoutMs)
{
  std::vector<uint8_t> payload;
  PutLE(payload, 0, 0, 2);
  PutLE(payload, 2, temporaryTimeoutMs, 2);
  return MakeAcknowledge(kStatusSuccess, kPendingAck, requestId, payload);
}

std::vector<uint8_t> MakeEventCommand(uint16_t requestId, uint16_t eventId, uint64_t timestamp,
                                      const std::vector<uint8_t>& data)
{
  // GenCP event data: u16 event size (including itself), u16 event id,
  // u64 timestamp, then the event's own data.
  std::vector<uint8_t> scd;
  // 12 is 2 + 2 + 8 for the fields ahead of the data: 4 data bytes give an event size of 16.
  PutLE(scd, 0, 12 + data.size(), 2);
  PutLE(scd, 2, eventId, 2);
  PutLE(scd, 4, timestamp, 8);
  scd.insert(scd.end(), data.begin(), data.end());
  return MakePacket(kEventPrefix, 0, kEventCommand, requestId, scd);
}

std::vector<uint8_t> MakeImageLeader(const ImageBlockInfo& info)
{
  // Bytes not written below, such as 4 to 5 and 40 to 51, stay zero.
  std::vector<uint8_t> leader(52, 0);
  PutLE(leader, 0, kLeaderMagic, 4);
  PutLE(leader, 6, leader.size(), 2);
  PutLE(leader, 8, info.blockId, 8);
  PutLE(leader, 18, info.payloadType, 2);
  PutLE(leader, 20, info.timestamp, 8);
  PutLE(leader, 28, info.pixelFormat, 4);
  PutLE(leader, 32, info.width, 4);
  PutLE(leader, 36, info.height, 4);
  return leader;
}

std::vector<uint8_t> MakeImageTrailer(const ImageBlockInfo& info)
{
  const bool chunks = info.payloadType == 0x4001;
  // The length also goes into the size field at offset 6, so both must follow the same choice.
  std::vector<uint8_t> trailer(chunks ? 36 : 32, 0);
  PutLE(trailer, 0, kTrailerMagic, 4);
  PutLE(trailer, 6, trailer.size(), 2);
  PutLE(trailer, 8, info.blockId, 8);
  PutLE(trailer, 16, info.status, 2);
  PutLE(trailer, 20, info.validPayloadSize, 8);
  PutLE(trailer, 28, info.height, 4);
  if (chunks)
    PutLE(trailer, 32, info.chunkLayoutId, 4);
  return trailer;
}

} // namespace u3vsim
