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

} // namespace u3vsim
