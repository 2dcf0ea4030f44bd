// llk::cObjectQueue: objects queued under 256 priority levels; the highest non-empty level is
// served first, first in first out within a level. Every queued object is retained by the
// queue. Spare nodes avoid allocation in the steady state (at most 64 kept after use).
//
// Ownership: New returns the queue autoreleased. Pop/PopLevel hand the queue's reference to the
// caller's pool (autorelease flag set) or to the caller (flag clear).
// Thread safety: none; owners guard it with their own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectQueue : public pObject
{
    friend struct tFactory;

public:
    static constexpr uint32_t kLevels = 256;
    // Visitor of RemoveIf (true removes) and ForEach (false stops).
    using tVisitor = bool (*)(pObject* object, uint32_t level, void* context);

    // `spareNodes` nodes made at once; null when one cannot be made.
    static cObjectQueue* New(uint32_t spareNodes);

    uint32_t Init() override; // no spare nodes
    uint32_t InitWithNodes(uint32_t spareNodes);
    ~cObjectQueue() override;
    uint32_t ClassCode() const override { return kClassObjectQueue; }
    const char* ClassName() const override { return "cObjectQueue"; }

    // 2 for a null object or no node; 15 for a level above 255; else 0 (retained, appended).
    uint32_t Push(pObject* object, uint32_t level);
    // The first object of the highest non-empty level; null when empty.
    pObject* Pop(bool autorelease);
    pObject* PopLevel(uint32_t level, bool autorelease);
    // What Pop would take, and its level (left untouched when empty), without removing it.
    pObject* Peek(uint32_t* level = nullptr) const;
    pObject* Front(uint32_t level) const;
    uint32_t Count() const { return mCount; }
    uint32_t LevelCount(uint32_t level) const;
    bool Contains(const pObject* object) const;
    // Removes and releases the first occurrence, levels from 0 upwards; 5 when absent.
    uint32_t Remove(pObject* object);
    uint32_t RemoveFromLevel(pObject* object, uint32_t level);
    // Levels 255 down to 0, each from its first object; true answers remove (and release).
    // Returns the number removed.
    uint32_t RemoveIf(tVisitor visitor, void* context);
    // Same order; stops at the first false answer and returns it.
    bool ForEach(tVisitor visitor, void* context) const;
    bool ForEachInLevel(tVisitor visitor, void* context, uint32_t level) const;
    void RemoveAll();

protected:
    cObjectQueue() = default;

private:
    struct tNode;
    struct tLevel
    {
        uint32_t count;
        tNode* first;
        tNode* last;
    };
    struct tRecord;

    pObject* Unlink(uint32_t level, tNode* previous, tNode* node, bool keep);
    void Recycle(tNode* node);
    int HighestLevel() const;

    tRecord* mRecord = nullptr;
    uint32_t mCount = 0;
};

} // namespace llk
