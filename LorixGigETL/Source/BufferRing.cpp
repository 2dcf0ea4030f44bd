/*
 * Manages a fixed set of heap buffers: New sets the number of slots, all null, SetBufferSize
 * replaces their memory, and FreeAll, shared with the destructor, nulls each slot so that nothing
 * is freed twice.
 */
#include "BufferRing.h"

#include <cstdlib>

namespace llk::gige {

cBufferRing* cBufferRing::New(uint16_t count)
{
    return llk::tFactory::Make<cBufferRing>([&](cBufferRing* r) {
        try {
            r->buffers_.assign(count, nullptr);
        } catch (...) {
            return llk::kNoMemory;
        }
        return llk::kOK;
    });
}

cBufferRing::~cBufferRing()
{
    FreeAll();
}

void cBufferRing::FreeAll()
{
    for (auto& b : buffers_) {
        std::free(b);
        b = nullptr;
    }
}

int32_t cBufferRing::SetBufferSize(uint64_t bytes)
{
    FreeAll();
    size_ = bytes;
    for (auto& b : buffers_) {
        // A size of 0 still asks for one byte, because calloc may return null for 0 and that would
        // count as a failed allocation.
        b = static_cast<uint8_t*>(std::calloc(1, bytes ? bytes : 1));
        if (!b)
            return 2;
    }
    return 0;
}

} // namespace llk::gige
