/*
 * Gives listener subclasses their pooled event blocks and the steps that read and post events. A
 * block goes from TakeBlock through ReadEvent to Deliver, and comes back to the pool through
 * ReturnData. SetUpCommon must succeed first, since the other methods use the mutex and pool
 * unchecked. ReturnData locks the mutex itself, also when Deliver calls it for a refused post.
 */
#include "Listener.h"

#include "Producer.h"
#include "llk/AutoreleasePool.h"
#include "llk/Console.h"

#include <new>
#include <vector>

namespace lrx {

pListener::~pListener()
{
    llk::ReleaseField(mBlocks);
    llk::ReleaseField(mMutex);
}

uint32_t pListener::SetUpCommon(llk::cActiveScheduler* scheduler, cProducer* producer)
{
    mScheduler = scheduler;
    mProducer = producer;
    mMutex = llk::Retained(llk::cMutex::New());
    mBlocks = llk::Retained(llk::cObjectPool::New(0, kEventBlockPoolSize));
    // If only one of the two could be made, it stays in its field until the destructor releases
    // it.
    return mMutex && mBlocks ? llk::kOK : llk::kNoMemory;
}

llk::cData* pListener::TakeBlock(uint64_t capacity)
{
    // Taken blocks are autoreleased: one that cannot be resized goes with the pool's drain.
    while (auto* block = static_cast<llk::cData*>(mBlocks->Take())) {
        // Each turn takes a block out of the pool, so the loop ends with a fit or an empty pool.
        if (block->Capacity() == capacity || block->SetCapacity(capacity) == llk::kOK)
            return block;
    }
    return llk::cData::New(capacity);
}

bool pListener::CanHoldEvents(uint64_t capacity)
{
    llk::cAutoreleasePool pool;
    // A capacity of 40 is raised to 96; 500 stays 500.
    llk::cData* block = TakeBlock(capacity < kMinimumEventDataSize ? kMinimumEventDataSize : capacity);
    if (!block) {
        llk::LogWarning("event data of up to %llu bytes cannot be held: the event is not listened to",
                        static_cast<unsigned long long>(capacity));
        return false;
    }
    mBlocks->Give(block);
    return true;
}

namespace {

// Largest event data read out only to be dropped; a larger size is flushed with the event's queue.
constexpr size_t kDropReadLimit = 1u << 20;

} // namespace

bool pListener::ReadEvent(void* event, llk::cData* block, uint64_t timeout)
{
    // In: the room in the block. Out: the length read, or the size needed when the block is too
    // small.
    size_t size = static_cast<size_t>(block->Capacity());
    int32_t code = 0;
    if (mProducer->EventGetData(event, block->Bytes(), &size, timeout, &code)) {
        block->SetLength(size);
        return true;
    }
    if (code != GC_ERR_BUFFER_TOO_SMALL)
        return false;
    llk::LogWarning("event data of %zu bytes, more than the event's %llu, dropped", size,
                    static_cast<unsigned long long>(block->Capacity()));
    std::vector<uint8_t> scratch;
    // With a 96-byte block, 200 bytes are read into scratch; 2 MiB leaves scratch empty, so the
    // event is flushed.
    if (size > block->Capacity() && size <= kDropReadLimit) {
        try {
            scratch.resize(size);
        } catch (const std::bad_alloc&) {
            scratch.clear();
        }
    }
    size_t length = scratch.size();
    if (scratch.empty() || !mProducer->EventGetData(event, scratch.data(), &length, 0))
        mProducer->EventFlush(event);
    // False even when the second read succeeded: that data went to scratch, not the block.
    return false;
}

void pListener::Deliver(llk::pActiveObject* actor, uint64_t tag, llk::cData* block)
{
    const llk::tActivity activity{tag, kActivityEventData, 0};
    if (mScheduler->Post(actor, activity, block, 0) != llk::kOK)
        ReturnData(block);
}

void pListener::ReturnData(llk::cData* block)
{
    if (!block)
        return;
    // Cleared before locking, which keeps the time under the mutex short.
    block->Clear();
    llk::cMutexGuard guard(mMutex);
    mBlocks->Give(block);
}

} // namespace lrx
