#pragma once
// What a test chooses about one simulated USB3 Vision camera before it is
// plugged in. Every field has a working default; several cameras on one bus
// need distinct serials and GUIDs, and get distinct addresses on their own.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace u3vsim {

struct CameraConfig {
  uint16_t vendorId = 0x1AB2;
  uint16_t productId = 0x0100;
  std::string vendorName = "Lorix";
  std::string modelName = "SimCam U3";
  std::string familyName = "SimCam";
  std::string deviceVersion = "1.0.0";
  std::string manufacturerInfo = "Simulated USB3 Vision camera";
  std::string serialNumber = "SIM00001";
  std::string guid = "1AB200000001";
  std::string userDefinedName = "";

  bool withEventInterface = true;
  bool withStreamInterface = true;
  uint16_t maxPacketSize = 1024;
  uint32_t speedCode = 8; // SBRM device speed: SuperSpeed
  // Device configured at plug-in (bConfigurationValue 1) or left unconfigured.
  bool configured = true;

  uint32_t width = 64;
  uint32_t height = 48;
  uint32_t pixelFormat = 0x01080001; // Mono8
  // Time between the starts of two blocks; 0: each block as soon as the host
  // asks for one.
  uint32_t framePeriodUs = 0;
  // Blocks of payload type 0x4001: the image as a chunk, then a chunk of
  // kFrameIdChunkLength bytes holding the block id.
  bool chunkData = false;
  uint32_t maxCommandTransferLength = 1024;
  uint32_t maxAcknowledgeTransferLength = 1024;
  uint32_t maxResponseTimeMs = 200;
  // An acknowledge of whole packets shorter than maxAcknowledgeTransferLength
  // is followed by a zero-length packet, as a bulk IN transfer of open
  // length is ended; otherwise it simply stops.
  bool zeroLengthPacketAfterWholePackets = false;

  // Raw string descriptors that replace the generated ones, by index (index
  // 0 is the language table). Lets a test serve odd or truncated descriptors.
  std::map<uint8_t, std::vector<uint8_t>> rawStrings;
  // When not empty: the class-specific bytes behind the control interface,
  // in place of the Device Info descriptor.
  std::vector<uint8_t> controlInterfaceExtra;
  // When not empty: the device descriptor and its configurations in place of
  // the generated ones (for tests of device identification).
  std::vector<uint8_t> rawDescriptors;
  // The camera description served through the manifest; empty: the built-in one.
  std::string description;
  // Manifest entries, each listing that one description (0: an empty table).
  unsigned manifestEntries = 1;
  // The file size the entries state; 0: the description's own.
  uint64_t manifestFileSize = 0;
};

// String descriptor indexes the camera uses.
enum StringIndex : uint8_t {
  kStrVendor = 1,
  kStrModel = 2,
  kStrFamily = 3,
  kStrDeviceVersion = 4,
  kStrManufacturerInfo = 5,
  kStrSerial = 6,
  kStrGuid = 7,
  kStrUserName = 8,
};

// The chunks of a block with chunk data.
constexpr uint32_t kImageChunkId = 0x00000001;
constexpr uint32_t kFrameIdChunkId = 0x00010001;
constexpr uint32_t kFrameIdChunkLength = 8;
// Bytes the chunk layout adds to the image: two chunk trailers and the frame id.
constexpr uint32_t kChunkOverhead = 8 + kFrameIdChunkLength + 8;

// Endpoint addresses of the camera's interfaces.
constexpr uint8_t kControlInEndpoint = 0x81;
constexpr uint8_t kControlOutEndpoint = 0x01;
constexpr uint8_t kEventEndpoint = 0x82;
constexpr uint8_t kStreamEndpoint = 0x83;

} // namespace u3vsim
