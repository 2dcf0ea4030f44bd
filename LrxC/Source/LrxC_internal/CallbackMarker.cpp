/*
 * Keeps a number in the calling thread's thread value and tests it against a refusal set; a thread
 * whose value is none of the three markers is refused nothing.
 */
#include "CallbackMarker.h"

#include "llk/Runtime.h"

namespace lrx {

uintptr_t CallbackMarker()
{
    return reinterpret_cast<uintptr_t>(llk::GetThreadValue());
}

void SetCallbackMarker(uintptr_t marker)
{
    llk::SetThreadValue(reinterpret_cast<void*>(marker));
}

bool Refuses(uint32_t refusals)
{
    switch (CallbackMarker()) {
    case kInvalidationThreadMarker: return (refusals & kRefuseInvalidation) != 0;
    case kFrameThreadMarker: return (refusals & kRefuseFrame) != 0;
    case kChunkThreadMarker: return (refusals & kRefuseChunk) != 0;
    default: return false;
    }
}

} // namespace lrx
