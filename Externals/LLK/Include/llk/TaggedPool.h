// llk::cTaggedPool: spare objects kept for reuse under a tag text ("cRequest", "cMessage", ...),
// each tag with its own llk::cObjectPool of at most kTagMaximum spares unless SetMaximum says
// otherwise. Objects come back exactly as given: users clear them before giving them back.
//
// Ownership: the pool retains its spares; Take hands one back autoreleased. New returns the
// tagged pool autoreleased. Thread safety: none; owners call it under their own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectMap;
class cObjectPool;

class cTaggedPool : public pObject
{
    friend struct tFactory;

public:
    static constexpr uint32_t kTagMaximum = 16;

    static cTaggedPool* New();

    uint32_t Init() override; // 2 when the map cannot be made
    ~cTaggedPool() override;
    uint32_t ClassCode() const override { return kClassTaggedPool; }
    const char* ClassName() const override { return "cTaggedPool"; }

    // Keeps the object (retained) as a spare under the tag, making the tag's pool first when
    // needed: 0, or 2 when the pool cannot be made. A full pool does not keep the object (0);
    // a null object is ignored (0).
    uint32_t Give(const char* tag, pObject* object);
    // The oldest spare under the tag, autoreleased; null without one. Makes no pool.
    pObject* Take(const char* tag);
    // Removes and releases one given spare; 5 when the tag has no pool or not that object.
    uint32_t Remove(const char* tag, pObject* object);
    uint32_t Count(const char* tag) const;
    // Sets the tag's maximum (making its pool when needed; 0: no maximum) and releases the
    // oldest spares above it. 0, or 2 when a new pool cannot be made.
    uint32_t SetMaximum(const char* tag, uint32_t maximum);
    uint32_t Maximum(const char* tag) const;

protected:
    cTaggedPool() = default;

private:
    cObjectPool* PoolOf(const char* tag) const;
    cObjectPool* MakePool(const char* tag);

    cObjectMap* mPools = nullptr;
};

} // namespace llk
