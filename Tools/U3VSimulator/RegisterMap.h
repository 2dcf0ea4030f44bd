#pragma once
// Device memory of the simulated camera: bootstrap registers (ABRM at 0,
// SBRM, SIRM, EIRM), the manifest table, the camera description file and the
// feature registers its description points at. Addresses are public so that
// tests can check what the producer reads and writes.
#include "CameraConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace u3vsim {

namespace reg {
// ABRM
constexpr uint64_t kGenCPVersion = 0x0000;
constexpr uint64_t kManufacturerName = 0x0004;
constexpr uint64_t kModelName = 0x0044;
constexpr uint64_t kFamilyName = 0x0084;
constexpr uint64_t kDeviceVersion = 0x00C4;
constexpr uint64_t kManufacturerInfo = 0x0104;
constexpr uint64_t kSerialNumber = 0x0144;
constexpr uint64_t kUserDefinedName = 0x0184;
constexpr uint64_t kDeviceCapability = 0x01C4;
constexpr uint64_t kMaxResponseTime = 0x01CC;
constexpr uint64_t kManifestTableAddress = 0x01D0;
constexpr uint64_t kSBRMAddress = 0x01D8;
constexpr uint64_t kDeviceConfiguration = 0x01E0;
constexpr uint64_t kHeartbeatTimeout = 0x01E8;
constexpr uint64_t kMessageChannelId = 0x01EC;
constexpr uint64_t kTimestamp = 0x01F0;
constexpr uint64_t kTimestampLatch = 0x01F8;
constexpr uint64_t kTimestampIncrement = 0x01FC;
constexpr uint64_t kAccessPrivilege = 0x0204;
constexpr uint64_t kByteOrder = 0x020C;
constexpr uint64_t kABRMEnd = 0x0210;

constexpr uint64_t kSBRM = 0x10000;
constexpr uint64_t kSIRM = 0x20000;
constexpr uint32_t kSIRMLength = 0x40;
constexpr uint64_t kEIRM = 0x20100;
constexpr uint32_t kEIRMLength = 0x20;
constexpr uint64_t kManifestTable = 0x30000;
constexpr uint64_t kDescriptionFile = 0x100000;

// SIRM offsets
constexpr uint64_t kSIInfo = 0x00;
constexpr uint64_t kSIControl = 0x04;
constexpr uint64_t kSIRequiredPayloadSize = 0x08;
constexpr uint64_t kSIRequiredLeaderSize = 0x10;
constexpr uint64_t kSIRequiredTrailerSize = 0x14;
constexpr uint64_t kSIMaxLeaderSize = 0x18;
constexpr uint64_t kSIPayloadTransferSize = 0x1C;
constexpr uint64_t kSIPayloadTransferCount = 0x20;
constexpr uint64_t kSIFinalTransfer1Size = 0x24;
constexpr uint64_t kSIFinalTransfer2Size = 0x28;
constexpr uint64_t kSIMaxTrailerSize = 0x2C;
// EIRM offsets
constexpr uint64_t kEIControl = 0x00;
constexpr uint64_t kEIMaxEventTransferLength = 0x04;

// Feature registers named by the camera description.
constexpr uint64_t kWidth = 0x80000;
constexpr uint64_t kHeight = 0x80004;
constexpr uint64_t kPixelFormat = 0x80008;
constexpr uint64_t kPayloadSize = 0x8000C;
constexpr uint64_t kAcquisitionMode = 0x80010;
constexpr uint64_t kAcquisitionStart = 0x80014;
constexpr uint64_t kAcquisitionStop = 0x80018;
constexpr uint64_t kTLParamsLocked = 0x8001C;
constexpr uint64_t kTestEventGenerate = 0x80020;
constexpr uint64_t kFeaturesEnd = 0x80024;

constexpr uint16_t kTestEventId = 0x9001;
} // namespace reg

// Plain memory with the ranges a GenCP access may touch. Not thread-safe:
// the camera serialises every access.
class RegisterMap {
public:
  explicit RegisterMap(const CameraConfig& config);

  // GenCP status of an access of size bytes at address (0 when allowed).
  uint16_t CheckRead(uint64_t address, size_t size) const;
  uint16_t CheckWrite(uint64_t address, size_t size) const;
  void Read(uint64_t address, uint8_t* out, size_t size) const;
  void Write(uint64_t address, const uint8_t* data, size_t size);
  uint64_t Get(uint64_t address, size_t width) const;
  void Set(uint64_t address, uint64_t value, size_t width);

  const std::string& Description() const { return description_; }
  const std::vector<uint8_t>& DescriptionSha1() const { return sha1_; }

private:
  struct Range {
    uint64_t begin;
    uint64_t end;
    bool writable;
  };
  const Range* Find(uint64_t address, size_t size) const;

  std::vector<uint8_t> memory_;
  std::vector<Range> ranges_;
  std::string description_;
  std::vector<uint8_t> sha1_;
};

} // namespace u3vsim
