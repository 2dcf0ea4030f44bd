// A device module stand-in for stream tests without a camera: every camera
// register reads 0 except the packet size (0xFFFF with the do-not-fragment
// bit); writes are recorded and answer writeResult; nothing is resent.
// Thread-safe: the stream agent writes from its own thread.
#pragma once

#include "StreamDevice.h"

#include <mutex>
#include <utility>
#include <vector>

namespace gige::test {

class StubStreamDevice : public pStreamDevice
{
public:
    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = addresses[i] == kRegStreamPacketSize ? kPacketSizeDoNotFragment | 0xFFFF : 0;
        return 0;
    }
    int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < count; ++i)
            writes_.emplace_back(addresses[i], values[i]);
        return writeResult;
    }
    bool ExtendedIds() override { return false; }
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}

    // Every write so far: address and value.
    std::vector<std::pair<uint32_t, uint32_t>> Writes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }

    int32_t writeResult = 0; // set before the stream is made

private:
    std::mutex mutex_; // protects: writes_
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

} // namespace gige::test
