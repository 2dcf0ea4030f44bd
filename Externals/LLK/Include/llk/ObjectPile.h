// llk::cObjectPile: a set of objects keyed by their own identity, in insertion order.
//
// Ownership: the pile retains what it holds; New returns the pile autoreleased.
// Thread safety: none; owners guard it with their own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectMap;

class cObjectPile : public pObject
{
    friend struct tFactory;

public:
    static cObjectPile* New(uint32_t reserve);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithReserve(uint32_t reserve);
    ~cObjectPile() override;
    uint32_t ClassCode() const override { return kClassObjectPile; }
    const char* ClassName() const override { return "cObjectPile"; }

    // 0 when already there or stored (retained); 2 for null or no memory.
    uint32_t Add(pObject* object);
    // 0 when removed (released only with the flag), 5 when absent.
    uint32_t Remove(pObject* object, bool release);
    bool Contains(const pObject* object) const;
    uint32_t Count() const;
    // The object at an index in insertion order; null beyond the count.
    pObject* ObjectAt(uint32_t index) const;
    void RemoveAll();

protected:
    cObjectPile() = default;

private:
    cObjectMap* mObjects = nullptr;
};

} // namespace llk
