// Register descriptions delivered as ZIP archives, in a buffer of exactly the bytes received.
#include "ZipDescription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> archive(data, data + size);
    char* text = nullptr;
    if (lrx::UnpackZipDescription(archive.data(), archive.size(), &text) == 0) {
        // The text must be terminated within what was allocated.
        volatile size_t length = std::strlen(text);
        (void)length;
        std::free(text);
    }
    return 0;
}
