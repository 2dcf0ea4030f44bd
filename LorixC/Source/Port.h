// Ports of the C API core: the node engine's port interface plus the module's register
// description. lrx::cDirectPort reaches a GenTL port of a producer; lrx::cPseudoPort hands
// everything to a delegate of the library itself (supervisor and camera pseudo registers).
//
// Ownership: Create returns an autoreleased port or null. The producer and the delegate are
// not retained: their owners outlive the port.
// Threads: no lock. The dead flag of a direct port is atomic; a reader that raced the first
// time-out may still issue one more call.
// Codes: 0; GenTL codes of the producer (-1011 also marks a direct port dead for good); 2 no
// memory; 4 no usable description location or file.
#pragma once

#include "GikPort.h"

#include <atomic>
#include <cstdint>

namespace lrx {

class cProducer;

class pPort : public gik::pPort
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
    bool IsWritable() override { return !mReadOnly; }
    // Without a buffer: the length (text plus terminator) and the ZIP flag. With a buffer of
    // `*length` bytes: the description, terminated when it is text.
    virtual int32_t GetDescription(void* buffer, uint64_t* length, bool* zip) = 0;

protected:
    pPort() = default;
    bool mReadOnly = false;
};

class cDirectPort : public pPort
{
    friend struct llk::tFactory;

public:
    static cDirectPort* Create(cProducer* producer, void* portHandle, bool readOnly);
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override;
    int32_t GetDescription(void* buffer, uint64_t* length, bool* zip) override;
    // 32-bit registers in one stacked call; each value is the lower four bytes (first in memory)
    // of its 64-bit element, whose upper four bytes are left alone.
    int32_t ReadRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count, uint32_t* done);
    int32_t WriteRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count, uint32_t* done);
    bool IsDead() const { return mDead.load(); }

private:
    cDirectPort() = default;
    int32_t Note(int32_t result);

    void* mHandle = nullptr;
    cProducer* mProducer = nullptr;
    std::atomic<bool> mDead{false};
};

class cPseudoPort : public pPort
{
    friend struct llk::tFactory;

public:
    class pDelegate
    {
    public:
        virtual ~pDelegate() = default;
        virtual int32_t QueryDescription(int32_t portId) { return 0; }
        virtual int32_t GetDescription(int32_t portId, void* buffer, uint64_t* length, bool* zip) = 0;
        virtual int32_t Read(int32_t portId, uint64_t address, uint64_t length, void* buffer,
                             uint64_t* transferred) = 0;
        virtual int32_t Write(int32_t portId, uint64_t address, uint64_t length, const void* buffer,
                              uint64_t* transferred) = 0;
    };

    static cPseudoPort* Create(int32_t portId, pDelegate* delegate, bool readOnly);
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override;
    int32_t GetDescription(void* buffer, uint64_t* length, bool* zip) override;

private:
    cPseudoPort() = default;
    int32_t mId = 0;
    pDelegate* mDelegate = nullptr;
};

} // namespace lrx
