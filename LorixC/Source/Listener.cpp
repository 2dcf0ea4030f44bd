#include "Listener.h"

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
    return mMutex && mBlocks ? llk::kOK : llk::kNoMemory;
}

llk::cData* pListener::TakeBlock(uint64_t capacity, bool* retry)
{
    *retry = false;
    auto* block = static_cast<llk::cData*>(mBlocks->Take());
    if (!block)
        return llk::cData::New(capacity);
    if (block->Capacity() != capacity && block->SetCapacity(capacity) != llk::kOK) {
        mBlocks->Give(block);
        *retry = true;
        return nullptr;
    }
    return block;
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
    block->Clear();
    llk::cMutexGuard guard(mMutex);
    mBlocks->Give(block);
}

} // namespace lrx
