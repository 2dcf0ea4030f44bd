/*
 * Runs queued work items on a thread of its own, one at a time and in the order they were pushed.
 * Push appends under the lock and wakes the thread; Run takes the front item, executes it with the
 * lock released and deletes it. A queued item belongs to the queue until Run, Clear, RequestStop
 * or the destructor deletes it.
 */
#include "llk/BufferProducer.h"

#include "llk/AutoreleasePool.h"

#include <new>

namespace llk {

namespace {

void DeleteAll(std::deque<Runable*>& items)
{
    for (Runable* item : items)
        delete item;
    items.clear();
}

} // namespace

cBufferProducer* cBufferProducer::New()
{
    return tFactory::Make<cBufferProducer>();
}

uint32_t cBufferProducer::Init()
{
    // The lock has to exist before the thread setup, because Run takes it at once.
    const uint32_t rc = mLock.Create();
    if (rc != kOK)
        return rc;
    return pThread::Init();
}

cBufferProducer::~cBufferProducer()
{
    std::deque<Runable*> items;
    items.swap(mItems);
    DeleteAll(items);
    mLock.Destroy();
}

std::deque<Runable*> cBufferProducer::TakeAll()
{
    std::deque<Runable*> items;
    items.swap(mItems);
    return items;
}

// A refused item (stopping, null or out of memory) stays with the caller: it is neither stored nor
// deleted here.
uint32_t cBufferProducer::Push(Runable* item)
{
    uint32_t rc = kOK;
    {
        cMutexGuard guard(mLock.mutex);
        mLock.whistle->CancelInterrupts();
        if (mStop || !item) {
            rc = mStop ? kStopping : kInvalidArgument;
        } else {
            try {
                mItems.push_back(item);
            } catch (const std::bad_alloc&) {
                rc = kNoMemory;
            }
        }
    }
    // One push per frame: the thread is woken once the lock is free, so that it does not wake
    // into the held lock and sleep on it again.
    mLock.whistle->Wake(true);
    return rc;
}

uint32_t cBufferProducer::RequestStop(uint32_t)
{
    std::deque<Runable*> items;
    {
        cMutexGuard guard(mLock.mutex);
        mStop = true;
        items = TakeAll();
        mLock.whistle->Notify(true);
    }
    // Item destructors are user code: run them outside the lock.
    DeleteAll(items);
    return kOK;
}

void cBufferProducer::Clear()
{
    std::deque<Runable*> items;
    {
        cMutexGuard guard(mLock.mutex);
        items = TakeAll();
    }
    DeleteAll(items);
}

uint32_t cBufferProducer::Count()
{
    cMutexGuard guard(mLock.mutex);
    return static_cast<uint32_t>(mItems.size());
}

uint32_t cBufferProducer::Run()
{
    cAutoreleasePool pool;
    cMutexGuard guard(mLock.mutex);
    // Both mStop and the queue are tested again after a wait, so a wake without work just waits
    // again.
    while (!mStop) {
        if (mItems.empty()) {
            mLock.whistle->Wait();
            continue;
        }
        Runable* item = mItems.front();
        mItems.pop_front();
        // Released while the item works, so that Push and RequestStop are not held up by it.
        mLock.mutex->Unlock();
        item->Run();
        delete item;
        // Objects the item autoreleased go now instead of piling up until the thread ends.
        pool.Drain();
        mLock.mutex->Lock();
    }
    return kOK;
}

} // namespace llk
