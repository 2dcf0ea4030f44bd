/*
 * Holds a byte buffer with a separate length and capacity, and keeps each new length within the
 * capacity. SetBytes and SetLength work inside the existing block; SetCapacity is the one that
 * resizes it.
 */
#include "llk/Data.h"

#include "llk/Memory.h"

#include <cstring>
#include <limits>

namespace llk {
namespace {
constexpr uint64_t kMaxBytes = std::numeric_limits<std::size_t>::max() / 2;
}

cData* cData::New(uint64_t capacity)
{
    return tFactory::Make<cData>([&](cData* data) { return data->InitWithCapacity(capacity); });
}

cData* cData::NewWithBytes(const void* bytes, uint64_t length)
{
    return tFactory::Make<cData>([&](cData* data) {
        const uint32_t result = data->InitWithCapacity(length);
        // The capacity was just made equal to length, so this fails only for null bytes with a
        // non-zero length.
        if (result == kOK && !data->SetBytes(bytes, length))
            return kInvalidArgument;
        return result;
    });
}

uint32_t cData::InitWithCapacity(uint64_t capacity)
{
    if (capacity > kMaxBytes)
        return kNoMemory;
    mBytes = static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(capacity), true));
    if (!mBytes)
        return kNoMemory;
    mCapacity = capacity;
    return kOK;
}

cData::~cData()
{
    Free(mBytes, 0);
    mBytes = nullptr;
}

void cData::SetLength(uint64_t length)
{
    // Too large a length is cut, not refused: 20 becomes 16 at capacity 16.
    mLength = length < mCapacity ? length : mCapacity;
}

uint32_t cData::SetCapacity(uint64_t capacity)
{
    if (capacity == mCapacity)
        return kOK;
    if (capacity > kMaxBytes)
        return kNoMemory;
    uint8_t* bytes = static_cast<uint8_t*>(Reallocate(mBytes, static_cast<std::size_t>(capacity), 0));
    if (!bytes)
        return kNoMemory;
    // The fields change only once Reallocate has succeeded; shrinking below the length cuts the
    // length too.
    mBytes = bytes;
    mCapacity = capacity;
    if (mLength > capacity)
        mLength = capacity;
    return kOK;
}

bool cData::SetBytes(const void* bytes, uint64_t length)
{
    if (length > mCapacity || (!bytes && length != 0))
        return false;
    // memmove allows bytes to point into this same buffer.
    if (length)
        std::memmove(mBytes, bytes, static_cast<std::size_t>(length));
    mLength = length;
    return true;
}

bool cData::CopyTo(void* destination, uint64_t length) const
{
    if (length > mLength || (!destination && length != 0))
        return false;
    if (length)
        std::memcpy(destination, mBytes, static_cast<std::size_t>(length));
    return true;
}

void cData::Clear()
{
    // Zeroes just the bytes in use, so it has to come before mLength is reset. The block and its
    // capacity stay.
    Zero(mBytes, static_cast<std::size_t>(mLength));
    mLength = 0;
}

} // namespace llk
