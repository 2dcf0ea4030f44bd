#include "llk/AutoreleasePool.h"

#include "llk/Console.h"
#include "llk/Memory.h"
#include "llk/Object.h"

#include <cstdlib>

namespace llk {

struct cAutoreleasePool::tBlock
{
    pObject* objects[64];
    uint32_t used;
    tBlock* next; // older block
};

namespace {
thread_local cAutoreleasePool* tCurrentPool = nullptr;
}

cAutoreleasePool::cAutoreleasePool() : mPrevious(tCurrentPool)
{
    tCurrentPool = this;
}

cAutoreleasePool::~cAutoreleasePool()
{
    Drain();
    if (tCurrentPool == this) {
        tCurrentPool = mPrevious;
        return;
    }
    LogError("%p Autorelease pool deleted without being the top (%p))", static_cast<void*>(this),
             static_cast<void*>(tCurrentPool));
    // Unlink this pool from the thread's stack so that the pool above it falls back to the pool
    // below it, never to this dead one.
    for (cAutoreleasePool* pool = tCurrentPool; pool; pool = pool->mPrevious) {
        if (pool->mPrevious == this) {
            pool->mPrevious = mPrevious;
            break;
        }
    }
}

void cAutoreleasePool::Drain()
{
    while (tBlock* block = mBlocks) {
        mBlocks = block->next;
        // Releases may autorelease into this pool again; those land in a new block that the
        // loop takes next.
        for (uint32_t i = 0; i < block->used; ++i)
            block->objects[i]->Release();
        Free(block, 0);
    }
}

uint32_t cAutoreleasePool::Count() const
{
    uint32_t count = 0;
    for (const tBlock* block = mBlocks; block; block = block->next)
        count += block->used;
    return count;
}

cAutoreleasePool* cAutoreleasePool::Current()
{
    return tCurrentPool;
}

void cAutoreleasePool::Add(pObject* object)
{
    cAutoreleasePool* pool = tCurrentPool;
    if (!pool) {
        LogError("Object autoreleased without a pool!");
#ifdef LLK_LRXC_VARIANT
        // LrxC runs inside someone else's process: a missing pool leaks the object, it never
        // ends the host.
        return;
#else
        std::abort();
#endif
    }
    pool->Collect(object);
}

void cAutoreleasePool::Collect(pObject* object)
{
    if (!mBlocks || mBlocks->used == 64) {
        tBlock* block = static_cast<tBlock*>(Allocate(sizeof(tBlock), false));
        if (!block) {
            LogError("%p Autorelease pool couldn't allocate, object leak!", static_cast<void*>(this));
            return;
        }
        block->used = 0;
        block->next = mBlocks;
        mBlocks = block;
    }
    mBlocks->objects[mBlocks->used++] = object;
}

} // namespace llk
