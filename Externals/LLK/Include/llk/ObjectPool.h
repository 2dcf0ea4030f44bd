// llk::cObjectPool: spare objects kept for reuse, oldest first, up to an optional maximum.
//
// Ownership: the pool retains its spares; Take hands a spare back autoreleased. New returns the
// pool autoreleased. Thread safety: none; owners guard it with their own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectList;

class cObjectPool : public pObject
{
    friend struct tFactory;

public:
    // maximum 0: no maximum. The spare list reserves the smaller of the two nodes.
    static cObjectPool* New(uint32_t initial, uint32_t maximum);
    static cObjectPool* New();

    uint32_t Init() override; // no maximum, no reserve
    uint32_t InitWithLimits(uint32_t initial, uint32_t maximum);
    ~cObjectPool() override;
    uint32_t ClassCode() const override { return kClassObjectPool; }
    const char* ClassName() const override { return "cObjectPool"; }

    // 9 when a maximum is set and reached (the object is not kept); a null object is ignored
    // (0); otherwise the object is appended (retained): 0 or 2.
    uint32_t Give(pObject* object);
    // The oldest spare, removed and autoreleased; null when empty.
    pObject* Take();
    // Stores n and, when n is not 0, releases the oldest spares until n remain.
    void SetMaximum(uint32_t maximum);
    uint32_t Maximum() const { return mMaximum; }
    uint32_t Count() const;
    // Removes and releases a given spare; 5 when absent.
    uint32_t Remove(pObject* object);

protected:
    cObjectPool() = default;

private:
    cObjectList* mSpares = nullptr;
    uint32_t mMaximum = 0;
};

} // namespace llk
