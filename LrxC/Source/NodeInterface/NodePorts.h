// The engine-side ports of a node map. cPortSlot stands for a Port node that the library
// connects later: it forwards to the library's IPort and keeps the exception a failed access
// raised, so that the node operation that caused the access raises it again. cDataPort stands
// for a Port node with an EventID or a ChunkID: a read-only window onto the data of the last
// event (a copy) or onto the attached chunk (borrowed from the buffer).
//
// Both are used only under their node map's lock.
#pragma once

#include "NodeInterfaces.h"

#include <GikPort.h>
#include <cstdint>
#include <exception>
#include <vector>

namespace lrx::nodes {

// The engine result of a port access that raised; the exception waits in the failure slot.
constexpr uint32_t kPortRaised = 0x4E500001;

class cPortSlot : public gik::pPort
{
public:
    explicit cPortSlot(std::exception_ptr* failure) : mFailure(failure) {}

    void Connect(GenApi::IPort* port) { mPort = port; }
    bool IsWritable() override;
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override;

private:
    template <class F> uint32_t Guarded(F&& access);

    GenApi::IPort* mPort = nullptr; // not owned
    std::exception_ptr* mFailure;
};

class cDataPort : public gik::pPort
{
public:
    cDataPort(uint64_t id, std::exception_ptr* failure) : mId(id), mFailure(failure) {}

    uint64_t Id() const { return mId; }
    // Event data: a copy of the bytes.
    void Assign(const uint8_t* data, uint64_t size);
    // Chunk data: the bytes stay the caller's until Clear.
    void Borrow(const uint8_t* data, uint64_t size);
    void Clear();
    bool HasData() const { return mData != nullptr; }

    bool IsWritable() override { return false; }
    // Nothing to read before an event arrives or a chunk is attached.
    bool IsReadable() override { return HasData(); }
    // Accesses must lie inside the data (checked without overflow); else an AccessException.
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override;

private:
    uint64_t mId;
    std::exception_ptr* mFailure;
    std::vector<uint8_t> mCopy;
    const uint8_t* mData = nullptr;
    uint64_t mSize = 0;
};

} // namespace lrx::nodes
