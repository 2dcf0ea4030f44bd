// One registered GenTL event of the test producer: a queue of data blocks
// that producer threads post and consumer threads take, with kill and flush.
// Thread-safe.
#pragma once

#include "GenTL.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace testproducer {

class EventQueue
{
public:
    EventQueue(EVENT_TYPE type, size_t maxDataSize) : type_(type), maxDataSize_(maxDataSize) {}

    EVENT_TYPE Type() const { return type_; }
    size_t MaxDataSize() const { return maxDataSize_; }

    void Post(std::vector<uint8_t> data);
    // Copies the oldest block into buffer and removes it. GC_ERR_TIMEOUT when
    // nothing arrives in time, GC_ERR_ABORT after Kill, GC_ERR_BUFFER_TOO_SMALL
    // (block kept, *size set to what it needs) for a short buffer.
    GC_ERROR Take(void* buffer, size_t* size, uint64_t timeoutMs);
    // True when a block is queued (used by union waits).
    bool HasData() const;
    void Kill();
    void Flush();
    uint64_t Queued() const;
    uint64_t Fired() const;

    // Producer-wide activity signal for waits over several queues (unions):
    // every Post and Kill anywhere advances it.
    static uint64_t Activity();
    // Waits until the activity counter differs from `seen` or the time is up.
    static void WaitForActivity(uint64_t seen, std::chrono::steady_clock::time_point deadline);
    static void SignalActivity();

    // Arms (true) the hold of the next new-buffer data taken, or lets a held one go (false).
    static void SetDeliveryHold(bool arm);
    // 0: no hold, 1: armed, 2: data held in its taker's call.
    static uint32_t DeliveryHold();

private:
    const EVENT_TYPE type_;
    const size_t maxDataSize_;
    mutable std::mutex mutex_;  // protects: blocks_, kills_, fired_
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> blocks_;
    uint64_t kills_ = 0;
    uint64_t fired_ = 0;
};

}  // namespace testproducer
