// The manifest table of a USB3 Vision camera and the description files it
// lists, read as the USB producer's device module reads them when it opens a
// camera: the entries' versions, types, addresses, sizes and SHA-1 digests,
// and the fetch and check of each file. Byte 0 is the number of entries the
// simulated camera lists (0 to 3), bytes 1-2 (little-endian) the length of
// the table bytes that follow, written over the camera's table; the rest is
// the description file the camera serves (its built-in one when empty).
#include "FuzzMessages.h"
#include "SimulatedCamera.h"
#include "U3VFuzzBed.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    u3vsim::CameraConfig config;
    config.manifestEntries = data[0] % 4;
    const size_t tableLength = std::min<size_t>(data[1] | size_t(data[2]) << 8, size - 3);
    const lorixfuzz::Bytes table(data + 3, data + 3 + tableLength);
    config.description.assign(reinterpret_cast<const char*>(data) + 3 + tableLength, size - 3 - tableLength);
    lorixfuzz::RunDescriptionSession(config, table);
    return 0;
}
