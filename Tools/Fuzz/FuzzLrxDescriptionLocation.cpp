// Description locations of libLrxC.so as a producer's port gives them ("local:...", "file:..."):
// the register range, the scheme and the file name.
#include "DescriptionLocation.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    lrx::ParseDescriptionLocation(text.c_str());
    bool isFile = false;
    lrx::DescriptionSchemeOf(text, &isFile);
    std::string name;
    lrx::DescriptionFileNameOf(text, &name);
    return 0;
}
