/*
 * Keeps spare objects in a list for reuse: Give puts one in, Take hands out the first. A maximum
 * of 0 means no limit; otherwise Give answers kFull once that many are held.
 */
#include "llk/ObjectPool.h"

#include "llk/ObjectList.h"

namespace llk {

cObjectPool* cObjectPool::New(uint32_t initial, uint32_t maximum)
{
    return tFactory::Make<cObjectPool>(
        [&](cObjectPool* pool) { return pool->InitWithLimits(initial, maximum); });
}

cObjectPool* cObjectPool::New()
{
    return tFactory::Make<cObjectPool>();
}

uint32_t cObjectPool::Init()
{
    return InitWithLimits(0, 0);
}

uint32_t cObjectPool::InitWithLimits(uint32_t initial, uint32_t maximum)
{
    mMaximum = maximum;
    // The reserve never exceeds the maximum: initial 8 with maximum 4 asks for 4.
    mSpares = Retained(cObjectList::New(initial < maximum ? initial : maximum, true));
    return mSpares ? kOK : kNoMemory;
}

cObjectPool::~cObjectPool()
{
    ReleaseField(mSpares);
}

uint32_t cObjectPool::Give(pObject* object)
{
    if (!object)
        return kOK;
    if (mMaximum != 0 && mSpares->Count() >= mMaximum)
        return kFull;
    return mSpares->Add(object);
}

pObject* cObjectPool::Take()
{
    pObject* object = mSpares->First();
    if (!object)
        return nullptr;
    // Retained before the list lets go, which could otherwise destroy it; Autorelease then hands
    // that reference over.
    object->Retain();
    mSpares->RemoveFirst();
    return object->Autorelease();
}

void cObjectPool::SetMaximum(uint32_t maximum)
{
    mMaximum = maximum;
    // Lowering the limit drops spares from the front until the rest fit.
    while (maximum != 0 && mSpares->Count() > maximum)
        mSpares->RemoveFirst();
}

uint32_t cObjectPool::Count() const
{
    return mSpares->Count();
}

uint32_t cObjectPool::Remove(pObject* object)
{
    return object ? mSpares->Remove(object) : kNotFound;
}

} // namespace llk
