/*
 * Keeps each record in a binary search tree for lookup by key and in a linked list for walking by
 * age. A node is either in both or in the pool, which reuses the list links. Create hangs a new
 * leaf and may rebuild a subtree around it; RemoveByKey hangs the removed node's subtrees back and
 * rebuilds the whole tree after enough removals. Rebuilding changes tree links only, so record
 * pointers and the insertion order survive it.
 */
#include "RecordMap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace llk::gige {

struct cRecordMap::Node
{
    uint64_t key = 0;
    // A block of recordLength_ bytes that stays with its node through the pool, so reuse needs no
    // allocation.
    void* record = nullptr;
    Node* parent = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
};

namespace {

float ClampBalance(float f)
{
    // NaN fails every comparison and would pass both range checks, so it is tested by name.
    if (std::isnan(f) || f >= 1.0f)
        return 1.0f;
    if (f < 0.0f)
        return 0.0f;
    return f;
}

} // namespace

cRecordMap::cRecordMap(uint64_t recordLength, uint32_t poolSize, float balanceFactor)
    : balance_(ClampBalance(balanceFactor)), recordLength_(recordLength), poolSize_(poolSize)
{
}

std::unique_ptr<cRecordMap> cRecordMap::New(uint64_t recordLength, uint32_t poolSize, float balanceFactor)
{
    std::unique_ptr<cRecordMap> map(new (std::nothrow) cRecordMap(recordLength, poolSize, balanceFactor));
    if (!map)
        return nullptr;
    for (uint32_t i = 0; i < poolSize; ++i) {
        Node* n = map->NewNode();
        // Returning destroys the map, whose destructor frees the nodes pooled so far.
        if (!n)
            return nullptr;
        Append(n, map->poolFirst_, map->poolLast_, map->poolCount_);
    }
    return map;
}

cRecordMap::~cRecordMap()
{
    for (Node* n = poolFirst_; n;) {
        Node* next = n->next;
        FreeNode(n);
        n = next;
    }
    // Every node of the tree is also in this list, so the tree itself needs no walk.
    for (Node* n = first_; n;) {
        Node* next = n->next;
        FreeNode(n);
        n = next;
    }
}

cRecordMap::Node* cRecordMap::NewNode()
{
    Node* n = new (std::nothrow) Node;
    if (!n)
        return nullptr;
    // calloc may answer null for zero bytes, which would look like exhausted memory; hence at
    // least one byte.
    n->record = std::calloc(1, recordLength_ ? recordLength_ : 1);
    if (!n->record) {
        delete n;
        return nullptr;
    }
    return n;
}

