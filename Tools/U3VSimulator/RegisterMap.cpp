/*
 * Holds the camera's registers, manifest and description file as one flat byte array in which an
 * index is a device address. The constructor lays the image out from the configuration; after that
 * the array changes only through Write and Set. A host access has to pass CheckRead or CheckWrite
 * first, because Read and Write copy without looking at bounds. Get and Set serve the camera
 * itself: they work in little-endian and ignore write protection, which is how computed registers
 * get their values.
 */
#include "RegisterMap.h"

#include "ByteWriter.h"
#include "U3VPackets.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "kSimulatedCameraXml.inc"

namespace u3vsim {

namespace {
// Cuts the text at the 64 bytes of a string register. Shorter text keeps the zeros already in
// memory behind it; text of 64 bytes or more has no terminator.
void PutString(std::vector<uint8_t>& memory, uint64_t address, const std::string& text)
{
  std::memcpy(memory.data() + address, text.data(), std::min<size_t>(text.size(), 64));
}
} // namespace

RegisterMap::RegisterMap(const CameraConfig& config)
{
  description_ = config.description.empty() ? std::string(kSimulatedCameraXml) : config.description;
  // The description file has the highest base address, so its end sets the size. This must come
  // before the Set and PutString calls, which index the array unchecked.
  memory_.assign(reg::kDescriptionFile + description_.size(), 0);
  // Half-open ranges: begin belongs to the range, end does not. Addresses in the gaps are invalid.
  // The manifest range spans one entry even when the configuration asks for none.
  ranges_ = {
      {0, reg::kABRMEnd, false},
      {reg::kSBRM, reg::kSBRM + 0x44, false},
      {reg::kSIRM, reg::kSIRM + reg::kSIRMLength, false},
      {reg::kEIRM, reg::kEIRM + reg::kEIRMLength, false},
      {reg::kManifestTable, reg::kManifestTable + 8 + 64 * std::max(config.manifestEntries, 1u), false},
      {reg::kDescriptionFile, reg::kDescriptionFile + description_.size(), false},
      {reg::kWidth, reg::kFeaturesEnd, true},
  };

  Set(reg::kGenCPVersion, 0x00010000, 4);
  PutString(memory_, reg::kManufacturerName, config.vendorName);
  PutString(memory_, reg::kModelName, config.modelName);
  PutString(memory_, reg::kFamilyName, config.familyName);
  PutString(memory_, reg::kDeviceVersion, config.deviceVersion);
  PutString(memory_, reg::kManufacturerInfo, config.manufacturerInfo);
  PutString(memory_, reg::kSerialNumber, config.serialNumber);
  PutString(memory_, reg::kUserDefinedName, config.userDefinedName);
  // user name, access privilege, message channel, timestamp, family name,
  // SBRM, byte order, written length; ASCII strings.
  Set(reg::kDeviceCapability, 0x0F0F, 8);
  Set(reg::kMaxResponseTime, config.maxResponseTimeMs, 4);
  Set(reg::kManifestTableAddress, reg::kManifestTable, 8);
  Set(reg::kSBRMAddress, reg::kSBRM, 8);
  Set(reg::kHeartbeatTimeout, 3000, 4);
  Set(reg::kTimestampIncrement, 1000, 8);
  Set(reg::kByteOrder, 0xFFFFFFFF, 4);

  Set(reg::kSBRM + 0x00, 0x00010000, 4);
  Set(reg::kSBRM + 0x04, (config.withStreamInterface ? 1 : 0) | (config.withEventInterface ? 2 : 0), 8);
  Set(reg::kSBRM + 0x14, config.maxCommandTransferLength, 4);
  Set(reg::kSBRM + 0x18, config.maxAcknowledgeTransferLength, 4);
  Set(reg::kSBRM + 0x1C, config.withStreamInterface ? 1 : 0, 4);
  Set(reg::kSBRM + 0x20, reg::kSIRM, 8);
  Set(reg::kSBRM + 0x28, reg::kSIRMLength, 4);
  Set(reg::kSBRM + 0x2C, reg::kEIRM, 8);
  Set(reg::kSBRM + 0x34, reg::kEIRMLength, 4);
  Set(reg::kSBRM + 0x40, config.speedCode, 4);

  Set(reg::kSIRM + reg::kSIInfo, 0, 4); // payload alignment 2^0
  Set(reg::kSIRM + reg::kSIRequiredLeaderSize, 52, 4);
  Set(reg::kSIRM + reg::kSIRequiredTrailerSize, config.chunkData ? 36 : 32, 4);
  Set(reg::kEIRM + reg::kEIMaxEventTransferLength, 1024, 4);

  // The payload size that follows from these three stays 0 here; SimulatedCamera computes it.
  Set(reg::kWidth, config.width, 4);
  Set(reg::kHeight, config.height, 4);
  Set(reg::kPixelFormat, config.pixelFormat, 4);

  // Manifest: entries of one uncompressed description, schema 1.1, file
  // version 1.0.0.
  std::memcpy(memory_.data() + reg::kDescriptionFile, description_.data(), description_.size());
  sha1_.resize(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(sha1_.data(), reinterpret_cast<const CryptoPP::byte*>(description_.data()),
                                   description_.size());
  memory_.resize(std::max<size_t>(memory_.size(), reg::kManifestTable + 8 + 64 * config.manifestEntries));
  Set(reg::kManifestTable, config.manifestEntries, 8);
  for (unsigned i = 0; i < config.manifestEntries; ++i) {
    const uint64_t entry = reg::kManifestTable + 8 + 64 * i;
    Set(entry + 0, 0, 2);
    memory_[entry + 2] = 0;
    memory_[entry + 3] = 1;
    Set(entry + 4, (1u << 24) | (1u << 16), 4);
    Set(entry + 8, reg::kDescriptionFile, 8);
    // A non-zero manifestFileSize lets the manifest announce a size other than the real one.
    Set(entry + 16, config.manifestFileSize != 0 ? config.manifestFileSize : description_.size(), 8);
    std::memcpy(memory_.data() + entry + 24, sha1_.data(), sha1_.size());
  }
}

// The last test compares size with the room left, so no sum is formed that could overflow. Four
// bytes at 0x80020 fit the feature range, which ends at 0x80024; eight do not. An access must lie
// within a single range.
const RegisterMap::Range* RegisterMap::Find(uint64_t address, size_t size) const
{
  for (const Range& range : ranges_)
    if (address >= range.begin && address < range.end && size <= range.end - address)
      return &range;
  return nullptr;
}

uint16_t RegisterMap::CheckRead(uint64_t address, size_t size) const
{
  return Find(address, size) ? kStatusSuccess : kStatusInvalidAddress;
}

uint16_t RegisterMap::CheckWrite(uint64_t address, size_t size) const
{
  // Writable bootstrap registers are checked one by one; everything else
  // follows its range.
  static const uint64_t kWritableBootstrap[][2] = {
      {reg::kUserDefinedName, 64}, {reg::kDeviceConfiguration, 8}, {reg::kHeartbeatTimeout, 4},
      {reg::kMessageChannelId, 4}, {reg::kTimestampLatch, 4},      {reg::kAccessPrivilege, 4},
  };
  // The bootstrap range is read-only, so its writable registers must be matched before Find is
  // asked. Running over the end of one counts as an invalid address, for example 8 bytes at the
  // 4-byte heartbeat timeout.
  for (const auto& w : kWritableBootstrap)
    if (address >= w[0] && address < w[0] + w[1])
      return size <= w[0] + w[1] - address ? kStatusSuccess : kStatusInvalidAddress;
  const uint64_t sirm = reg::kSIRM;
  if (address >= sirm + reg::kSIControl && address + size <= sirm + reg::kSIControl + 4)
    return kStatusSuccess;
  if (address >= sirm + reg::kSIMaxLeaderSize && address + size <= sirm + reg::kSIMaxTrailerSize + 4)
    return kStatusSuccess;
  if (address >= reg::kEIRM && address + size <= reg::kEIRM + 4)
    return kStatusSuccess;
  const Range* range = Find(address, size);
  if (range == nullptr)
    return kStatusInvalidAddress;
  // The payload size lies among the writable features but is computed, so a write that overlaps it
  // is refused: 8 bytes at 0x80008 would reach into 0x8000C.
  if (!range->writable || (address < reg::kPayloadSize + 4 && address + size > reg::kPayloadSize))
    return kStatusWriteProtect;
  return kStatusSuccess;
}

void RegisterMap::Read(uint64_t address, uint8_t* out, size_t size) const
{
  std::memcpy(out, memory_.data() + address, size);
}

void RegisterMap::Write(uint64_t address, const uint8_t* data, size_t size)
{
  std::memcpy(memory_.data() + address, data, size);
}

uint64_t RegisterMap::Get(uint64_t address, size_t width) const
{
  return GetLE(memory_.data() + address, width);
}

// Stores the low width bytes, lowest first: 0x00010000 with width 4 becomes 00 00 01 00.
void RegisterMap::Set(uint64_t address, uint64_t value, size_t width)
{
  for (size_t i = 0; i < width; ++i)
    memory_[address + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace u3vsim
