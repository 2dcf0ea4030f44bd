/*
 * Keeps the state of one frame through its waits and its callback, and runs that callback as a
 * job. The job asks its gate for leave, marks the thread, calls the application and reports the
 * end to the gate. A thread-local pointer to the running job lets an exit inside the callback
 * reach the same gate, since control then never comes back to the job.
 */
#include "StreamBuffer.h"

#include "Actor.h"
#include "Global.h"
#include "llk/Runtime.h"
#include "llk/Semaphore.h"

namespace lrx {

namespace {

// The job whose callback runs on this frame-callback thread.
thread_local thread_prm* tRunningJob = nullptr;

} // namespace

cStreamBuffer::~cStreamBuffer()
{
    ReleaseWaiters();
}

void cStreamBuffer::ReleaseWaiters()
{
    for (llk::cSemaphore* waiter : mWaiters)
        waiter->Release();
    mWaiters.clear();
}

void cStreamBuffer::WakeWaiter(uint8_t outcome)
{
    for (llk::cSemaphore* waiter : mWaiters)
        waiter->Signal(outcome);
    ReleaseWaiters();
}

bool cStreamBuffer::AddWaiter(llk::cSemaphore* waiter)
{
    // The reference is taken before the list grows, so a failed growth must give it back here.
    try {
        mWaiters.push_back(llk::Retained(waiter));
    } catch (...) {
        waiter->Release();
        return false;
    }
    return true;
}

// Removes one entry at most; a waiter already woken is no longer listed, and its reference is not
// released twice.
void cStreamBuffer::RemoveWaiter(llk::cSemaphore* waiter)
{
    for (auto it = mWaiters.begin(); it != mWaiters.end(); ++it) {
        if (*it == waiter) {
            mWaiters.erase(it);
            waiter->Release();
            return;
        }
    }
}

void cStreamBuffer::Clear()
{
    transient = false;
    delivered = false;
    queued = false;
    running = false;
    flushed = false;
    frame = nullptr;
    callback = nullptr;
    buffer = nullptr;
    allocated = false;
    ReleaseWaiters();
}

void cStreamBuffer::CallbackStarts()
{
    // Cleared before the callback runs, so that a set flag at its end can only mean a new
    // queueing.
    queued = false;
    running = true;
}

void cStreamBuffer::CallbackEnded()
{
    running = false;
    // Queued again inside the callback: that queueing owns the flags now.
    if (!queued) {
        delivered = false;
        transient = false;
    }
}

void cStreamBuffer::DropPendingCallback()
{
    // Queued and delivered is a frame whose callback waits on the frame-callback thread.
    if (queued && delivered)
        queued = delivered = false;
}

cStreamBuffer* TakeStreamBuffer(cGlobal* global)
{
    llk::pObject* spare = global != nullptr ? global->TakeFromPool(kStreamBufferPool) : nullptr;
    if (spare != nullptr)
        return static_cast<cStreamBuffer*>(spare);
    return llk::tFactory::Make<cStreamBuffer>();
}

void ReturnStreamBuffer(cGlobal* global, cStreamBuffer* record)
{
    if (record == nullptr)
        return;
    // A callback job may still hold the record: it must not be handed to another frame.
    if (record->RetainCount() == 1 && global != nullptr) {
        // Taking a record from the pool resets nothing, so it has to go in cleared.
        record->Clear();
        global->ReturnToPool(kStreamBufferPool, record);
    }
    record->Release();
}

// Frame and callback are copied, so clearing the record later does not change what this job calls.
thread_prm::thread_prm(pCallbackGate* gate, cStreamBuffer* record, uint64_t cameraHandle, uint64_t round)
    : mGate(gate), mRecord(llk::Retained(record)), mFrame(record->frame), mCallback(record->callback),
      mCamera(cameraHandle), mRound(round)
{
}

thread_prm::~thread_prm()
{
    mRecord->Release();
}

void thread_prm::Run()
{
    // A refusal leaves before the thread is marked, and no end is reported for it.
    if (!mGate->BeginCallback(mRecord, mRound))
        return;
    llk::SetThreadValue(reinterpret_cast<void*>(kFrameThreadMarker));
    tRunningJob = this;
    if (mCallback != nullptr)
        mCallback(reinterpret_cast<LrxHandle>(mCamera), mFrame);
    tRunningJob = nullptr;
    llk::SetThreadValue(nullptr);
    mGate->EndCallback(mRecord);
}

void thread_prm::Exits()
{
    mGate->ExitCallback(mRecord);
}

void FrameCallbackExits()
{
    thread_prm* job = tRunningJob;
    // Forgotten first, so a second call on this thread reports nothing.
    tRunningJob = nullptr;
    if (job != nullptr)
        job->Exits();
}

} // namespace lrx