void cRecordMap::Append(Node* node, Node*& first, Node*& last, uint32_t& count)
{
    node->next = nullptr;
    node->prev = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

void cRecordMap::FreeNode(Node* node)
{
    std::free(node->record);
    delete node;
}

cRecordMap::Node* cRecordMap::Find(uint64_t key) const
{
    Node* n = root_;
    while (n && n->key != key)
        n = key < n->key ? n->left : n->right;
    return n;
}

bool cRecordMap::Contains(uint64_t key) const
{
    return Find(key) != nullptr;
}

void* cRecordMap::FindByKey(uint64_t key, bool create)
{
    Node* n = Find(key);
    if (!n && create)
        n = Create(key);
    return n ? n->record : nullptr;
}

int cRecordMap::DepthLimit() const
{
    // -1 means no limit. A zero factor could not be inverted below.
    if (treeCount_ <= 1 || balance_ == 0.0f)
        return -1;
    const float inverse = 1.0f / balance_;
    // The logarithm of the count to base 1/balance_, rounded up: 10 keys at 0.8 give 1 / 0.0969 =
    // 10.3, so 11.
    return static_cast<int>(std::ceil(std::log10(double(treeCount_)) / std::log10(double(inverse))));
}

cRecordMap::Node* cRecordMap::Create(uint64_t key)
{
    Node* n = poolFirst_;
    if (n) {
        poolFirst_ = n->next;
        if (poolFirst_)
            poolFirst_->prev = nullptr;
        else
            poolLast_ = nullptr;
        --poolCount_;
        // A reused node must not show its previous key's content.
        std::memset(n->record, 0, recordLength_);
    } else {
        n = NewNode();
        if (!n)
            return nullptr;
    }
    n->key = key;
    n->parent = n->left = n->right = nullptr;
    Append(n, first_, last_, listCount_);

    int depth = 0;
    if (!root_) {
        root_ = n;
    } else {
        Node* p = root_;
        for (;;) {
            ++depth;
            // Equal keys would go right, but FindByKey calls Create only after a failed lookup, so
            // keys stay unique.
            Node*& child = key < p->key ? p->left : p->right;
            if (!child) {
                child = n;
                n->parent = p;
                break;
            }
            p = child;
        }
    }
    ++treeCount_;
    if (peakCount_ < treeCount_)
        peakCount_ = treeCount_;

    // Taken after the count has grown, so the limit already includes the new key.
    const int limit = DepthLimit();
    if (limit >= 0 && depth > limit) {
        Node* top = n->parent;
        int d = depth - 1;
        while (d > limit && top->parent) {
            top = top->parent;
            --d;
        }
        Rebuild(top);
    }
    return n;
}

// Descends by the subtree's top key alone. This keeps the order only because no key already in the
// tree lies between the subtree's keys, as is the case for the children of a node just taken out.
// from must not be null.
void cRecordMap::InsertSubtree(Node* from, Node* subtree)
{
    if (!subtree)
        return;
    Node* p = from;
    for (;;) {
        Node*& child = subtree->key < p->key ? p->left : p->right;
        if (!child) {
            child = subtree;
            subtree->parent = p;
            return;
        }
        p = child;
    }
}

int cRecordMap::RemoveByKey(uint64_t key)
{
    Node* n = Find(key);
    if (!n)
        return 0;
    Node* parent = n->parent;
    Node* left = n->left;
    Node* right = n->right;
    // Cleared because a child may become the root, and Rebuild takes a node with a parent for part
    // of a larger tree.
    if (left)
        left->parent = nullptr;
    if (right)
        right->parent = nullptr;
    if (parent) {
        (parent->left == n ? parent->left : parent->right) = nullptr;
        // Removing 20 with children 10 and 30 below 50 makes 30 the left child of 50, then hangs
        // 10 at the left end of 30's subtree.
        InsertSubtree(parent, right);
        InsertSubtree(parent, left);
    } else if (right) {
        root_ = right;
        InsertSubtree(right, left);
    } else {
        root_ = left;
    }
    n->parent = n->left = n->right = nullptr;

    --treeCount_;
    // Hanging one subtree below the other can deepen the tree, so it is rebuilt once half the peak
    // is gone: after a peak of 8, the removal that leaves 4 does it and 4 becomes the new peak.
    if (treeCount_ <= (peakCount_ >> 1)) {
        Rebuild(root_);
        peakCount_ = treeCount_;
    }

    (n->prev ? n->prev->next : first_) = n->next;
    (n->next ? n->next->prev : last_) = n->prev;
    --listCount_;
    // The cursor may be the node leaving the list, and later entries move down by one index.
    // Appending shifts nothing, so Create leaves the cursor alone.
    cursor_ = nullptr;
    cursorIndex_ = 0;

    if (poolSize_ != 0 && poolCount_ >= poolSize_)
        FreeNode(n);
    else
        Append(n, poolFirst_, poolLast_, poolCount_);
    return 1;
}

void cRecordMap::Rebuild(Node* top)
{
    if (!top)
        return;
    // Remembered before any link changes, since the new top takes the old one's place under this
    // parent.
    Node* above = top->parent;
    const bool wasLeft = above && above->left == top;

    // In-order walk gives the nodes sorted without recursion on deep trees.
    std::vector<Node*> sorted;
    sorted.reserve(treeCount_);
    std::vector<Node*> stack;
    for (Node* cur = top; cur || !stack.empty();) {
        while (cur) {
            stack.push_back(cur);
            cur = cur->left;
        }
        cur = stack.back();
        stack.pop_back();
        sorted.push_back(cur);
        cur = cur->right;
    }

    struct Range
    {
        size_t lo, hi; // [lo, hi)
        Node* parent;
        bool left;
    };
    Node* newTop = nullptr;
    // The middle of each range becomes the top of its part, which halves the ranges: of seven
    // nodes, index 3 goes on top with 1 and 5 below it.
    std::vector<Range> work{{0, sorted.size(), above, wasLeft}};
    while (!work.empty()) {
        Range r = work.back();
        work.pop_back();
        if (r.lo >= r.hi)
            continue;
        const size_t mid = r.lo + ((r.hi - r.lo) >> 1);
        Node* m = sorted[mid];
        // An empty range writes nothing, so stale child links must go here.
        m->left = m->right = nullptr;
        m->parent = r.parent;
        // The first range covers all the nodes; its middle is attached to the rest of the tree
        // after the loop.
        if (!newTop) {
            newTop = m;
        } else {
            (r.left ? r.parent->left : r.parent->right) = m;
        }
        work.push_back({r.lo, mid, m, true});
        work.push_back({mid + 1, r.hi, m, false});
    }
    if (!above)
        root_ = newTop;
    else
        (wasLeft ? above->left : above->right) = newTop;
}

void* cRecordMap::RecordAt(uint32_t index, uint64_t* key)
{
    const uint32_t n = listCount_;
    if (index >= n)
        return nullptr;
    Node* node;
    if (index == 0) {
        node = first_;
    } else if (index == n - 1) {
        node = last_;
    } else if (cursor_ && index == cursorIndex_) {
        node = cursor_;
    } else if (cursor_ && index > cursorIndex_) {
        // Walks from the nearer end: with 100 entries, the cursor at 10 and index 80, the tail is
        // 19 steps away and the cursor 70.
        if (index - cursorIndex_ <= (n - 1) - index) {
            node = cursor_;
            for (uint32_t i = cursorIndex_; i < index; ++i)
                node = node->next;
        } else {
            node = last_;
            for (uint32_t i = n - 1; i > index; --i)
                node = node->prev;
        }
    } else {
        // Without a cursor, or for an index before it, the walk starts at the oldest entry.
        node = first_;
        for (uint32_t i = 0; i < index; ++i)
            node = node->next;
    }
    cursor_ = node;
    cursorIndex_ = index;
    if (key)
        *key = node->key;
    return node->record;
}

int cRecordMap::Height() const
{
    int height = -1;
    // Each entry carries its node's depth, so a deep tree needs no recursion.
    std::vector<std::pair<Node*, int>> stack;
    if (root_)
        stack.push_back({root_, 0});
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        if (d > height)
            height = d;
        if (n->left)
            stack.push_back({n->left, d + 1});
        if (n->right)
            stack.push_back({n->right, d + 1});
    }
    return height;
}

} // namespace llk::gige
