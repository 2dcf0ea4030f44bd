// llk::cData: a growable byte buffer object (bytes, length in use, capacity; length <= capacity).
// The bytes are owned and freed with the object; they keep their address while the capacity
// is unchanged.
//
// Ownership: New and NewWithBytes return autoreleased buffers. Thread safety: none.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cData : public pObject
{
    friend struct tFactory;

public:
    // Empty buffer of that capacity, zero-filled; null when memory runs out.
    static cData* New(uint64_t capacity);
    // Capacity and length equal the length, holding a copy of the bytes.
    static cData* NewWithBytes(const void* bytes, uint64_t length);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithCapacity(uint64_t capacity);
    ~cData() override;
    uint32_t ClassCode() const override { return kClassData; }
    const char* ClassName() const override { return "cData"; }

    uint8_t* Bytes() const { return mBytes; }
    uint64_t Length() const { return mLength; }
    uint64_t Capacity() const { return mCapacity; }
    // The length becomes the smaller of n and the capacity.
    void SetLength(uint64_t length);
    // Reallocates (new bytes not cleared); shrinking cuts the length. 0, or 2 with the buffer
    // unchanged.
    uint32_t SetCapacity(uint64_t capacity);
    // Copies n bytes to the start and sets the length, when n fits the capacity.
    bool SetBytes(const void* bytes, uint64_t length);
    // Copies the first n bytes out, when n does not exceed the length.
    bool CopyTo(void* destination, uint64_t length) const;
    // Zeroes the bytes in use; length 0.
    void Clear();

protected:
    cData() = default;

private:
    uint8_t* mBytes = nullptr;
    uint64_t mLength = 0;
    uint64_t mCapacity = 0;
};

} // namespace llk
