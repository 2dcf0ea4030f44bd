/*
 * Wraps one block of memory, the caller's or its own, as a stream buffer, and keeps the state of
 * the frame in it in an info block. One mutex guards that block: flag changes, resets, snapshots
 * and queries each take it, so they can come from different threads. Queueing wipes the last
 * frame's facts and leaves just the queued flag, and the queued and acquiring flags then bar
 * shutdown, a conditional reset and chunk parsing. Info queries answer from the block with GenTL
 * types and codes, while chunk lists are parsed from the memory itself on each call.
 */
#include "StreamBuffer.h"

#include "InfoCopy.h"

#include <gige/Gvsp.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace gige {

// The memory stays the caller's, because owned_ is not set here. Address, size and user pointer
// are stored twice: the members serve this class, the block carries them to whoever takes a copy
// of it. A null base or a size of 0 gives null.
cStreamBuffer* cStreamBuffer::NewAround(void* base, size_t size, void* userPointer)
{
    if (!base || size == 0)
        return nullptr;
    cStreamBuffer* buffer = new cStreamBuffer();
    if (!buffer)
        return nullptr;
    buffer->base_ = static_cast<uint8_t*>(base);
    buffer->size_ = size;
    buffer->user_ = userPointer;
    buffer->block_.base = reinterpret_cast<uintptr_t>(base);
    buffer->block_.size = size;
    buffer->block_.userPointer = reinterpret_cast<uintptr_t>(userPointer);
    return buffer;
}

cStreamBuffer* cStreamBuffer::NewAllocated(size_t size, void* userPointer)
{
    if (size == 0)
        return nullptr;
    void* memory = std::calloc(1, size);
    if (!memory)
        return nullptr;
    // Every page written once here, so that the receive thread does not take
    // the page faults of the buffer's first frame (a plain memset after
    // malloc is folded back into the lazy calloc).
    auto* bytes = static_cast<volatile uint8_t*>(memory);
    // One write per 4096 bytes is enough to touch a page: a size of 10000 writes at 0, 4096 and
    // 8192. The volatile pointer keeps the compiler from dropping these stores of zeros into
    // zeroed memory.
    for (size_t i = 0; i < size; i += 4096)
        bytes[i] = 0;
    cStreamBuffer* buffer = NewAround(memory, size, userPointer);
    if (!buffer) {
        std::free(memory);
        return nullptr;
    }
    // From here on the destructor frees the memory; before this line the failure path has to do
    // it.
    buffer->owned_ = true;
    return buffer;
}

cStreamBuffer::~cStreamBuffer()
{
    if (owned_)
        std::free(base_);
}

// Must succeed before the buffer is given up. A queued or acquiring buffer answers GC_ERR_BUSY,
// and a nonzero result of the leave_ hook is passed on; in both cases the output pointers stay
// untouched.
int32_t cStreamBuffer::Shutdown(void** memory, void** userPointer)
{
    if (Flags() & (kBufferIsQueued | kBufferIsAcquiring))
        return GC_ERR_BUSY;
    // Flags() has released the lock by now, so the hook may call the buffer's locking methods
    // without a deadlock.
    if (int32_t r = leave_ ? leave_(this) : 0)
        return r;
    // Memory of its own is reported as null, since the destructor frees it and the caller must
    // not.
    if (memory)
        *memory = owned_ ? nullptr : base_;
    if (userPointer)
        *userPointer = user_;
    return 0;
}

// Returns a copy made under the lock, so its fields belong together even if the block changes
// right after.
tBufferInfoBlock cStreamBuffer::Snapshot()
{
    std::lock_guard<std::mutex> guard(lock_);
    return block_;
}

uint32_t cStreamBuffer::Flags()
{
    std::lock_guard<std::mutex> guard(lock_);
    return block_.flags;
}

void cStreamBuffer::SetFlags(uint32_t set, uint32_t clear)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Clearing comes first, so a bit in both masks ends up set: flags 0101 with set 0010 and clear
    // 0110 give 0011.
    block_.flags = (block_.flags & ~clear) | set;
}

void cStreamBuffer::ResetForQueue()
{
    std::lock_guard<std::mutex> guard(lock_);
    ResetLocked();
}

// Test and reset share one lock, so of two threads queueing the same buffer just one gets true;
// the other finds the queued flag already set.
bool cStreamBuffer::ResetForQueueIfFree()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (block_.flags & (kBufferIsQueued | kBufferIsAcquiring))
        return false;
    ResetLocked();
    return true;
}

