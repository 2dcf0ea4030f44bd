#include "llk/ObjectList.h"

#include "llk/Memory.h"

namespace llk {

struct cObjectList::tNode
{
    pObject* object;
    tNode* previous;
    tNode* next;
};

cObjectList* cObjectList::New(uint32_t reserve, bool retains)
{
    return tFactory::Make<cObjectList>(
        [&](cObjectList* list) { return list->InitWithReserve(reserve, retains); });
}

uint32_t cObjectList::Init()
{
    return InitWithReserve(16, true);
}

uint32_t cObjectList::InitWithReserve(uint32_t reserve, bool retains)
{
    mRetains = retains;
    return Reserve(reserve);
}

cObjectList::~cObjectList()
{
    RemoveAll();
    while (tNode* node = mSpare) {
        mSpare = node->next;
        Free(node, 0);
    }
    mSpareCount = 0;
}

pObject* cObjectList::First() const
{
    return mFirst ? mFirst->object : nullptr;
}

pObject* cObjectList::Last() const
{
    return mLast ? mLast->object : nullptr;
}

bool cObjectList::Contains(const pObject* object) const
{
    for (const tNode* node = mFirst; node; node = node->next)
        if (node->object == object)
            return true;
    return false;
}

cObjectList::tNode* cObjectList::NodeAt(uint32_t index)
{
    if (index >= mCount)
        return nullptr;
    const uint32_t last = mCount - 1;
    tNode* node;
    if (index == 0) {
        node = mFirst;
    } else if (index == last) {
        node = mLast;
    } else {
        tNode* from = mCursor ? mCursor : mFirst;
        const uint32_t at = mCursor ? mCursorIndex : 0;
        node = from;
        if (index < at) {
            if (at - index < index) {
                for (uint32_t i = at; i > index; --i)
                    node = node->previous;
            } else {
                node = mFirst;
                for (uint32_t i = 0; i < index; ++i)
                    node = node->next;
            }
        } else if (index > at) {
            if (index - at < last - index) {
                for (uint32_t i = at; i < index; ++i)
                    node = node->next;
            } else {
                node = mLast;
                for (uint32_t i = last; i > index; --i)
                    node = node->previous;
            }
        }
    }
    mCursor = node;
    mCursorIndex = index;
    return node;
}

pObject* cObjectList::ObjectAt(uint32_t index)
{
    tNode* node = NodeAt(index);
    return node ? node->object : nullptr;
}

cObjectList::tNode* cObjectList::TakeNode(bool mayAllocate, uint32_t* result)
{
    if (tNode* node = mSpare) {
        mSpare = node->next;
        --mSpareCount;
        return node;
    }
    if (!mayAllocate) {
        *result = kFull;
        return nullptr;
    }
    tNode* node = static_cast<tNode*>(Allocate(sizeof(tNode), false));
    if (!node)
        *result = kNoMemory;
    return node;
}

// Links a prepared node before `before` (null: at the end). The caller fixes the cursor.
void cObjectList::LinkBefore(tNode* node, tNode* before)
{
    node->next = before;
    node->previous = before ? before->previous : mLast;
    if (node->previous)
        node->previous->next = node;
    else
        mFirst = node;
    if (before)
        before->previous = node;
    else
        mLast = node;
    ++mCount;
}

// Takes a node for the object and links it before `before` (null: at the end); the cursor's
// index rises when the new node lands before the cursor.
uint32_t cObjectList::Place(pObject* object, tNode* before, bool mayAllocate, bool beforeCursor)
{
    uint32_t result = kOK;
    tNode* node = TakeNode(mayAllocate, &result);
    if (!node)
        return result;
    node->object = mRetains ? object->Retain() : object;
    LinkBefore(node, before);
    if (mCursor && beforeCursor)
        ++mCursorIndex;
    return kOK;
}

uint32_t cObjectList::Add(pObject* object, bool mayAllocate)
{
    return object ? Place(object, nullptr, mayAllocate, false) : kOK;
}

uint32_t cObjectList::AddFirst(pObject* object, bool mayAllocate)
{
    return object ? Place(object, mFirst, mayAllocate, true) : kOK;
}

uint32_t cObjectList::InsertAt(pObject* object, uint32_t index, bool mayAllocate)
{
    if (index >= mCount)
        return kOutOfRange;
    if (!object)
        return kOK;
    tNode* before = NodeAt(index); // the cursor now stands at `before`, which moves up one
    return Place(object, before, mayAllocate, true);
}

uint32_t cObjectList::InsertSorted(pObject* object, tComparison compare, bool mayAllocate)
{
    if (!object)
        return kOK;
    if (!compare)
        return Add(object, mayAllocate);
    tNode* before = nullptr;
    uint32_t index = mCount;
    // An object that orders with or after the last one is appended without a walk, so that a
    // sorted run goes in in linear time.
    if (mFirst && compare(object, mFirst->object) < 0) {
        before = mFirst;
        index = 0;
    } else if (mLast && compare(object, mLast->object) < 0) {
        uint32_t i = 1;
        for (tNode* node = mFirst->next; node; node = node->next, ++i) {
            if (compare(object, node->object) < 0) {
                before = node;
                index = i;
                break;
            }
        }
    }
    return Place(object, before, mayAllocate, before && index <= mCursorIndex);
}

// Unlinks the node standing at `index`, keeps the cursor on a valid position, recycles the node
// and lets go of its object last (its destructor may use this list).
void cObjectList::Unlink(tNode* node, uint32_t index)
{
    if (mCursor) {
        if (node == mCursor) {
            if (node->next) {
                mCursor = node->next;
            } else {
                mCursor = node->previous;
                if (mCursor)
                    --mCursorIndex;
            }
        } else if (index < mCursorIndex) {
            --mCursorIndex;
        }
    }
    if (node->previous)
        node->previous->next = node->next;
    else
        mFirst = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        mLast = node->previous;
    --mCount;
    Recycle(node);
}

// Puts the node on the spare list and lets go of its object last.
void cObjectList::Recycle(tNode* node)
{
    pObject* object = node->object;
    node->object = nullptr;
    node->previous = nullptr;
    node->next = mSpare;
    mSpare = node;
    ++mSpareCount;
    if (mRetains)
        object->Release();
}

uint32_t cObjectList::Remove(pObject* object)
{
    if (!object)
        return kOK;
    uint32_t index = 0;
    for (tNode* node = mFirst; node; node = node->next, ++index) {
        if (node->object == object) {
            Unlink(node, index);
            return kOK;
        }
    }
    return kNotFound;
}

uint32_t cObjectList::RemoveAt(uint32_t index)
{
    tNode* node = NodeAt(index);
    if (!node)
        return kNotFound;
    Unlink(node, index);
    return kOK;
}

uint32_t cObjectList::RemoveFirst()
{
    return RemoveAt(0);
}

uint32_t cObjectList::RemoveLast()
{
    return mCount ? RemoveAt(mCount - 1) : kNotFound;
}

void cObjectList::RemoveAll()
{
    // Detach everything first: releasing may run destructors that use this list.
    tNode* node = mFirst;
    mFirst = mLast = nullptr;
    mCount = 0;
    mCursor = nullptr;
    mCursorIndex = 0;
    while (node) {
        tNode* next = node->next;
        Recycle(node);
        node = next;
    }
}

uint32_t cObjectList::ForEach(tVisitor visitor, void* context)
{
    if (!visitor)
        return 0;
    uint32_t removed = 0;
    for (uint32_t index = 0; index < mCount;) {
        tNode* node = NodeAt(index);
        if (visitor(node->object, context)) {
            // The visitor may have changed the list; remove what now stands at the index only
            // when it is still the visited node.
            tNode* now = NodeAt(index);
            if (now == node) {
                Unlink(node, index);
                ++removed;
            }
        } else {
            ++index;
        }
    }
    return removed;
}

uint32_t cObjectList::Reserve(uint32_t nodes)
{
    if (nodes < mCount)
        nodes = mCount;
    while (Capacity() < nodes) {
        tNode* node = static_cast<tNode*>(Allocate(sizeof(tNode), true));
        if (!node)
            return kNoMemory;
        node->next = mSpare;
        mSpare = node;
        ++mSpareCount;
    }
    while (Capacity() > nodes && mSpare) {
        tNode* node = mSpare;
        mSpare = node->next;
        --mSpareCount;
        Free(node, 0);
    }
    return kOK;
}

} // namespace llk
