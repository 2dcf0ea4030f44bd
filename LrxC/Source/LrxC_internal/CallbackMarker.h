// Which application callback the calling thread is running, kept in the kit's thread value,
// and the refusal sets of the exports.
#pragma once

#include <cstdint>

namespace lrx {

constexpr uintptr_t kInvalidationThreadMarker = 0xF00D0001u;
constexpr uintptr_t kFrameThreadMarker = 0xF00D0002u;
constexpr uintptr_t kChunkThreadMarker = 0xF00D0003u;

// Bits of a refusal set: the markers an export does not run on.
enum : uint32_t {
    kRefuseNone = 0,
    kRefuseInvalidation = 1,
    kRefuseFrame = 2,
    kRefuseChunk = 4,
};

uintptr_t CallbackMarker();
void SetCallbackMarker(uintptr_t marker);
// True when the calling thread carries a marker in the refusal set.
bool Refuses(uint32_t refusals);
// True on a thread that runs an application callback of any kind: such a thread never waits
// for a callback, whose own calls may need it.
inline bool OnCallbackThread()
{
    return Refuses(kRefuseInvalidation | kRefuseFrame | kRefuseChunk);
}

// Marks the thread for the length of a callback run and restores the marker it had however the
// run ends.
class cCallbackMarkerScope
{
public:
    explicit cCallbackMarkerScope(uintptr_t marker) : mPrevious(CallbackMarker()) { SetCallbackMarker(marker); }
    ~cCallbackMarkerScope() { SetCallbackMarker(mPrevious); }
    cCallbackMarkerScope(const cCallbackMarkerScope&) = delete;
    cCallbackMarkerScope& operator=(const cCallbackMarkerScope&) = delete;

private:
    uintptr_t mPrevious;
};

} // namespace lrx
