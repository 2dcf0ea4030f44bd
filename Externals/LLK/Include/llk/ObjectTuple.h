// llk::cObjectTuple: a fixed number of object slots; each non-null slot is retained.
//
// Ownership: New returns the tuple autoreleased. Thread safety: none.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectTuple : public pObject
{
    friend struct tFactory;

public:
    static cObjectTuple* New(uint32_t size);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithSize(uint32_t size);
    ~cObjectTuple() override;
    uint32_t ClassCode() const override { return kClassObjectTuple; }
    const char* ClassName() const override { return "cObjectTuple"; }

    // 15 when index >= size; the object already in the slot: 0, nothing changes; otherwise the
    // new object (or null, emptying the slot) is retained and the old one released.
    uint32_t SetObjectAt(uint32_t index, pObject* object);
    // Null when empty or out of range.
    pObject* ObjectAt(uint32_t index) const;
    uint32_t Size() const { return mSize; }
    // Non-empty slots.
    uint32_t Used() const;

protected:
    cObjectTuple() = default;

private:
    pObject** mSlots = nullptr;
    uint32_t mSize = 0;
};

} // namespace llk
