// A worker thread that runs queued items one at a time in pushing order.
#pragma once

#include "llk/Runable.h"
#include "llk/Thread.h"
#include "llk/Whistle.h"

#include <cstdint>
#include <deque>

namespace llk {

// Thread-safe Push/Clear/RequestStop. The owner starts the thread (Start) and ends it with
// Stop(timeout). Items belong to the producer from a successful Push until they have run and been
// deleted, or are deleted unrun by RequestStop, Clear or destruction. The thread's autorelease pool
// is drained after every item.
class cBufferProducer : public pThread
{
public:
    // New producer, not started (autoreleased), or null.
    static cBufferProducer* New();

    uint32_t Init() override;
    ~cBufferProducer() override;

    // Appends the item: 0, or 16 when stopping (the caller keeps the item).
    uint32_t Push(Runable* item);
    // Sets the stop flag and deletes every queued item unrun.
    uint32_t RequestStop(uint32_t timeout) override;
    // Deletes every queued item unrun; the producer keeps running.
    void Clear();
    uint32_t Count();
    uint32_t Run() override;

private:
    std::deque<Runable*> TakeAll();

    tLockedWhistle mLock; // protects: mStop, mItems
    bool mStop = false;
    std::deque<Runable*> mItems;
};

} // namespace llk
