#pragma once
// The byte layouts the simulated camera puts on its endpoints: "U3VC"
// acknowledges, "U3VE" event commands and the "U3VL"/"U3VT" stream blocks.
// Pure functions over byte vectors; no state, no lock.
#include <cstdint>
#include <string>
#include <vector>

namespace u3vsim {

constexpr uint32_t kControlPrefix = 0x43563355; // "U3VC"
constexpr uint32_t kEventPrefix = 0x45563355;   // "U3VE"
constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"

constexpr uint16_t kReadMemCommand = 0x0800;
constexpr uint16_t kReadMemAck = 0x0801;
constexpr uint16_t kWriteMemCommand = 0x0802;
constexpr uint16_t kWriteMemAck = 0x0803;
constexpr uint16_t kPendingAck = 0x0805;
constexpr uint16_t kEventCommand = 0x0C00;

// GenCP statuses the camera answers with.
constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBadAlignment = 0x8005;
constexpr uint16_t kStatusAccessDenied = 0x8006;
constexpr uint16_t kStatusBusy = 0x8007;

// One command as the camera received it; valid is false for anything that is
// not a well-formed "U3VC" command.
struct ControlCommand {
  bool valid = false;
  uint16_t flags = 0;
  uint16_t commandId = 0;
  uint16_t requestId = 0;
  std::vector<uint8_t> payload;
};

ControlCommand ParseControlCommand(const uint8_t* data, size_t size);
// A command as a host sends it (flags 0x4000), for tests that talk to the
// camera without the producer.
std::vector<uint8_t> MakeControlCommand(uint16_t commandId, uint16_t requestId, const std::vector<uint8_t>& payload);
std::vector<uint8_t> MakeAcknowledge(uint16_t status, uint16_t ackId, uint16_t requestId,
                                     const std::vector<uint8_t>& payload);
std::vector<uint8_t> MakePendingAcknowledge(uint16_t requestId, uint16_t temporaryTimeoutMs);
// A complete event command: prefix, header and the GenCP event data
// (event size, event id, timestamp, data).
std::vector<uint8_t> MakeEventCommand(uint16_t requestId, uint16_t eventId, uint64_t timestamp,
                                      const std::vector<uint8_t>& data);

struct ImageBlockInfo {
  uint64_t blockId = 0;
  uint64_t timestamp = 0;
  uint32_t pixelFormat = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t validPayloadSize = 0;
  uint16_t status = 0;
  // 0x0001 image, 0x4001 image with chunks.
  uint16_t payloadType = 0x0001;
  uint32_t chunkLayoutId = 0;
};
// Image leader (52 bytes) and trailer (32 bytes with the size y field; 36
// with the chunk layout id for payload type 0x4001).
std::vector<uint8_t> MakeImageLeader(const ImageBlockInfo& info);
std::vector<uint8_t> MakeImageTrailer(const ImageBlockInfo& info);

} // namespace u3vsim
