// lrx::Stream::StreamBuffer: the stream's bookkeeping of one announced frame record. The record
// stays the application's; the stream's frame table owns this object, and a completion waiting
// for the frame-callback thread holds a further reference.
//
// Threads: the stream actor's worker only, except `pendingCallbacks`, which the frame-callback
// thread lowers.
#pragma once

#include "GenTL.h"
#include "LrxC.h"
#include "llk/Object.h"

#include <atomic>
#include <cstdint>

namespace llk {
class cSemaphore;
}

namespace lrx::Stream {

constexpr uint32_t kClassStreamBuffer = 0x20000017;

// What a waiter's semaphore is signalled with: its frame was filled, or the wait ended without
// one (a flush, the stream's disabling or its shutdown).
constexpr uint8_t kWaitFilled = 1;
constexpr uint8_t kWaitEnded = 2;

class StreamBuffer : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // Autoreleased, or none when memory runs out.
    static StreamBuffer* New(LrxFrame* frame);

    uint32_t Init() override { return llk::kNotSupported; }
    ~StreamBuffer() override;
    uint32_t ClassCode() const override { return kClassStreamBuffer; }
    const char* ClassName() const override { return "StreamBuffer"; }

    // A waiter for the next completion (retained), with the id of its wait.
    void SetWaiter(llk::cSemaphore* semaphore, uint64_t waitId);
    // Signals the waiter, hands it the completion and forgets it.
    void WakeWaiter();
    // Signals the waiter that its wait ended without a frame, and forgets it. The value stays in
    // the semaphore: a waiter that has not begun to sleep yet still finds it.
    void EndWait();
    // Forgets the waiter without waking it.
    void DropWaiter();
    llk::cSemaphore* Waiter() const { return mWaiter; }
    uint64_t WaitId() const { return mWaitId; }

    LrxFrame* frame = nullptr;
    LrxFrameCallback callback = nullptr;
    BUFFER_HANDLE handle = nullptr;
    void* producerBuffer = nullptr; // the producer's allocation, for a frame announced without one
    // The frame's bufferSize as the caller gave it, which the producer's size replaces while the
    // producer's buffer is announced: the frame gets it back when that buffer is revoked.
    uint32_t askedSize = 0;
    // Completions of the frame whose callbacks have not returned or been dropped. A callback may
    // queue its frame again, and the frame may complete again before that callback returns.
    std::atomic<uint32_t> pendingCallbacks{0};
    bool CallbackPending() const { return pendingCallbacks.load() > 0; }
    uint32_t chunkUsers = 0; // chunk accesses between attach and detach; accesses may overlap
    bool completed = false;
    bool queued = false;
    bool consumed = false;
    uint64_t consumedBy = 0; // the wait that took the completion, 0 for a callback

protected:
    StreamBuffer() = default;

private:
    llk::cSemaphore* mWaiter = nullptr;
    uint64_t mWaitId = 0;
};

} // namespace lrx::Stream
