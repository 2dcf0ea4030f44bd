/*
 * Passes a frame's waiter a single signal, filled or ended, and then drops it, so that no later
 * completion or flush signals the same wait again.
 */
#include "StreamBuffer.h"

#include "llk/Semaphore.h"

namespace lrx::Stream {

StreamBuffer* StreamBuffer::New(LrxFrame* frame)
{
    return llk::tFactory::Make<StreamBuffer>([&](StreamBuffer* made) {
        made->frame = frame;
        return llk::kOK;
    });
}

StreamBuffer::~StreamBuffer()
{
    llk::ReleaseField(mWaiter);
}

void StreamBuffer::SetWaiter(llk::cSemaphore* semaphore, uint64_t waitId)
{
    llk::ReleaseField(mWaiter);
    mWaiter = llk::Retained(semaphore);
    mWaitId = waitId;
}

void StreamBuffer::WakeWaiter()
{
    if (!mWaiter)
        return;
    mWaiter->Signal(kWaitFilled);
    consumed = true;
    // Taken before DropWaiter resets the id; StreamActor::CancelWaiter compares it to release this
    // completion.
    consumedBy = mWaitId;
    DropWaiter();
}

void StreamBuffer::EndWait()
{
    if (!mWaiter)
        return;
    mWaiter->Signal(kWaitEnded);
    DropWaiter();
}

void StreamBuffer::DropWaiter()
{
    llk::ReleaseField(mWaiter);
    mWaitId = 0;
}

} // namespace lrx::Stream
