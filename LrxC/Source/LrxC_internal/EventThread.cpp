#include "EventThread.h"
#include "ProducerGate.h"

#include "Actor.h"
#include "llk/AutoreleasePool.h"
#include "llk/Console.h"
#include "llk/Data.h"

#include <new>
#include <vector>

namespace lrx {

cEventThread* cEventThread::New(std::shared_ptr<tListenerRecord> record, llk::pActiveObject* actor, uint64_t tag,
                                EVENT_HANDLE event, uint64_t blockSize)
{
    return llk::tFactory::Make<cEventThread>([&](cEventThread* thread) {
        thread->mRecord = std::move(record);
        thread->mActor = llk::Retained(actor);
        thread->mTag = tag;
        thread->mEvent = event;
        thread->mBlockSize = blockSize < kMinimumBlockSize ? kMinimumBlockSize : blockSize;
        return thread->llk::pThread::Init();
    });
}

cEventThread::~cEventThread()
{
    if (mStarted)
        Stop(0);
    llk::ReleaseField(mActor);
}

uint32_t cEventThread::Start()
{
    const uint32_t code = llk::pThread::Start();
    if (code == llk::kOK)
        mStarted = true;
    return code;
}

uint32_t cEventThread::RequestStop(uint32_t)
{
    mStop.store(true);
    if (mEvent && mRecord->functions.kill)
        ThroughProducerGate(mRecord->functions.kill, mEvent);
    return llk::kOK;
}

// Called with the listener's mutex held. A pooled block that cannot take this thread's size is
// dropped rather than given back, so that the next pass does not fetch it again.
llk::cData* cEventThread::TakeBlock()
{
    while (auto* block = static_cast<llk::cData*>(mRecord->pool->Take())) {
        if (block->Capacity() == mBlockSize || block->SetCapacity(mBlockSize) == llk::kOK)
            return block;
    }
    return llk::cData::New(mBlockSize);
}

void cEventThread::DropOversized(size_t size)
{
    // Left queued, the data would be offered again at once, for ever, and no later event of the
    // camera would come through.
    llk::LogWarning("event data of %zu bytes, more than the event's %llu, dropped", size,
                    static_cast<unsigned long long>(mBlockSize));
    std::vector<uint8_t> scratch;
    if (size > mBlockSize && size <= kDropReadLimit) {
        try {
            scratch.resize(size);
        } catch (const std::bad_alloc&) {
            scratch.clear();
        }
    }
    size_t length = scratch.size();
    const bool read = !scratch.empty() && ThroughProducerGate(mRecord->functions.getData, mEvent, scratch.data(), &length, uint64_t(0)) == 0;
    if (!read && mRecord->functions.flush)
        ThroughProducerGate(mRecord->functions.flush, mEvent);
}

uint32_t cEventThread::Run()
{
    tListenerRecord& record = *mRecord;
    record.mutex->Lock();
    while (!mStop.load()) {
        llk::cAutoreleasePool pass;
        llk::cData* block = TakeBlock();
        if (!block) {
            record.mutex->Unlock();
            return llk::kNoMemory;
        }
        record.mutex->Unlock();
        size_t size = static_cast<size_t>(block->Capacity());
        const GC_ERROR error = ThroughProducerGate(record.functions.getData, mEvent, block->Bytes(), &size, uint64_t(kWaitMs));
        if (error == GC_ERR_SUCCESS) {
            block->SetLength(size);
            record.scheduler->Post(mActor, {mTag, kEventDataActivity, 0}, block, 0);
            record.mutex->Lock();
        } else {
            if (error == GC_ERR_BUFFER_TOO_SMALL)
                DropOversized(size);
            // Time-outs, EventKill's abort and other failures alike: wait again.
            record.mutex->Lock();
            record.pool->Give(block);
        }
    }
    record.mutex->Unlock();
    return llk::kOK;
}

} // namespace lrx
