// Description locations as a device's port gives them ("Local:...", "File:...").
#include "DescriptionLocation.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    lrx::tDescriptionLocation location;
    lrx::ParseDescriptionLocation(text.c_str(), &location);
    return 0;
}
