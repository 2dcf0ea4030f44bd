/*
 * Keeps a stream's announced buffers alive in the pile and moves them from the input queue to the
 * output queue and on to the NEW_BUFFER mailbox. A buffer's IS_QUEUED flag is set when it is
 * queued and stays set while the engine holds it, until the hand-out or a flush clears it; that
 * flag, more than the link, tells whether a buffer is free. Buffers given back through Hand wait
 * in the arrivals list, which the agent's thread must empty before it works on the input queue, so
 * that the order of the calls is kept.
 */
#include "StreamBufferPool.h"

#include "Descriptor.h"
#include "EventMailbox.h"
#include "ResultCodes.h"
#include "StreamBuffer.h"
#include "StreamEngine.h"

#include <algorithm>

namespace gige {

// The queues let go first: unlinking writes to the link fields of the buffers, and a buffer may be
// gone once the pile releases it.
cStreamBufferPool::~cStreamBufferPool()
{
    arrivals_.UnlinkAll();
    input_.UnlinkAll();
    output_.UnlinkAll();
    for (cStreamBuffer* buffer : pile_)
        buffer->Release();
}

bool cStreamBufferPool::IsAnnounced(const cStreamBuffer* buffer) const
{
    return Announced(buffer);
}

bool cStreamBufferPool::Announced(const cStreamBuffer* buffer) const
{
    return std::find(pile_.begin(), pile_.end(), buffer) != pile_.end();
}

void cStreamBufferPool::TakeArrivalsNow()
{
    std::lock_guard<std::mutex> guard(lock_);
    TakeArrivalsLocked();
}

void cStreamBufferPool::TakeArrivalsLocked()
{
    // Hand sets the flag under the same lock, so a buffer handed over after this call sets it
    // again and none is left behind.
    arrived_.store(false, std::memory_order_relaxed);
    while (cStreamBuffer* buffer = arrivals_.TakeFirst())
        input_.Append(buffer);
}

int32_t cStreamBufferPool::Announce(cStreamBuffer* buffer, bool acquiring)
{
    if (!buffer)
        return GC_ERR_INVALID_PARAMETER;
    if (acquiring && modeWord_ != 1)
        return kBusy;
    std::lock_guard<std::mutex> guard(lock_);
    if (Announced(buffer))
        return GC_ERR_RESOURCE_IN_USE;
    pile_.push_back(buffer);
    buffer->Retain();
    return 0;
}

int32_t cStreamBufferPool::Revoke(cStreamBuffer* buffer, bool acquiring)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto at = std::find(pile_.begin(), pile_.end(), buffer);
    if (at == pile_.end())
        return kNotFound;
    // A buffer the engine is filling, or that waits in line for the output
    // queue, is in no queue but still in use.
    if (buffer->queued || (buffer->Flags() & (kBufferIsQueued | kBufferIsAcquiring)) ||
        (acquiring && modeWord_ != 1))
        return kBusy;
    // Later buffers move down one index in BufferAt: after index 1 of three is removed, the old
    // index 2 answers as 1.
    pile_.erase(at);
    buffer->Release();
    return 0;
}

int32_t cStreamBufferPool::BufferAt(uint64_t index, cStreamBuffer** buffer) const
{
    if (index >= pile_.size())
        return GC_ERR_INVALID_ID;
    *buffer = pile_[size_t(index)];
    return 0;
}

// The pile is searched first, by address alone, so a pointer that was never announced is refused
// without being read. On success the facts are already cleared and IS_QUEUED is set; the caller
// must append the buffer to a queue.
int32_t cStreamBufferPool::QueueLocked(cStreamBuffer* buffer)
{
    // A buffer without either flag is in no queue and not with the engine.
    if (!Announced(buffer) || !buffer->ResetForQueueIfFree())
        return GC_ERR_RESOURCE_IN_USE;
    return 0;
}

