// llk::cObjectHeap hands out numeric handles for objects: each stored object gets a handle drawn
// at random from [lowest, highest] that is not in use (never 0), and is found again by it.
// A full range answers 9 at once, and a range covering all 64 bits is refused at creation.
//
// Ownership: the heap retains what it stores; removals release only with the release flag.
// New returns the heap autoreleased. Thread safety: none; owners guard it with their own lock.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectList;
class cObjectMap;

class cObjectHeap : public pObject
{
    friend struct tFactory;

public:
    // Range 1 .. 2^64 - 1.
    static cObjectHeap* New(uint32_t reserve);
    // Null when the map cannot be made, lowest > highest, or the range spans all 64 bits.
    static cObjectHeap* New(uint32_t reserve, uint64_t lowest, uint64_t highest);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithRange(uint32_t reserve, uint64_t lowest, uint64_t highest);
    ~cObjectHeap() override;
    uint32_t ClassCode() const override { return kClassObjectHeap; }
    const char* ClassName() const override { return "cObjectHeap"; }

    // Stores the object (retained) under a free handle, written out first: 0; 2 for a null
    // object or no memory; 9 when every handle of the range is in use.
    uint32_t Add(pObject* object, uint64_t* handle);
#ifdef LLK_LRXC_VARIANT
    // Stores the object (retained) under the caller's handle: 0; 17 when the handle is in use
    // (the stored object stays), 12 for a null object or handle 0, 2 without memory.
    uint32_t AddWithHandle(pObject* object, uint64_t handle);
#endif
    pObject* Find(uint64_t handle) const;
    bool Contains(uint64_t handle) const;
    // The handle of the first entry (insertion order) holding the object.
    bool FindHandle(const pObject* object, uint64_t* handle) const;
    bool Remove(uint64_t handle, bool release);
    bool RemoveObject(pObject* object, bool release);
    uint32_t Count() const;
    // The object at an index in insertion order and its handle; null beyond the count.
    pObject* ObjectAt(uint32_t index, uint64_t* handle) const;
    // A snapshot of every object in insertion order (a new retaining list, autoreleased).
    cObjectList* ListObjects() const;
    void RemoveAll();

    uint64_t Lowest() const { return mLowest; }
    uint64_t Highest() const { return mHighest; }

protected:
    cObjectHeap() = default;

private:
    bool DrawHandle(uint64_t* handle) const;

    uint64_t mLowest = 1;
    uint64_t mHighest = UINT64_MAX;
    cObjectMap* mObjects = nullptr;
};

} // namespace llk
