/*
 * Holds a fixed number of object slots, set at creation, each either null or owning one reference.
 * An index past the end gives kOutOfRange when storing but null when reading, so a null from
 * ObjectAt may also mean an empty slot.
 */
#include "llk/ObjectTuple.h"

#include "llk/Memory.h"

namespace llk {

cObjectTuple* cObjectTuple::New(uint32_t size)
{
    return tFactory::Make<cObjectTuple>([&](cObjectTuple* tuple) { return tuple->InitWithSize(size); });
}

uint32_t cObjectTuple::InitWithSize(uint32_t size)
{
    mSlots = static_cast<pObject**>(Allocate(sizeof(pObject*) * static_cast<std::size_t>(size), true));
    if (!mSlots)
        return kNoMemory;
    mSize = size;
    return kOK;
}

cObjectTuple::~cObjectTuple()
{
    for (uint32_t i = 0; i < mSize; ++i)
        ReleaseField(mSlots[i]);
    Free(mSlots, 0);
    mSlots = nullptr;
}

uint32_t cObjectTuple::SetObjectAt(uint32_t index, pObject* object)
{
    if (index >= mSize)
        return kOutOfRange;
    if (mSlots[index] == object)
        return kOK;
    pObject* old = mSlots[index];
    // The slot holds the new object before the old one is released, so a destructor run by that
    // release never sees a dying object in the tuple.
    mSlots[index] = Retained(object);
    if (old)
        old->Release();
    return kOK;
}

pObject* cObjectTuple::ObjectAt(uint32_t index) const
{
    return index < mSize ? mSlots[index] : nullptr;
}

uint32_t cObjectTuple::Used() const
{
    uint32_t used = 0;
    for (uint32_t i = 0; i < mSize; ++i)
        used += mSlots[i] != nullptr;
    return used;
}

} // namespace llk