int32_t cStreamBufferPool::Queue(cStreamBuffer* buffer)
{
    std::lock_guard<std::mutex> guard(lock_);
    TakeArrivalsLocked();
    if (int32_t r = QueueLocked(buffer))
        return r;
    input_.Append(buffer);
    return 0;
}

int32_t cStreamBufferPool::Hand(cStreamBuffer* buffer)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (int32_t r = QueueLocked(buffer))
        return r;
    arrivals_.Append(buffer);
    arrived_.store(true, std::memory_order_release);
    return 0;
}

int32_t cStreamBufferPool::AnnounceAndQueue(cStreamBuffer* buffer, bool acquiring)
{
    const int32_t result = Announce(buffer, acquiring);
    return result ? result : Queue(buffer);
}

void cStreamBufferPool::EmptyQueue(cStreamBufferQueue& queue)
{
    while (cStreamBuffer* buffer = queue.TakeFirst())
        buffer->SetFlags(0, kBufferIsQueued);
}

int32_t cStreamBufferPool::Flush(int32_t operation, cStreamEngine* acquiringEngine,
                                 llk::gige::cDescriptorMailbox* newBuffer)
{
    std::lock_guard<std::mutex> guard(lock_);
    TakeArrivalsLocked();
    switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
        while (cStreamBuffer* buffer = input_.TakeFirst()) {
            buffer->SetFlags(0, kBufferIsQueued);
            output_.Append(buffer);
        }
        HandOutNewBuffers(newBuffer);
        return 0;
    case ACQ_QUEUE_OUTPUT_DISCARD:
        EmptyQueue(output_);
        if (newBuffer)
            newBuffer->Flush();
        return 0;
    case ACQ_QUEUE_ALL_TO_INPUT:
        if (newBuffer)
            newBuffer->Flush();
        // Frames in progress are ended before the queues are emptied: their buffers come out
        // through the output queue, and only once unlinked from there can the loop below append
        // them, in announcement order.
        if (acquiringEngine)
            acquiringEngine->AbortFrames();
        EmptyQueue(input_);
        EmptyQueue(output_);
        for (cStreamBuffer* buffer : pile_) {
            buffer->SetFlags(kBufferIsQueued, 0);
            input_.Append(buffer);
        }
        return 0;
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
        for (cStreamBuffer* buffer : pile_) {
            if (buffer->queued || (buffer->Flags() & (kBufferIsQueued | kBufferIsAcquiring)))
                continue;
            buffer->SetFlags(kBufferIsQueued, 0);
            input_.Append(buffer);
        }
        return 0;
    case ACQ_QUEUE_ALL_DISCARD:
        if (acquiringEngine)
            acquiringEngine->AbortFrames();
        EmptyQueue(input_);
        EmptyQueue(output_);
        return 0;
    default:
        return GC_ERR_INVALID_PARAMETER;
    }
}

uint32_t cStreamBufferPool::HandOutNewBuffers(llk::gige::cDescriptorMailbox* newBuffer, bool wake)
{
    if (!newBuffer)
        return 0;
    uint32_t posted = 0;
    while (cStreamBuffer* buffer = output_.TakeFirst()) {
        // Cleared before the post: a consumer may answer the record at once with Hand, which
        // refuses a buffer whose IS_QUEUED is still set.
        buffer->SetFlags(0, kBufferIsQueued);
        llk::gige::cDescriptor* record = newBuffer->TakeSpare();
        if (!record)
            record = llk::gige::cDescriptor::New(2, 16);
        if (!record)
            continue;
        record->Reset();
        const uint64_t handle = buffer->Handle();
        void* user = buffer->UserPointer();
        record->AddData(0, INFO_DATATYPE_PTR, &handle, sizeof(handle));
        record->AddData(1, INFO_DATATYPE_PTR, &user, sizeof(user));
        newBuffer->Post(record, wake);
        ++posted;
    }
    return posted;
}

} // namespace gige
