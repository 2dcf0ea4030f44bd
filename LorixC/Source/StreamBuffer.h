// The camera's bookkeeping of the frame records its producer knows: lrx::cStreamBuffer, one per
// announced (or queued-but-never-announced) frame record, and lrx::thread_prm, the job that runs
// one frame callback on the camera's frame-callback thread. Also the argument record of the
// frame requests 242 and 243.
//
// Ownership: records come from the library's "cStreamBuffer" pool (TakeStreamBuffer) and go back
// cleared (ReturnStreamBuffer); the camera's stream-buffer map retains them, and a callback job
// retains its record until it is deleted. The frame record and the callback are the
// application's and never owned.
// Threads: the flags are atomic because the frame-callback thread clears them while the camera
// (a worker, or the union listener's thread) reads them under its map lock; every other field
// is touched under that lock only.
#pragma once

#include "GenTL.h"
#include "LorixC.h"
#include "llk/Object.h"
#include "llk/Runable.h"

#include <atomic>
#include <cstdint>

namespace llk {
class cSemaphore;
}

namespace lrx {

class cGlobal;

// Pool tags of the frame path.
constexpr const char* kStreamBufferPool = "cStreamBuffer";
constexpr const char* kSemaphorePool = "cSemaphore";

// Subtags of the camera's capture (241), frame (242) and queue (243) requests.
constexpr int32_t kSubCapture = 0;
constexpr int32_t kSubIsCapturing = 1;
constexpr int32_t kSubAnnounce = 2;
constexpr int32_t kSubRevoke = 3;
constexpr int32_t kSubQueue = 4;
constexpr int32_t kSubFlush = 5;
constexpr int32_t kSubWait = 6;
constexpr int32_t kSubAnnounceAlloc = 7;
constexpr int32_t kSubEndFrames = 8;

// What a waiter's semaphore is signalled with: the frame was delivered (or is queued no more), or
// the camera's frames have ended (it closes, or the library stops) and the wait ends without one.
constexpr uint8_t kWaitDelivered = 1;
constexpr uint8_t kWaitEnded = 2;

// Data of the requests 242 (frame) and 243 (frame, callback; frame, waiter, done).
struct tFrameRequest
{
    LrxFrame* frame = nullptr;
    LrxFrameCallback callback = nullptr;
    llk::cSemaphore* waiter = nullptr;
    bool done = false;
};

class cStreamBuffer : public llk::pObject
{
    friend struct llk::tFactory;

public:
    uint32_t Init() override { return llk::kOK; }
    ~cStreamBuffer() override;
    const char* ClassName() const override { return "cStreamBuffer"; }

    // Signals the waiter's semaphore with the outcome and lets it go.
    void WakeWaiter(uint8_t outcome = kWaitDelivered);
    // Takes the semaphore as the waiter (retained), letting an earlier one go unsignalled;
    // null only lets the present one go.
    void SetWaiter(llk::cSemaphore* waiter);
    // Every field back to its initial value.
    void Clear();

    std::atomic<bool> transient{false};
    std::atomic<bool> delivered{false};
    std::atomic<bool> queued{false};
    LrxFrame* frame = nullptr;
    LrxFrameCallback callback = nullptr;
    BUFFER_HANDLE buffer = nullptr;
    // The producer allocated the buffer and the library wrote its address into the frame: the
    // frame's buffer goes back to NULL when the buffer is revoked.
    bool allocated = false;

private:
    cStreamBuffer() = default;
    llk::cSemaphore* mWaiter = nullptr;
};

// A record from the library's pool, else a new one; autoreleased, or null.
cStreamBuffer* TakeStreamBuffer(cGlobal* global);
// Clears the record and gives it to the pool, unless someone besides the caller still holds
// it; the caller's reference is released either way.
void ReturnStreamBuffer(cGlobal* global, cStreamBuffer* record);

// One frame callback. Runs on the frame-callback thread marked 0xF00D0002.
class thread_prm : public llk::Runable
{
public:
    // Retains the record and takes its frame and callback (call under the camera's map lock).
    thread_prm(cStreamBuffer* record, uint64_t cameraHandle);
    // An unrun job (dropped by capture end or shutdown) leaves its frame neither queued nor
    // delivered; releases the record.
    ~thread_prm() override;
    void Run() override;

private:
    cStreamBuffer* mRecord;
    LrxFrame* mFrame;
    LrxFrameCallback mCallback;
    uint64_t mCamera;
    bool mRan = false;
};

} // namespace lrx
