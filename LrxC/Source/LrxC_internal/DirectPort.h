// lrx::cDirectPort: a port that forwards every access to a GenTL port handle of a producer (the
// transport layer, an interface, a device, a remote device or a stream).
//
// After an access times out the port is dead: for a hold-off time accesses answer the time-out
// at once without reaching the producer, so that a camera that stopped answering does not stall
// every feature access; after it the next access tries the producer again, and a success makes
// the port live again. A write through a read-only port still reaches the producer, which
// decides.
//
// Ownership: Create answers the port autoreleased; the producer is not retained (the module that
// owns the port holds it). Threads: the module's actor only.
#pragma once

#include "Port.h"

#include "GenTL.h"

#include <cstdint>
#include <string>

namespace lrx {

class cProducer;

class cDirectPort : public pPort
{
    friend struct llk::tFactory;

public:
    static constexpr uint32_t kDeadHoldOffMs = 1000;

    static cDirectPort* Create(cProducer* producer, PORT_HANDLE port, bool readOnly,
                               uint32_t deadHoldOffMs = kDeadHoldOffMs);
    // GCGetPortURL into `url`: 0; 4 when the producer cannot tell it; 2 without memory.
    static int32_t GetPortUrl(cProducer* producer, PORT_HANDLE port, std::string* url);

    uint32_t Init() override { return 8; }

    bool IsWritable() const override { return !mReadOnly; }
    bool IsDead() const { return mDead; }
    int32_t Read(uint64_t address, size_t length, void* buffer, size_t* done) override;
    int32_t Write(uint64_t address, size_t length, const void* data, size_t* done) override;
    // URL index 0; the URL information first, the URL text when the producer lacks it.
    int32_t LoadDescription(pDescriptionLoader* features, const char* portName) override;

protected:
    cDirectPort() = default;

private:
    template <typename Access> int32_t Guarded(Access access);

    cProducer* mProducer = nullptr;
    PORT_HANDLE mPort = nullptr;
    bool mReadOnly = false;
    bool mDead = false;
    uint32_t mHoldOffMs = kDeadHoldOffMs;
    uint64_t mDeadSinceMs = 0;
};

} // namespace lrx
