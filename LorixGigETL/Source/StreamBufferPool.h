// The buffers of one data stream and the queues they move through: the
// announced pile (announcement order gives DSGetBufferID's index), the input
// queue (waiting to be filled) and the output queue (filled, waiting to be
// handed to the consumer as NEW_BUFFER records).
//
// Bound to the stream agent's thread, except Hand, which any thread may call:
// what it queues waits in a locked list of arrivals until the agent's thread
// takes it over (TakeArrivals, and first thing in every other call that
// looks at the queues), so that giving back a buffer costs the consumer no
// round trip to that thread. The facts of each buffer are written under the
// buffer's lock. The pile retains its buffers.
// Results: 0, GenTL codes, or internal codes (kNotFound, kBusy, kNoMemory).
#pragma once

#include "Ref.h"
#include "StreamBufferQueue.h"

#include <GenTL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace llk::gige {
class cDescriptorMailbox;
}

namespace gige {

class cStreamBuffer;
class cStreamEngine;

class cStreamBufferPool
{
public:
    // modeWord: the library's mode given to GCInitLibEx; 1 lets buffers be
    // announced and revoked while acquiring.
    explicit cStreamBufferPool(int32_t modeWord = 0) : modeWord_(modeWord) {}
    ~cStreamBufferPool();

    cStreamBufferQueue& Input() { return input_; }
    cStreamBufferQueue& Output() { return output_; }

    // Retains the buffer; kBusy while acquiring (unless mode word 1).
    int32_t Announce(cStreamBuffer* buffer, bool acquiring);
    // kNotFound when not announced; kBusy when queued or while acquiring.
    // The pile's reference goes: the caller keeps its own.
    int32_t Revoke(cStreamBuffer* buffer, bool acquiring);
    // GC_ERR_INVALID_ID past the end.
    int32_t BufferAt(uint64_t index, cStreamBuffer** buffer) const;
    // GC_ERR_RESOURCE_IN_USE unless announced and neither queued nor acquiring.
    int32_t Queue(cStreamBuffer* buffer);
    // Queue from any thread, with the same rules; the buffer joins the input
    // queue, in the order of the calls, at the next TakeArrivals.
    int32_t Hand(cStreamBuffer* buffer);
    // Agent thread: appends what Hand queued to the input queue.
    void TakeArrivals()
    {
        if (arrived_.load(std::memory_order_acquire))
            TakeArrivalsNow();
    }
    int32_t AnnounceAndQueue(cStreamBuffer* buffer, bool acquiring);
    // ACQ_QUEUE operations 0..4 (else GC_ERR_INVALID_PARAMETER); the engine,
    // when acquiring, hands its frames in progress out first for 2 and 4.
    // The NEW_BUFFER mailbox (may be null) is emptied for 1 and 2, fed for 0.
    int32_t Flush(int32_t operation, cStreamEngine* acquiringEngine, llk::gige::cDescriptorMailbox* newBuffer);
    // Posts every output buffer as a NEW_BUFFER record {handle, user pointer}
    // when the mailbox is given; returns the number posted. Without wake the
    // mailbox's waiters are left for its Wake.
    uint32_t HandOutNewBuffers(llk::gige::cDescriptorMailbox* newBuffer, bool wake = true);

    size_t AnnouncedCount() const { return pile_.size(); }
    bool IsAnnounced(const cStreamBuffer* buffer) const;

private:
    void EmptyQueue(cStreamBufferQueue& queue);
    void TakeArrivalsNow();
    void TakeArrivalsLocked();
    bool Announced(const cStreamBuffer* buffer) const;
    int32_t QueueLocked(cStreamBuffer* buffer);
    int32_t modeWord_;
    // Held by the agent's thread wherever the pile changes or a buffer outside
    // the engine's queues is looked at; Hand holds it throughout.
    std::mutex lock_;
    std::vector<cStreamBuffer*> pile_; // retained; written under lock_
    cStreamBufferQueue arrivals_;      // under lock_
    std::atomic<bool> arrived_{false};
    cStreamBufferQueue input_;
    cStreamBufferQueue output_;
};

} // namespace gige
