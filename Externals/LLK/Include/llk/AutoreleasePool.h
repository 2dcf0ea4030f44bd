// Autorelease pools: per-thread stacks of pools living in the callers' stack frames.
//
// Opening a pool makes it the thread's current pool; autoreleased objects are collected in
// blocks of 64 and released by Drain (the pool stays open) and when the pool is closed. A pool
// closed out of order (not the thread's current pool) is still drained, logged, and unlinked
// from the thread's stack, so that a pool opened later above it never makes it current again.
//
// Thread safety: a pool belongs to the thread that opened it and must be closed there.
#pragma once

#include <cstdint>

namespace llk {

class pObject;

class cAutoreleasePool
{
public:
    cAutoreleasePool();
    ~cAutoreleasePool();

    // Releases every collected object, newest block first and within a block from its first
    // slot; objects autoreleased meanwhile are released by the same drain.
    void Drain();
    // Number of collected objects.
    uint32_t Count() const;

    // The calling thread's current pool, or null.
    static cAutoreleasePool* Current();
    // Adds one reference of the object to the calling thread's current pool.
    static void Add(pObject* object);

private:
    struct tBlock;

    cAutoreleasePool(const cAutoreleasePool&) = delete;
    cAutoreleasePool& operator=(const cAutoreleasePool&) = delete;
    void Collect(pObject* object);

    tBlock* mBlocks = nullptr;
    cAutoreleasePool* mPrevious = nullptr;
};

} // namespace llk
