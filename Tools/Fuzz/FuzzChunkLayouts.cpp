// Chunk data as a camera appends it to a buffer: every layout a typed chunk adapter reads, on the
// same bytes. The buffer is copied to exactly its size, so that any read past it is caught; every
// chunk found must lie inside the buffer.
#include "NodeMap.h"
#include "TrailerParsers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace lrx::nodes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> buffer(data, data + size);
    for (const eChunkLayout layout :
         {eChunkLayout::kGev, eChunkLayout::kU3v, eChunkLayout::kDcam, eChunkLayout::kGenDc}) {
        std::vector<tChunkSpan> chunks;
        if (!ParseChunks(layout, buffer.data(), size, &chunks))
            continue;
        for (const tChunkSpan& chunk : chunks) {
            if (chunk.offset > size || chunk.length > size - chunk.offset)
                __builtin_trap();
        }
    }
    return 0;
}
