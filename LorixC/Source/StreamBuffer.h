// The camera's bookkeeping of the frame records its producer knows: lrx::cStreamBuffer, one per
// announced (or queued-but-never-announced) frame record, and lrx::thread_prm, the job that runs
// one frame callback on the camera's frame-callback thread. Also the argument record of the
// frame requests 242 and 243.
//
// Ownership: records come from the library's "cStreamBuffer" pool (TakeStreamBuffer) and go back
// cleared (ReturnStreamBuffer); the camera's stream-buffer map retains them, and a callback job
// retains its record until it is deleted. The frame record and the callback are the
// application's and never owned.
// Threads: every field, the flags included, is touched under the camera's frame lock only; the
// frame-callback thread changes the flags through its camera (pCallbackGate), which takes it.
#pragma once

#include "GenTL.h"
#include "LorixC.h"
#include "llk/Object.h"
#include "llk/Runable.h"

#include <cstdint>
#include <vector>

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

// A revocation met a frame whose callback runs: the caller waits for the callback, off the
// camera's thread and without a lock, and asks again.
constexpr int32_t kCallbackRunning = 0x7C0B;

// Data of the requests 242 (frame) and 243 (frame, callback; frame, waiter, done; with detach,
// the waiter given leaves the frame).
struct tFrameRequest
{
    LrxFrame* frame = nullptr;
    LrxFrameCallback callback = nullptr;
    llk::cSemaphore* waiter = nullptr;
    bool detach = false;
    bool done = false;
};

class cStreamBuffer : public llk::pObject
{
    friend struct llk::tFactory;

public:
    uint32_t Init() override { return llk::kOK; }
    ~cStreamBuffer() override;
    const char* ClassName() const override { return "cStreamBuffer"; }

    // Signals every waiter's semaphore with the outcome and lets them go.
    void WakeWaiter(uint8_t outcome = kWaitDelivered);
    // One more waiter (retained): every thread waiting for the frame is woken on its own. False
    // without memory.
    bool AddWaiter(llk::cSemaphore* waiter);
    // That waiter leaves, unsignalled.
    void RemoveWaiter(llk::cSemaphore* waiter);
    // Every field back to its initial value.
    void Clear();

    // The callback starts: the frame is queued no more (the callback may queue it again).
    void CallbackStarts();
    // The callback has returned: a frame not queued again is free to revoke and to queue.
    void CallbackEnded();
    // A callback not started is dropped: its frame is left neither queued nor delivered.
    void DropPendingCallback();

    bool transient = false;
    bool delivered = false;
    bool queued = false;
    // Its callback runs now: the frame's memory is the callback's until it returns.
    bool running = false;
    // Flushed while queued: a new-buffer event the listener took before the flush may still
    // come, and after a queueing since it would pass for that queueing's delivery.
    bool flushed = false;
    LrxFrame* frame = nullptr;
    LrxFrameCallback callback = nullptr;
    BUFFER_HANDLE buffer = nullptr;
    // The producer allocated the buffer and the library wrote its address into the frame: the
    // frame's buffer goes back to NULL when the buffer is revoked.
    bool allocated = false;

private:
    cStreamBuffer() = default;
    void ReleaseWaiters();
    std::vector<llk::cSemaphore*> mWaiters; // retained
};

// A record from the library's pool, else a new one; autoreleased, or null.
cStreamBuffer* TakeStreamBuffer(cGlobal* global);
// Clears the record and gives it to the pool, unless someone besides the caller still holds
// it; the caller's reference is released either way.
void ReturnStreamBuffer(cGlobal* global, cStreamBuffer* record);

// What a callback job asks of its camera, which takes its frame lock for it: whether the
// callback may start (false: capture end, a flush or the close dropped it), and that it has
// returned, or that it called exit and counts as returned (it never returns).
class pCallbackGate
{
public:
    virtual bool BeginCallback(cStreamBuffer* record, uint64_t round) = 0;
    virtual void EndCallback(cStreamBuffer* record) = 0;
    virtual void ExitCallback(cStreamBuffer* record) = 0;

protected:
    ~pCallbackGate() = default;
};

// On a frame-callback thread whose callback calls exit: the callback counts as returned from now
// on, so that nothing waits for it. Nothing on any other thread.
void FrameCallbackExits();

// One frame callback. Runs on the frame-callback thread marked 0xF00D0002.
class thread_prm : public llk::Runable
{
public:
    // Retains the record and takes its frame and callback (call under the camera's frame lock);
    // `round` is the camera's callback round at delivery.
    thread_prm(pCallbackGate* gate, cStreamBuffer* record, uint64_t cameraHandle, uint64_t round);
    ~thread_prm() override;
    void Run() override;
    // Its callback, running, calls exit.
    void Exits();

private:
    pCallbackGate* mGate;
    cStreamBuffer* mRecord;
    LrxFrame* mFrame;
    LrxFrameCallback mCallback;
    uint64_t mCamera;
    uint64_t mRound;
};

} // namespace lrx
