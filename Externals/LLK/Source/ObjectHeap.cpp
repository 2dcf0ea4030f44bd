/*
 * Hands out random number handles for objects and finds the objects again by them. A cObjectMap in
 * key mode holds the objects, each under its handle, and retains them. Add has DrawHandle pick a
 * free number from the range fixed at set-up, then stores the object; the other methods pass
 * through to the map. Handle 0 is kept out of the map, so it can mean "no object".
 */
#include "llk/ObjectHeap.h"

#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/Runtime.h"

namespace llk {
namespace {
// Random draws before the heap looks for a free handle in order.
constexpr int kDraws = 64;
} // namespace

cObjectHeap* cObjectHeap::New(uint32_t reserve)
{
    return New(reserve, 1, UINT64_MAX);
}

cObjectHeap* cObjectHeap::New(uint32_t reserve, uint64_t lowest, uint64_t highest)
{
    return tFactory::Make<cObjectHeap>(
        [&](cObjectHeap* heap) { return heap->InitWithRange(reserve, lowest, highest); });
}

uint32_t cObjectHeap::InitWithRange(uint32_t reserve, uint64_t lowest, uint64_t highest)
{
    // The width highest - lowest + 1 must be representable (and not zero).
    if (lowest > highest || (lowest == 0 && highest == UINT64_MAX))
        return kInvalidArgument;
    mLowest = lowest;
    mHighest = highest;
    mObjects = Retained(cObjectMap::New(reserve, eMapMode::Key, 0.0f));
    return mObjects ? kOK : kNoMemory;
}

cObjectHeap::~cObjectHeap()
{
    ReleaseField(mObjects);
}

bool cObjectHeap::DrawHandle(uint64_t* handle) const
{
    // The set-up check keeps this from wrapping to 0. For the range 0 to 3 the width is 4 and
    // `usable` is 3.
    const uint64_t width = mHighest - mLowest + 1;
    // Handle 0 never names an object.
    const uint64_t usable = mLowest == 0 ? width - 1 : width;
    if (mObjects->Count() >= usable)
        return false;
    uint64_t value = 0;
    for (int i = 0; i < kDraws; ++i) {
        value = Random(mLowest, mHighest);
        if (value != 0 && !mObjects->ContainsKey(value)) {
            *handle = value;
            return true;
        }
    }
    // A nearly full range: walk on from the last draw to the next free value. One exists, as
    // fewer objects are held than the range has handles.
    for (uint64_t step = 0; step < width; ++step) {
        // Wraps at the top: in the range 5 to 8, with 7 drawn last and 7 and 8 held, the walk goes
        // 8, 5 and takes 5 if it is free.
        value = value == mHighest ? mLowest : value + 1;
        if (value != 0 && !mObjects->ContainsKey(value)) {
            *handle = value;
            return true;
        }
    }
    return false;
}

uint32_t cObjectHeap::Add(pObject* object, uint64_t* handle)
{
    if (!object)
        return kNoMemory;
    uint64_t drawn = 0;
    if (!DrawHandle(&drawn))
        return kFull;
    // Written before the object is stored, so the handle counts only when the result is kOK.
    if (handle)
        *handle = drawn;
    return mObjects->SetByKey(drawn, object);
}

pObject* cObjectHeap::Find(uint64_t handle) const
{
    return handle ? mObjects->FindByKey(handle) : nullptr;
}

#ifdef LLK_LRXC_VARIANT
uint32_t cObjectHeap::AddWithHandle(pObject* object, uint64_t handle)
{
    if (!object || handle == 0)
        return kInvalidArgument;
    // Needed because SetByKey would replace the object already under this handle.
    if (mObjects->ContainsKey(handle))
        return kAlreadyPresent;
    return mObjects->SetByKey(handle, object);
}
#endif

bool cObjectHeap::Contains(uint64_t handle) const
{
    return handle && mObjects->ContainsKey(handle);
}

bool cObjectHeap::FindHandle(const pObject* object, uint64_t* handle) const
{
    return object && mObjects->FindKeyOf(object, handle);
}

bool cObjectHeap::Remove(uint64_t handle, bool release)
{
    return handle && mObjects->RemoveByKey(handle, release);
}

// An object added twice has two handles; this removes the entry that was added first and leaves
// the other.
bool cObjectHeap::RemoveObject(pObject* object, bool release)
{
    uint64_t handle = 0;
    return FindHandle(object, &handle) && mObjects->RemoveByKey(handle, release);
}

uint32_t cObjectHeap::Count() const
{
    return mObjects->Count();
}

pObject* cObjectHeap::ObjectAt(uint32_t index, uint64_t* handle) const
{
    return mObjects->ObjectAt(index, handle);
}

cObjectList* cObjectHeap::ListObjects() const
{
    const uint32_t count = mObjects->Count();
    // Room for all objects is reserved at once, and the list retains what it holds, so it stays
    // valid when the heap changes later.
    cObjectList* list = cObjectList::New(count, true);
    if (!list)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (list->Add(mObjects->ObjectAt(i)) != kOK)
            return nullptr;
    return list;
}

void cObjectHeap::RemoveAll()
{
    mObjects->RemoveAll();
}

} // namespace llk
