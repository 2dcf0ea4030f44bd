// Ordered map from 64-bit key to a fixed-size record, with a pool of
// preallocated nodes and an insertion-order list for walking all entries.
// The search tree is kept within a logarithmic depth limit by rebuilding the
// subtree that grew too deep.
//
// Not thread-safe: the owner serialises every call (the producer holds its
// global lock). A record pointer stays valid until its key is removed. Every
// record handed out for a new key starts zero-filled, a reused one too.
#pragma once

#include <cstdint>
#include <memory>

namespace llk::gige {

class cRecordMap
{
public:
    // Null when the map or any preallocated node cannot be allocated. The pool
    // keeps at most poolSize freed nodes (0: every freed node).
    static std::unique_ptr<cRecordMap> New(uint64_t recordLength, uint32_t poolSize, float balanceFactor);
    ~cRecordMap();
    cRecordMap(const cRecordMap&) = delete;
    cRecordMap& operator=(const cRecordMap&) = delete;

    // The key's record; an absent key gives null, or with create a new record
    // (null when no memory is left).
    void* FindByKey(uint64_t key, bool create);
    bool Contains(uint64_t key) const;
    // 1 removed, 0 absent.
    int RemoveByKey(uint64_t key);
    // Record of the entry at index in insertion order (oldest first), its key
    // through key when given; null at or past Count(). Rising indices cost one
    // step each.
    void* RecordAt(uint32_t index, uint64_t* key);
    uint32_t Count() const { return listCount_; }

    uint32_t PoolCount() const { return poolCount_; }
    // Depth of the deepest node (root 0, empty -1); for checks of the limit.
    int Height() const;
    // Depth limit for the current number of keys.
    int DepthLimit() const;

private:
    struct Node;
    cRecordMap(uint64_t recordLength, uint32_t poolSize, float balanceFactor);
    Node* NewNode();
    Node* Create(uint64_t key);
    Node* Find(uint64_t key) const;
    void InsertSubtree(Node* from, Node* subtree);
    void Rebuild(Node* subtreeRoot);
    void FreeNode(Node* node);
    // Appends to the insertion list or the pool.
    static void Append(Node* node, Node*& first, Node*& last, uint32_t& count);

    Node* root_ = nullptr;
    uint32_t treeCount_ = 0;
    uint32_t peakCount_ = 0;
    float balance_;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    uint32_t listCount_ = 0;
    Node* poolFirst_ = nullptr;
    Node* poolLast_ = nullptr;
    uint32_t poolCount_ = 0;
    Node* cursor_ = nullptr;
    uint32_t cursorIndex_ = 0;
    uint64_t recordLength_;
    uint32_t poolSize_;
};

} // namespace llk::gige
