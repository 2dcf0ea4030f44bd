// The data records of the stream's frame requests (request id 4). A record lives on the sender's
// stack for the call; the actor reads the frame from it and writes its outputs back into it.
#pragma once

#include "GenTL.h"
#include "LrxC.h"
#include "RequestIds.h"

#include <cstdint>
#include <memory>

namespace llk {
class cSemaphore;
}

namespace lrx::Request::Stream {

// Announce, revoke, and the base of the others.
struct FrameContext : UidRequestContext<kFrameUid>
{
    LrxFrame* frame = nullptr;
};

// Tag 26: the callback runs once, for the next completion of the frame.
struct FrameQueueContext : FrameContext, TagRequestContext<kFrameQueueTag>
{
    LrxFrameCallback callback = nullptr;
};

// Tags 28 and 29. The semaphore is the waiter's (not retained by the record); the wait id tells
// this wait from earlier ones on the same frame.
struct FrameGrabContext : FrameContext
{
    llk::cSemaphore* semaphore = nullptr;
    uint64_t waitId = 0;
};

// Tags 30 and 31: the frame's chunk descriptors as the producer lists them (with the producer's
// chunk list only); the record owns them until the access ends.
struct ChunkDataContext : FrameContext
{
    uint64_t count = 0;
    std::unique_ptr<SINGLE_CHUNK_DATA[]> chunks;
};

} // namespace lrx::Request::Stream
