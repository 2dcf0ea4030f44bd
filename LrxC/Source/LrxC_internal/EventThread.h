// lrx::cEventThread: the thread that waits for one registered GenTL event and posts each event's
// data to the module's actor as an activity {listener tag, kind 11} with the data block attached.
//
// Threads: made, started, stopped and joined by the listener under its rules; Run on its own
// thread. RequestStop may be called from any thread.
#pragma once

#include "EventListenerRecord.h"
#include "llk/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace llk {
class cData;
}

namespace lrx {

class cEventThread : public llk::pThread
{
public:
    // Each pass waits at most this long in EventGetData, so a stop without EventKill is seen.
    static constexpr uint64_t kWaitMs = 4000;
    // Blocks are never smaller than this, whatever EVENT_SIZE_MAX says.
    static constexpr uint64_t kMinimumBlockSize = 96;
    // Largest event data read out only to be dropped; larger data goes with the event's queue.
    static constexpr size_t kDropReadLimit = 1u << 20;

    // A stopped thread for the event (autoreleased), retaining the actor; null without memory.
    static cEventThread* New(std::shared_ptr<tListenerRecord> record, llk::pActiveObject* actor, uint64_t tag,
                             EVENT_HANDLE event, uint64_t blockSize);

    ~cEventThread() override;
    const char* ClassName() const override { return "cEventThread"; }

    uint32_t Start() override;
    // Sets the stop flag and kills the event, so that a pending EventGetData returns at once: 0.
    uint32_t RequestStop(uint32_t timeout) override;
    // 0 when stopped, 2 when no data block could be had.
    uint32_t Run() override;

    uint64_t BlockSize() const { return mBlockSize; }
    bool StopRequested() const { return mStop.load(); }

protected:
    cEventThread() = default;
    friend struct llk::tFactory;

private:
    llk::cData* TakeBlock();
    // Event data of that size, larger than the blocks, leaves the producer's queue unread.
    void DropOversized(size_t size);

    std::shared_ptr<tListenerRecord> mRecord;
    llk::pActiveObject* mActor = nullptr; // retained
    uint64_t mTag = 0;
    EVENT_HANDLE mEvent = nullptr;
    uint64_t mBlockSize = kMinimumBlockSize;
    std::atomic<bool> mStop{false};
    bool mStarted = false;
};

} // namespace lrx
