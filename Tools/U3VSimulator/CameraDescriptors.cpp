/*
 * Builds the USB descriptor bytes of a simulated camera from its CameraConfig, and trims a whole
 * set to what the kernel would keep. BuildConfigDescriptor assembles its block front to back
 * through the two Append helpers and patches the total length in last. KernelDescriptors works on
 * finished bytes, so generated and raw descriptors go through it alike. The functions share no
 * state.
 */
#include "CameraDescriptors.h"

#include "ByteWriter.h"

#include <algorithm>

namespace u3vsim {

namespace {

void AppendInterface(std::vector<uint8_t>& out, uint8_t number, uint8_t endpoints, uint8_t cls,
                     uint8_t subclass, uint8_t protocol)
{
  out.insert(out.end(), {9, 4, number, 0, endpoints, cls, subclass, protocol, 0});
}

void AppendBulkEndpoint(std::vector<uint8_t>& out, uint8_t address, uint16_t maxPacketSize)
{
  out.insert(out.end(), {7, 5, address, 2, static_cast<uint8_t>(maxPacketSize & 0xFF),
                         static_cast<uint8_t>(maxPacketSize >> 8), 0});
  // SuperSpeed endpoint companion: no bursts, no streams.
  out.insert(out.end(), {6, 0x30, 0, 0, 0, 0});
}

} // namespace

std::vector<uint8_t> BuildDeviceDescriptor(const CameraConfig& config)
{
  // Each PutLE grows the vector by its two bytes, so the four bytes inserted afterwards start at
  // offset 14 and complete the 18 that the first byte states.
  std::vector<uint8_t> d = {18, 1, 0x00, 0x03, 0xEF, 0x02, 0x01, 9};
  PutLE(d, 8, config.vendorId, 2);
  PutLE(d, 10, config.productId, 2);
  PutLE(d, 12, 0x0100, 2);
  d.insert(d.end(), {kStrVendor, kStrModel, kStrSerial, 1});
  return d;
}

std::vector<uint8_t> BuildDeviceInfoDescriptor()
{
  // The parts add up to the stated length, 3 + 4 + 4 + 9 = 20; a new field must change that first
  // byte too.
  std::vector<uint8_t> d = {20, 0x24, 0x01};
  PutLE(d, 3, 0x00010000, 4); // GenCP 1.0
  PutLE(d, 7, 0x00010000, 4); // USB3 Vision 1.0
  d.insert(d.end(), {kStrGuid, kStrVendor, kStrModel, kStrFamily, kStrDeviceVersion,
                     kStrManufacturerInfo, kStrSerial, kStrUserName, 0x0F});
  return d;
}

std::vector<uint8_t> BuildConfigDescriptor(const CameraConfig& config)
{
  const uint8_t interfaces =
      1 + (config.withEventInterface ? 1 : 0) + (config.withStreamInterface ? 1 : 0);
  std::vector<uint8_t> c = {9, 2, 0, 0, interfaces, 1, 0, 0x80, 0x30};
  // Interface association of the camera's interfaces.
  c.insert(c.end(), {8, 0x0B, 0, interfaces, 0xEF, 0x05, 0x00, 0});
  AppendInterface(c, 0, 2, 0xEF, 0x05, 0x00);
  const std::vector<uint8_t> extra =
      config.controlInterfaceExtra.empty() ? BuildDeviceInfoDescriptor() : config.controlInterfaceExtra;
  c.insert(c.end(), extra.begin(), extra.end());
  AppendBulkEndpoint(c, kControlInEndpoint, config.maxPacketSize);
  AppendBulkEndpoint(c, kControlOutEndpoint, config.maxPacketSize);
  // Numbers stay contiguous: without the event interface, the streaming one is interface 1 instead
  // of 2.
  uint8_t number = 1;
  if (config.withEventInterface) {
    AppendInterface(c, number++, 1, 0xEF, 0x05, 0x01);
    AppendBulkEndpoint(c, kEventEndpoint, config.maxPacketSize);
  }
  if (config.withStreamInterface) {
    AppendInterface(c, number++, 1, 0xEF, 0x05, 0x02);
    AppendBulkEndpoint(c, kStreamEndpoint, config.maxPacketSize);
  }
  // The total is known only now: 116 bytes with both optional interfaces and the generated Device
  // Info descriptor, 72 with neither.
  PutLE(c, 2, c.size(), 2);
  return c;
}

std::vector<uint8_t> BuildStringDescriptor(const CameraConfig& config, uint8_t index)
{
  // Looked up first, so an override can replace even the language table or add an index the camera
  // otherwise lacks.
  auto raw = config.rawStrings.find(index);
  if (raw != config.rawStrings.end())
    return raw->second;
  if (index == 0)
    return {4, 3, 0x09, 0x04}; // English (US)
  std::string text;
  switch (index) {
  case kStrVendor: text = config.vendorName; break;
  case kStrModel: text = config.modelName; break;
  case kStrFamily: text = config.familyName; break;
  case kStrDeviceVersion: text = config.deviceVersion; break;
  case kStrManufacturerInfo: text = config.manufacturerInfo; break;
  case kStrSerial: text = config.serialNumber; break;
  case kStrGuid: text = config.guid; break;
  case kStrUserName: text = config.userDefinedName; break;
  default: return {};
  }
  // ASCII only: each byte becomes one UTF-16 unit; at most 126 units fit.
  if (text.size() > 126)
    text.resize(126);
  // The length byte counts the two header bytes as well: 126 characters give 254, while 127 would
  // give 256 and wrap to 0.
  std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char ch : text)
    d.insert(d.end(), {static_cast<uint8_t>(ch), 0});
  return d;
}

std::vector<uint8_t> KernelDescriptors(const std::vector<uint8_t>& answered)
{
  constexpr size_t kDeviceSize = 18;
  constexpr size_t kConfigSize = 9;
  if (answered.size() < kDeviceSize)
    return answered;
  std::vector<uint8_t> kept(answered.begin(), answered.begin() + kDeviceSize);
  // As usb_parse_configuration: a bad configuration header fails the whole
  // device there; a bad descriptor ends the walk ("skipping remainder of the
  // config"), and the attribute then holds the configuration only up to it.
  for (size_t at = kDeviceSize; answered.size() - at >= kConfigSize;) {
    const uint8_t* config = answered.data() + at;
    // The stated length is held between the header size and the bytes left, so reads stay in
    // bounds and the outer loop always advances.
    const size_t size =
        std::min(std::max<size_t>(config[2] | size_t(config[3]) << 8, kConfigSize), answered.size() - at);
    if (config[1] != 2 || config[0] < kConfigSize || config[0] > size)
      break;
    size_t walked = config[0];
    // Requiring at least 2 keeps a zero length from looping forever. A 72-byte configuration with
    // a zero length at offset 46 keeps its first 46 bytes.
    while (size - walked >= 2 && config[walked] >= 2 && config[walked] <= size - walked)
      walked += config[walked];
    kept.insert(kept.end(), config, config + walked);
    // Steps by the clamped size, not the kept part, so the next configuration is still found after
    // a cut one.
    at += size;
  }
  return kept;
}

} // namespace u3vsim
