// One GenTL buffer of a GigE data stream with its facts: the memory (the
// caller's or the producer's own), the 176-byte information block that
// BUFFER_INFO answers and vendor command 1001 returns whole, and the link
// through which a cStreamBufferQueue holds it.
//
// Threads: the facts are written on the stream agent's thread and read on API
// threads, both under FactsLock(); the link and the handle are touched only on
// the agent thread (the handle once, right after binding).
// Ownership: New* return a reference the caller owns (Release frees the
// buffer, and producer memory with it).
#pragma once

#include "Module.h"

#include <GenTL.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <llk/Object.h>
#include <mutex>

namespace gige {

// Flag bits of the information block.
enum BufferFlag : uint32_t {
    kBufferNewData = 0x01,
    kBufferIsQueued = 0x02,
    kBufferIsAcquiring = 0x04,
    kBufferIsIncomplete = 0x08,
    kBufferImagePresent = 0x10,
};

// Mask of facts present once a buffer has been handed out: BUFFER_INFO 0..25.
constexpr uint64_t kBufferFactsAll = 0x3FFFFFF;
constexpr int32_t kBufferInfoBlockCmd = 1001;
constexpr int32_t kBufferInfoImageLength = 1000;
constexpr int32_t kBufferStatusComplete = 0;
constexpr int32_t kBufferStatusIncomplete = GC_ERR_ERROR;  // -1001
constexpr int32_t kBufferStatusCanceled = -10000;

// Host byte order; the layout is the one consumers read.
struct tBufferInfoBlock {
    uint64_t mask;
    uint64_t base;
    uint64_t size;
    uint64_t userPointer;
    uint64_t timestamp;
    uint64_t frameId;
    uint32_t flags;
    int32_t status;
    uint64_t sizeFilled;
    uint64_t width;
    uint64_t height;
    uint64_t xOffset;
    uint64_t yOffset;
    uint64_t xPadding;
    uint64_t yPadding;
    uint64_t imageOffset;
    uint64_t imageLength;
    uint64_t payloadType;
    uint64_t pixelFormat;
    uint64_t pixelFormatNamespace;
    uint64_t deliveredImageHeight;
    uint64_t deliveredChunkPayloadSize;
    uint64_t chunkLayoutId;
};
static_assert(sizeof(tBufferInfoBlock) == 176, "the information block is 176 bytes");

class cStreamBuffer : public llk::pObject, public pModule
{
public:
    // Around caller memory; null when base is null or size 0.
    static cStreamBuffer* NewAround(void* base, size_t size, void* userPointer);
    // Producer memory of the size, zero-filled; null without memory or for 0.
    static cStreamBuffer* NewAllocated(size_t size, void* userPointer);
    ~cStreamBuffer() override;
    uint32_t ClassCode() const override { return 4105; }
    const char* ClassName() const override { return "cStreamBuffer"; }

    uint8_t* Base() const { return base_; }
    size_t Size() const { return size_; }
    void* UserPointer() const { return user_; }
    bool ProducerMemory() const { return owned_; }
    uint64_t Handle() const { return handle_; }
    void SetHandle(uint64_t handle) { handle_ = handle; }

    // The facts; hold FactsLock() while touching Block().
    std::mutex& FactsLock() { return lock_; }
    tBufferInfoBlock& Block() { return block_; }
    // A copy taken under the lock.
    tBufferInfoBlock Snapshot();
    uint32_t Flags();
    void SetFlags(uint32_t set, uint32_t clear);
    // Queuing: every fact but base, size and user pointer cleared (the mask
    // too) and IS_QUEUED set.
    void ResetForQueue();
    // ResetForQueue unless IS_QUEUED or IS_ACQUIRING is set (false then),
    // in one step under the lock.
    bool ResetForQueueIfFree();

    // BUFFER_INFO (and vendor 1000, 1001): GenTL codes only.
    int32_t GetBufferInfo(int32_t command, INFO_DATATYPE* type, void* buffer, size_t* size);
    // DSGetBufferChunkData: -1013 unless a delivered image with chunk data;
    // -1009 for a null count; an invalid layout answers 0 with count 0.
    int32_t GetChunkData(SINGLE_CHUNK_DATA* list, size_t* count);

    // ---- pModule, for the closing steps (API threads, record in use).
    // How the buffer leaves its stream: set once by the maker before the
    // buffer is announced (the stream's revoke).
    void SetLeave(std::function<int32_t(cStreamBuffer*)> leave) { leave_ = std::move(leave); }
    // GC_ERR_BUSY while queued or being filled; else the stream's revoke. On
    // success *memory is null for producer memory, else the caller's memory.
    int32_t Shutdown(void** memory, void** userPointer) override;
    void Dispose() override { Release(); }

    // Queue link, agent thread only.
    cStreamBuffer* next = nullptr;
    bool queued = false;

private:
    cStreamBuffer() = default;
    void ResetLocked();
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    void* user_ = nullptr;
    bool owned_ = false;
    uint64_t handle_ = 0;
    std::function<int32_t(cStreamBuffer*)> leave_;
    std::mutex lock_; // protects: block_
    tBufferInfoBlock block_{};
};

} // namespace gige