// The caller must hold lock_; the mutex is not recursive, so locking here again would hang.
void cStreamBuffer::ResetLocked()
{
    const tBufferInfoBlock kept = block_;
    block_ = tBufferInfoBlock{};
    block_.base = kept.base;
    block_.size = kept.size;
    block_.userPointer = kept.userPointer;
    // Assigned, not merged: new-data, incomplete and image flags of the last frame are gone.
    block_.flags = kBufferIsQueued;
}

namespace {

// A fact of a known type; a buffer too small reports the size it needs.
int32_t Answer(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type, void* buffer,
               size_t* size)
{
    const int32_t result = CopyInfoValue(value, length, valueType, type, buffer, size);
    // size must not be null here; GetBufferInfo checks it before any answer is made.
    if (result == GC_ERR_BUFFER_TOO_SMALL)
        *size = length;
    return result;
}

int32_t AnswerSize(uint64_t value, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    const size_t v = size_t(value);
    return Answer(&v, sizeof(v), INFO_DATATYPE_SIZET, type, buffer, size);
}

int32_t AnswerU64(uint64_t value, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    return Answer(&value, sizeof(value), INFO_DATATYPE_UINT64, type, buffer, size);
}

int32_t AnswerBool(bool value, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    const uint8_t v = value ? 1 : 0;
    return Answer(&v, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
}

} // namespace

int32_t cStreamBuffer::GetBufferInfo(int32_t command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    // Held until the answer is copied out, so a value cannot change halfway through.
    std::lock_guard<std::mutex> guard(lock_);
    const tBufferInfoBlock& b = block_;
    const bool hasWidth = b.width != 0;
    const bool hasHeight = b.height != 0;
    const bool hasImage = hasWidth && hasHeight;
    switch (command) {
    case BUFFER_INFO_BASE:
    case BUFFER_INFO_USER_PTR: {
        void* p = command == BUFFER_INFO_BASE ? static_cast<void*>(base_) : user_;
        return Answer(&p, sizeof(p), INFO_DATATYPE_PTR, type, buffer, size);
    }
    case BUFFER_INFO_SIZE:
        return AnswerSize(size_, type, buffer, size);
    case BUFFER_INFO_TIMESTAMP:
        return AnswerU64(b.timestamp, type, buffer, size);
    case BUFFER_INFO_NEW_DATA:
        return AnswerBool(b.flags & kBufferNewData, type, buffer, size);
    case BUFFER_INFO_IS_QUEUED:
        return AnswerBool(b.flags & kBufferIsQueued, type, buffer, size);
    case BUFFER_INFO_IS_ACQUIRING:
        return AnswerBool(b.flags & kBufferIsAcquiring, type, buffer, size);
    case BUFFER_INFO_IS_INCOMPLETE:
        return AnswerBool(b.flags & kBufferIsIncomplete, type, buffer, size);
    case BUFFER_INFO_IMAGEPRESENT:
        return AnswerBool(b.flags & kBufferImagePresent, type, buffer, size);
    case BUFFER_INFO_TLTYPE:
        // The length of 4 counts the terminating zero.
        return Answer("GEV", 4, INFO_DATATYPE_STRING, type, buffer, size);
    case BUFFER_INFO_SIZE_FILLED:
    case BUFFER_INFO_WIDTH:
    case BUFFER_INFO_XOFFSET:
    case BUFFER_INFO_XPADDING: {
        // A width of 0 makes all four unavailable, the filled size included.
        if (!hasWidth)
            return GC_ERR_NOT_AVAILABLE;
        const uint64_t v = command == BUFFER_INFO_SIZE_FILLED ? b.sizeFilled
                           : command == BUFFER_INFO_WIDTH     ? b.width
                           : command == BUFFER_INFO_XOFFSET   ? b.xOffset
                                                              : b.xPadding;
        return AnswerSize(v, type, buffer, size);
    }
    case BUFFER_INFO_HEIGHT:
    case BUFFER_INFO_YOFFSET:
    case BUFFER_INFO_YPADDING: {
        if (!hasHeight)
            return GC_ERR_NOT_AVAILABLE;
        const uint64_t v = command == BUFFER_INFO_HEIGHT    ? b.height
                           : command == BUFFER_INFO_YOFFSET ? b.yOffset
                                                            : b.yPadding;
        return AnswerSize(v, type, buffer, size);
    }
    case BUFFER_INFO_FRAMEID:
    case BUFFER_INFO_PIXELFORMAT:
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
    case BUFFER_INFO_CHUNKLAYOUTID: {
        if (!hasImage)
            return GC_ERR_NOT_AVAILABLE;
        const uint64_t v = command == BUFFER_INFO_FRAMEID       ? b.frameId
                           : command == BUFFER_INFO_PIXELFORMAT ? b.pixelFormat
                           : command == BUFFER_INFO_PIXELFORMAT_NAMESPACE ? b.pixelFormatNamespace
                                                                          : b.chunkLayoutId;
        return AnswerU64(v, type, buffer, size);
    }
    case BUFFER_INFO_IMAGEOFFSET:
    case BUFFER_INFO_PAYLOADTYPE:
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
    case kBufferInfoImageLength: {
        if (!hasImage)
            return GC_ERR_NOT_AVAILABLE;
        // The last arm has no test of its own, so a command added to these labels needs its own
        // arm or it answers with the chunk payload size.
        const uint64_t v = command == BUFFER_INFO_IMAGEOFFSET            ? b.imageOffset
                           : command == BUFFER_INFO_PAYLOADTYPE          ? b.payloadType
                           : command == BUFFER_INFO_DELIVERED_IMAGEHEIGHT ? b.deliveredImageHeight
                           : command == kBufferInfoImageLength           ? b.imageLength
                                                                         : b.deliveredChunkPayloadSize;
        return AnswerSize(v, type, buffer, size);
    }
    case BUFFER_INFO_FILENAME:
    case BUFFER_INFO_PIXEL_ENDIANNESS:
    case BUFFER_INFO_DATA_SIZE:
    case BUFFER_INFO_TIMESTAMP_NS:
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: {
        struct Shape {
            INFO_DATATYPE type;
            size_t size;
        };
        // These commands still tell their type and size along with GC_ERR_NOT_IMPLEMENTED:
        // BUFFER_INFO_TIMESTAMP_NS gives UINT64 and 8, and the caller's buffer is not written.
        const Shape shape = command == BUFFER_INFO_FILENAME           ? Shape{INFO_DATATYPE_STRING, 0}
                            : command == BUFFER_INFO_PIXEL_ENDIANNESS ? Shape{INFO_DATATYPE_INT32, 4}
                            : command == BUFFER_INFO_DATA_SIZE        ? Shape{INFO_DATATYPE_SIZET, 8}
                            : command == BUFFER_INFO_TIMESTAMP_NS     ? Shape{INFO_DATATYPE_UINT64, 8}
                                                                      : Shape{INFO_DATATYPE_BOOL8, 1};
        if (type)
            *type = shape.type;
        *size = shape.size;
        return GC_ERR_NOT_IMPLEMENTED;
    }
    case BUFFER_INFO_CONTAINS_CHUNKDATA:
        if (buffer && *size == 0)
            return GC_ERR_INVALID_PARAMETER;
        return AnswerBool(b.deliveredChunkPayloadSize != 0, type, buffer, size);
    case kBufferInfoBlockCmd:
        return Answer(&b, sizeof(b), INFO_DATATYPE_BUFFER, type, buffer, size);
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

// Needs a present image with a chunk payload in a buffer that is neither queued nor acquiring;
// anything else is GC_ERR_INVALID_BUFFER.
int32_t cStreamBuffer::GetChunkData(SINGLE_CHUNK_DATA* list, size_t* count)
{
    if (!count)
        return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t flags = block_.flags;
    if (!(flags & kBufferImagePresent) || (flags & (kBufferIsQueued | kBufferIsAcquiring)) ||
        block_.deliveredChunkPayloadSize == 0)
        return GC_ERR_INVALID_BUFFER;
    // Capped at the memory's size, so the walk stays inside the block even if the filled size is
    // larger.
    const uint64_t filled = std::min<uint64_t>(block_.sizeFilled, size_);
    size_t total = 0;
    // The first walk has no output array and just counts. If it fails, the caller gets success
    // with a count of 0.
    if (!WalkGvspChunks(base_, filled, nullptr, 0, &total)) {
        *count = 0;
        return GC_ERR_SUCCESS;
    }
    if (!list) {
        *count = total;
        return GC_ERR_SUCCESS;
    }
    // A short list is filled as far as it goes: room for 2 with 5 chunks present returns 2 and
    // success. A call with a null list tells the full 5.
    const size_t wanted = std::min(*count, total);
    std::vector<tGvspChunk> chunks(wanted);
    WalkGvspChunks(base_, filled, chunks.data(), wanted, &total);
    for (size_t i = 0; i < wanted; ++i)
        list[i] = SINGLE_CHUNK_DATA{chunks[i].id, ptrdiff_t(chunks[i].offset), chunks[i].length};
    *count = wanted;
    return GC_ERR_SUCCESS;
}

} // namespace gige
