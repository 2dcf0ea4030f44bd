// Unpacking a register description delivered as a ZIP archive: the first entry, deflated
// (method 8) or stored (method 0). The archive is device data: offsets, sizes and the CRC are
// checked against what was received and the text is capped at kMaximumDescription.
#pragma once

#include "DescriptionLocation.h"

#include <cstdint>

namespace lrx {

// 0 with *text a zero-terminated heap text (free with std::free); 1 for a malformed archive,
// an unknown method, a size mismatch or a CRC error; 2 no memory.
int32_t UnpackZipDescription(const uint8_t* archive, uint64_t size, char** text);

} // namespace lrx
