// llk::cObjectList: a doubly linked list of objects with a pool of spare nodes and a remembered
// position (cursor) that makes walks by increasing index linear.
//
// Ownership: a retaining list retains what it stores and releases what it lets go; a
// non-retaining list only refers to its objects. New returns the list autoreleased.
// Thread safety: none; an owner sharing a list between threads guards it with its own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectList : public pObject
{
    friend struct tFactory;

public:
    // Visitor of ForEach and RemoveIf: true removes the object.
    using tVisitor = bool (*)(pObject* object, void* context);
    // Three-way comparison of InsertSorted: (new object, listed object).
    using tComparison = int (*)(pObject* newObject, pObject* listed);

    // `reserve` spare nodes made at once; null when one cannot be made.
    static cObjectList* New(uint32_t reserve, bool retains);

    uint32_t Init() override; // retaining, 16 spare nodes; 2 when fewer could be made
    uint32_t InitWithReserve(uint32_t reserve, bool retains);
    ~cObjectList() override;
    uint32_t ClassCode() const override { return kClassObjectList; }
    const char* ClassName() const override { return "cObjectList"; }

    uint32_t Count() const { return mCount; }
    // Count plus spare nodes.
    uint32_t Capacity() const { return mCount + mSpareCount; }
    bool Retains() const { return mRetains; }
    pObject* First() const;
    pObject* Last() const;
    bool Contains(const pObject* object) const;
    // Null when index >= count. Moves the cursor.
    pObject* ObjectAt(uint32_t index);

    // Append / prepend. A null object is ignored (0). Without a spare node: 9 when allocation is
    // not allowed, 2 when it fails.
    uint32_t Add(pObject* object, bool mayAllocate = true);
    uint32_t AddFirst(pObject* object, bool mayAllocate = true);
    // Before the object at index; 15 when index >= count.
    uint32_t InsertAt(pObject* object, uint32_t index, bool mayAllocate = true);
    // Before the first listed object that orders after the new one; equal objects keep their
    // order of insertion. Appending (an object ordering with or after the last) walks nothing.
    uint32_t InsertSorted(pObject* object, tComparison compare, bool mayAllocate = true);

    // 0 for null (nothing done), 5 when absent; else the first occurrence is unlinked (and
    // released when the list retains).
    uint32_t Remove(pObject* object);
    uint32_t RemoveAt(uint32_t index); // 5 when there is no object at the index
    uint32_t RemoveFirst();
    uint32_t RemoveLast();
    void RemoveAll();
    // Visits by index from 0; a true answer removes the object and the same index is visited
    // again. The visitor may change the list. Returns the number removed.
    uint32_t ForEach(tVisitor visitor, void* context);
    // Removes every object for which the predicate answers true, keeping the others' order;
    // returns the number removed.
    uint32_t RemoveIf(tVisitor predicate, void* context) { return ForEach(predicate, context); }
    // Nodes (used plus spare) towards n, never below the count: 0, or 2 when new nodes could not
    // all be made.
    uint32_t Reserve(uint32_t nodes);

protected:
    cObjectList() = default;

private:
    struct tNode;

    tNode* NodeAt(uint32_t index);
    tNode* TakeNode(bool mayAllocate, uint32_t* result);
    void LinkBefore(tNode* node, tNode* before);
    uint32_t Place(pObject* object, tNode* before, bool mayAllocate, bool beforeCursor);
    void Unlink(tNode* node, uint32_t index);
    void Recycle(tNode* node);

    tNode* mFirst = nullptr;
    tNode* mLast = nullptr;
    uint32_t mCount = 0;
    tNode* mSpare = nullptr; // singly linked through next
    uint32_t mSpareCount = 0;
    tNode* mCursor = nullptr;
    uint32_t mCursorIndex = 0;
    bool mRetains = false;
};

} // namespace llk
