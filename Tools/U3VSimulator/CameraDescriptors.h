#pragma once
// The USB descriptors of a simulated camera: the device descriptor followed
// by its one configuration (interface association, control interface with
// the Device Info descriptor, event and streaming interfaces), as the
// kernel's "descriptors" attribute holds them, and its string descriptors.
#include "CameraConfig.h"

#include <cstdint>
#include <vector>

namespace u3vsim {

std::vector<uint8_t> BuildDeviceDescriptor(const CameraConfig& config);
std::vector<uint8_t> BuildConfigDescriptor(const CameraConfig& config);
std::vector<uint8_t> BuildDeviceInfoDescriptor();
// String descriptor by index (0: language table); empty when the camera has none.
std::vector<uint8_t> BuildStringDescriptor(const CameraConfig& config, uint8_t index);
// The "descriptors" attribute as the kernel fills it from what a device
// answered (its device descriptor, then each configuration as long as its
// wTotalLength says): the kernel keeps a configuration only up to the first
// descriptor that is shorter than its two header bytes or runs past the
// configuration's end, and a device whose configuration header is not one
// ends where that header begins.
std::vector<uint8_t> KernelDescriptors(const std::vector<uint8_t>& answered);

} // namespace u3vsim
