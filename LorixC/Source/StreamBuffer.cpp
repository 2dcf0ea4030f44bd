#include "StreamBuffer.h"

#include "Actor.h"
#include "Global.h"
#include "llk/Runtime.h"
#include "llk/Semaphore.h"

namespace lrx {

cStreamBuffer::~cStreamBuffer()
{
    llk::ReleaseField(mWaiter);
}

void cStreamBuffer::WakeWaiter(uint8_t outcome)
{
    if (mWaiter != nullptr)
        mWaiter->Signal(outcome);
    llk::ReleaseField(mWaiter);
}

void cStreamBuffer::SetWaiter(llk::cSemaphore* waiter)
{
    llk::cSemaphore* old = mWaiter;
    mWaiter = llk::Retained(waiter);
    if (old != nullptr)
        old->Release();
}

void cStreamBuffer::Clear()
{
    transient = false;
    delivered = false;
    queued = false;
    frame = nullptr;
    callback = nullptr;
    buffer = nullptr;
    allocated = false;
    llk::ReleaseField(mWaiter);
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
        record->Clear();
        global->ReturnToPool(kStreamBufferPool, record);
    }
    record->Release();
}

thread_prm::thread_prm(cStreamBuffer* record, uint64_t cameraHandle)
    : mRecord(llk::Retained(record)), mFrame(record->frame), mCallback(record->callback),
      mCamera(cameraHandle)
{
}

thread_prm::~thread_prm()
{
    if (!mRan) {
        mRecord->queued = false;
        mRecord->delivered = false;
        mRecord->transient = false;
    }
    mRecord->Release();
}

void thread_prm::Run()
{
    mRan = true;
    llk::SetThreadValue(reinterpret_cast<void*>(kFrameThreadMarker));
    mRecord->queued = false;
    if (mCallback != nullptr)
        mCallback(reinterpret_cast<LrxHandle>(mCamera), mFrame);
    llk::SetThreadValue(nullptr);
    // The callback may have queued its frame again: that queueing owns the flags now.
    if (!mRecord->queued) {
        mRecord->delivered = false;
        mRecord->transient = false;
    }
}

} // namespace lrx
