/*
 * Wraps a cObjectMap as a set of objects, each stored under the key KeyOf gives for it, so
 * membership is a key lookup rather than a scan. InitWithReserve must have succeeded before the
 * other methods run, since they use the map without checking it.
 */
#include "llk/ObjectPile.h"

#include "llk/ObjectMap.h"

namespace llk {

cObjectPile* cObjectPile::New(uint32_t reserve)
{
    return tFactory::Make<cObjectPile>([&](cObjectPile* pile) { return pile->InitWithReserve(reserve); });
}

uint32_t cObjectPile::InitWithReserve(uint32_t reserve)
{
    // Addresses of objects made one after another tend to ascend; a balanced tree keeps
    // lookups logarithmic for them.
    mObjects = Retained(cObjectMap::New(reserve, eMapMode::Key, 0.75f));
    return mObjects ? kOK : kNoMemory;
}

cObjectPile::~cObjectPile()
{
    ReleaseField(mObjects);
}

uint32_t cObjectPile::Add(pObject* object)
{
    if (!object)
        return kNoMemory;
    // An object already in the pile counts as success and the map is left as it is, so one Remove
    // is enough however often it was added.
    if (mObjects->ContainsKey(KeyOf(object)))
        return kOK;
    return mObjects->SetByKey(KeyOf(object), object);
}

uint32_t cObjectPile::Remove(pObject* object, bool release)
{
    return object && mObjects->RemoveByKey(KeyOf(object), release) ? kOK : kNotFound;
}

bool cObjectPile::Contains(const pObject* object) const
{
    return object && mObjects->ContainsKey(KeyOf(object));
}

uint32_t cObjectPile::Count() const
{
    return mObjects->Count();
}

pObject* cObjectPile::ObjectAt(uint32_t index) const
{
    return mObjects->ObjectAt(index);
}

void cObjectPile::RemoveAll()
{
    mObjects->RemoveAll();
}

} // namespace llk
