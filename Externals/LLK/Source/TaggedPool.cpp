/*
 * Sorts objects into one object pool per tag, held in a map keyed by the tag. Give and SetMaximum
 * create a tag's pool on first use through MakePool; the other operations only look it up and
 * answer an unknown tag with null, zero or kNotFound.
 */
#include "llk/TaggedPool.h"

#include "llk/ObjectMap.h"
#include "llk/ObjectPool.h"

namespace llk {

cTaggedPool* cTaggedPool::New()
{
    return tFactory::Make<cTaggedPool>();
}

uint32_t cTaggedPool::Init()
{
    mPools = Retained(cObjectMap::New(16, eMapMode::Key, 0.0f));
    return mPools ? kOK : kNoMemory;
}

cTaggedPool::~cTaggedPool()
{
    ReleaseField(mPools);
}

cObjectPool* cTaggedPool::PoolOf(const char* tag) const
{
    return static_cast<cObjectPool*>(mPools->FindByName(tag));
}

cObjectPool* cTaggedPool::MakePool(const char* tag)
{
    if (cObjectPool* pool = PoolOf(tag))
        return pool;
    cObjectPool* pool = cObjectPool::New(kTagMaximum, kTagMaximum);
    // A pool the map refuses is not handed out, or Give would fill one that later calls cannot
    // find.
    if (!pool || mPools->SetByName(tag, pool) != kOK)
        return nullptr;
    return pool;
}

uint32_t cTaggedPool::Give(const char* tag, pObject* object)
{
    // Returning before MakePool keeps a null object from creating a pool for its tag.
    if (!object)
        return kOK;
    cObjectPool* pool = MakePool(tag);
    if (!pool)
        return kNoMemory;
    const uint32_t result = pool->Give(object);
    // A full pool simply lets the spare go; the giver has nothing to do about it.
    return result == kFull ? kOK : result;
}

pObject* cTaggedPool::Take(const char* tag)
{
    cObjectPool* pool = PoolOf(tag);
    return pool ? pool->Take() : nullptr;
}

uint32_t cTaggedPool::Remove(const char* tag, pObject* object)
{
    cObjectPool* pool = PoolOf(tag);
    return pool ? pool->Remove(object) : kNotFound;
}

uint32_t cTaggedPool::Count(const char* tag) const
{
    cObjectPool* pool = PoolOf(tag);
    return pool ? pool->Count() : 0;
}

uint32_t cTaggedPool::SetMaximum(const char* tag, uint32_t maximum)
{
    // Creating the pool here allows a limit to be set before the first Give.
    cObjectPool* pool = MakePool(tag);
    if (!pool)
        return kNoMemory;
    pool->SetMaximum(maximum);
    return kOK;
}

uint32_t cTaggedPool::Maximum(const char* tag) const
{
    cObjectPool* pool = PoolOf(tag);
    return pool ? pool->Maximum() : 0;
}

} // namespace llk
