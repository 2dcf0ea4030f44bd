/*
 * Queues objects under numbered levels, the highest level served first and first in first out
 * within one. Each level is a singly linked chain of nodes, and one bit per non-empty level leads
 * Pop straight to the right chain. Push takes a node from the spare chain or allocates one, and
 * retains the object; Unlink undoes this for the removing methods and passes the queue's reference
 * on. Nothing here locks, so threads sharing a queue must serialise their calls.
 */
#include "llk/ObjectQueue.h"

#include "llk/Memory.h"

#include <new>

namespace llk {

struct cObjectQueue::tNode
{
    pObject* object;
    tNode* next;
};

struct cObjectQueue::tRecord
{
    tLevel levels[kLevels];
    tLevel spare;
    // One bit per non-empty level, so that Pop finds the highest level without a scan.
    uint64_t occupied[kLevels / 64];
};

namespace {
constexpr uint32_t kSpareKept = 64;
}

cObjectQueue* cObjectQueue::New(uint32_t spareNodes)
{
    return tFactory::Make<cObjectQueue>(
        [&](cObjectQueue* queue) { return queue->InitWithNodes(spareNodes); });
}

uint32_t cObjectQueue::Init()
{
    return InitWithNodes(0);
}

uint32_t cObjectQueue::InitWithNodes(uint32_t spareNodes)
{
    mRecord = static_cast<tRecord*>(Allocate(sizeof(tRecord), true));
    if (!mRecord)
        return kNoMemory;
    // The nodes made here are not capped at kSpareKept, but recycling is: with 100 made, one push
    // and pop finds 99 still spare, so that node is freed instead of going back.
    for (uint32_t i = 0; i < spareNodes; ++i) {
        tNode* node = static_cast<tNode*>(Allocate(sizeof(tNode), true));
        if (!node)
            return kNoMemory;
        node->next = mRecord->spare.first;
        mRecord->spare.first = node;
        ++mRecord->spare.count;
    }
    return kOK;
}

cObjectQueue::~cObjectQueue()
{
    if (!mRecord)
        return;
    // Must come before the loop below, because it recycles nodes into the spare chain which that
    // loop frees.
    RemoveAll();
    while (tNode* node = mRecord->spare.first) {
        mRecord->spare.first = node->next;
        Free(node, 0);
    }
    Free(mRecord, 0);
    mRecord = nullptr;
}

int cObjectQueue::HighestLevel() const
{
    for (int word = kLevels / 64 - 1; word >= 0; --word) {
        // The top set bit gives the level: level 70 is bit 6 of word 1, clzll returns 57, and 64 +
        // 63 - 57 is 70. Zero words are skipped, as __builtin_clzll is undefined for 0.
        if (const uint64_t bits = mRecord->occupied[word])
            return word * 64 + 63 - __builtin_clzll(bits);
    }
    return -1;
}

uint32_t cObjectQueue::Push(pObject* object, uint32_t level)
{
    if (!object)
        return kNoMemory;
    if (level >= kLevels)
        return kOutOfRange;
    tNode* node = mRecord->spare.first;
    if (node) {
        mRecord->spare.first = node->next;
        --mRecord->spare.count;
    } else {
        node = static_cast<tNode*>(Allocate(sizeof(tNode), false));
        if (!node)
            return kNoMemory;
    }
    // The same object may be queued more than once; each entry holds its own reference.
    node->object = object->Retain();
    node->next = nullptr;
    tLevel& l = mRecord->levels[level];
    if (l.last)
        l.last->next = node;
    else
        l.first = node;
    l.last = node;
    ++l.count;
    ++mCount;
    mRecord->occupied[level / 64] |= uint64_t(1) << (level % 64);
    return kOK;
}

// Unlinks `node` (after `previous`, null for the first) from a level; the node is recycled
// unless `keep` is set. Returns the object with the queue's reference.
pObject* cObjectQueue::Unlink(uint32_t level, tNode* previous, tNode* node, bool keep)
{
    tLevel& l = mRecord->levels[level];
    if (previous)
        previous->next = node->next;
    else
        l.first = node->next;
    // Removing the tail moves it back to previous, which is null once the level is empty; Push
    // relies on that null to set first.
    if (l.last == node)
        l.last = previous;
    // The bit must go with the last node, or HighestLevel would name an empty level and Peek would
    // follow its null first.
    if (--l.count == 0)
        mRecord->occupied[level / 64] &= ~(uint64_t(1) << (level % 64));
    --mCount;
    pObject* object = node->object;
    if (!keep)
        Recycle(node);
    return object;
}

void cObjectQueue::Recycle(tNode* node)
{
    if (mRecord->spare.count < kSpareKept) {
        node->object = nullptr;
        node->next = mRecord->spare.first;
        mRecord->spare.first = node;
        ++mRecord->spare.count;
    } else {
        Free(node, 0);
    }
}

pObject* cObjectQueue::PopLevel(uint32_t level, bool autorelease)
{
    if (level >= kLevels || !mRecord->levels[level].first)
        return nullptr;
    pObject* object = Unlink(level, nullptr, mRecord->levels[level].first, false);
    // Without autorelease the caller receives the queue's own reference and must release it.
    if (autorelease)
        object->Autorelease();
    return object;
}

pObject* cObjectQueue::Pop(bool autorelease)
{
    const int level = HighestLevel();
    return level < 0 ? nullptr : PopLevel(static_cast<uint32_t>(level), autorelease);
}

pObject* cObjectQueue::Peek(uint32_t* level) const
{
    const int highest = HighestLevel();
    if (highest < 0)
        return nullptr;
    if (level)
        *level = static_cast<uint32_t>(highest);
    // No reference is added, so the caller must retain the object if it is to outlast its place in
    // the queue.
    return mRecord->levels[highest].first->object;
}

pObject* cObjectQueue::Front(uint32_t level) const
{
    if (level >= kLevels || !mRecord->levels[level].first)
        return nullptr;
    return mRecord->levels[level].first->object;
}

uint32_t cObjectQueue::LevelCount(uint32_t level) const
{
    return level < kLevels ? mRecord->levels[level].count : 0;
}

bool cObjectQueue::Contains(const pObject* object) const
{
    for (uint32_t level = 0; level < kLevels; ++level)
        for (const tNode* node = mRecord->levels[level].first; node; node = node->next)
            if (node->object == object)
                return true;
    return false;
}

uint32_t cObjectQueue::RemoveFromLevel(pObject* object, uint32_t level)
{
    if (level >= kLevels)
        return kNotFound;
    tNode* previous = nullptr;
    for (tNode* node = mRecord->levels[level].first; node; previous = node, node = node->next) {
        if (node->object == object) {
            // Returns at once, since Unlink has already recycled or freed the node the loop would
            // step from.
            Unlink(level, previous, node, false)->Release();
            return kOK;
        }
    }
    return kNotFound;
}

uint32_t cObjectQueue::Remove(pObject* object)
{
    // Searches from level 0 up, the reverse of the serving order, and removes one entry only: for
    // an object queued at 2 and 9, the one at 2 goes.
    for (uint32_t level = 0; level < kLevels; ++level)
        if (mRecord->levels[level].count && RemoveFromLevel(object, level) == kOK)
            return kOK;
    return kNotFound;
}

uint32_t cObjectQueue::RemoveIf(tVisitor visitor, void* context)
{
    if (!visitor)
        return 0;
    // Removed nodes wait on a private chain and their objects are released after the walk:
    // a destructor may change this queue.
    tNode* removed = nullptr;
    uint32_t count = 0;
    for (int level = kLevels - 1; level >= 0; --level) {
        tNode* previous = nullptr;
        for (tNode* node = mRecord->levels[level].first; node;) {
            // Read now, because a removed node's next is reused for the private chain.
            tNode* next = node->next;
            if (visitor(node->object, static_cast<uint32_t>(level), context)) {
                Unlink(static_cast<uint32_t>(level), previous, node, true);
                node->next = removed;
                removed = node;
                ++count;
            } else {
                previous = node;
            }
            node = next;
        }
    }
    while (removed) {
        tNode* node = removed;
        removed = node->next;
        pObject* object = node->object;
        // The node goes back before the release, so a destructor that pushes or removes finds the
        // queue whole.
        Recycle(node);
        object->Release();
    }
    return count;
}

bool cObjectQueue::ForEachInLevel(tVisitor visitor, void* context, uint32_t level) const
{
    if (!visitor || level >= kLevels)
        return true;
    // The next pointer is read after the visitor returns, so the visitor must not remove the entry
    // it is given.
    for (const tNode* node = mRecord->levels[level].first; node; node = node->next)
        if (!visitor(node->object, level, context))
            return false;
    return true;
}

bool cObjectQueue::ForEach(tVisitor visitor, void* context) const
{
    for (int level = kLevels - 1; level >= 0; --level)
        if (!ForEachInLevel(visitor, context, static_cast<uint32_t>(level)))
            return false;
    return true;
}

void cObjectQueue::RemoveAll()
{
    for (uint32_t level = 0; level < kLevels; ++level)
        while (mRecord->levels[level].first)
            Unlink(level, nullptr, mRecord->levels[level].first, false)->Release();
}

} // namespace llk
