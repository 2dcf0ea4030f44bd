// The search tree shared by the object map and the dictionary: an intrusive binary search tree
// with parent links, rebuilt in parts when an insertion lands too deep (scapegoat rule with
// balance factor alpha) and rebuilt whole when removals halve it.
//
// Node needs the members parent, left, right and link (link is used only while rebuilding).
// Orders are given by callables: order(a, b) < 0 puts a left of b; probe(node) answers the
// searched key's order against the node (< 0 left, > 0 right, 0 found).
#pragma once

#include <cmath>
#include <cstdint>

namespace llk {

template <class Node> class tSearchTree
{
public:
    // alpha 0 or 1 (or outside (0, 1)) switches rebalancing on insertion off. A factor below
    // 0.5 asks for a depth no tree can have; it is taken as 0.5.
    void SetBalanceFactor(float alpha)
    {
        mBalancing = alpha > 0.0f && alpha < 1.0f;
        mAlpha = alpha < 0.5f ? 0.5 : static_cast<double>(alpha);
        mInverseLog = mBalancing ? 1.0 / std::log(1.0 / mAlpha) : 0.0;
    }

    Node* Root() const { return mRoot; }
    uint32_t Size() const { return mSize; }
    uint32_t LargestSize() const { return mLargest; }

    template <class Probe> Node* Find(const Probe& probe) const
    {
        Node* node = mRoot;
        while (node) {
            const int order = probe(node);
            if (order == 0)
                return node;
            node = order < 0 ? node->left : node->right;
        }
        return nullptr;
    }

    template <class Order> void Insert(Node* node, const Order& order)
    {
        node->left = node->right = nullptr;
        node->parent = nullptr;
        uint32_t depth = 0;
        if (!mRoot) {
            mRoot = node;
        } else {
            Node* at = mRoot;
            for (;;) {
                ++depth;
                Node*& next = order(node, at) < 0 ? at->left : at->right;
                if (!next) {
                    next = node;
                    node->parent = at;
                    break;
                }
                at = next;
            }
        }
        ++mSize;
        if (mSize > mLargest)
            mLargest = mSize;
        if (!mBalancing || mSize <= 1 || depth <= DepthLimit())
            return;
        // Climb to the first ancestor whose heavier side holds more than alpha of its subtree.
        Node* child = node;
        uint32_t childSize = 1;
        Node* top = node->parent;
        while (top) {
            Node* sibling = top->left == child ? top->right : top->left;
            const uint32_t topSize = childSize + 1 + CountNodes(sibling);
            if (static_cast<double>(childSize) > mAlpha * topSize)
                break;
            child = top;
            childSize = topSize;
            top = top->parent;
        }
        Rebuild(top ? top : mRoot);
    }

    void Remove(Node* node)
    {
        if (!node->left) {
            Transplant(node, node->right);
        } else if (!node->right) {
            Transplant(node, node->left);
        } else {
            Node* next = node->right;
            while (next->left)
                next = next->left;
            if (next->parent != node) {
                Transplant(next, next->right);
                next->right = node->right;
                next->right->parent = next;
            }
            Transplant(node, next);
            next->left = node->left;
            next->left->parent = next;
        }
        node->parent = node->left = node->right = nullptr;
        --mSize;
        if (mSize <= mLargest / 2)
            RebuildAll();
    }

    void RebuildAll()
    {
        if (mRoot)
            Rebuild(mRoot);
        mLargest = mSize;
    }

    // Forgets every node (the caller recycles them); the largest size is kept.
    void Clear()
    {
        mRoot = nullptr;
        mSize = 0;
    }

    void Swap(tSearchTree& other)
    {
        tSearchTree kept = *this;
        *this = other;
        other = kept;
    }

private:
    uint32_t DepthLimit() const
    {
        return static_cast<uint32_t>(std::ceil(std::log(static_cast<double>(mSize)) * mInverseLog));
    }

    void Transplant(Node* out, Node* in)
    {
        if (!out->parent)
            mRoot = in;
        else if (out->parent->left == out)
            out->parent->left = in;
        else
            out->parent->right = in;
        if (in)
            in->parent = out->parent;
    }

    static Node* Next(Node* node, const Node* top)
    {
        if (node->right) {
            node = node->right;
            while (node->left)
                node = node->left;
            return node;
        }
        while (node != top) {
            Node* parent = node->parent;
            if (parent->left == node)
                return parent;
            node = parent;
        }
        return nullptr;
    }

    static uint32_t CountNodes(Node* top)
    {
        if (!top)
            return 0;
        Node* node = top;
        while (node->left)
            node = node->left;
        uint32_t count = 0;
        for (; node; node = Next(node, top))
            ++count;
        return count;
    }

    // Builds a balanced tree of `count` nodes from the ordered chain at `head`; the node at
    // position count / 2 becomes the top.
    static Node* Build(Node*& head, uint32_t count)
    {
        if (count == 0)
            return nullptr;
        const uint32_t leftCount = count / 2;
        Node* left = Build(head, leftCount);
        Node* top = head;
        head = head->link;
        top->left = left;
        if (left)
            left->parent = top;
        Node* right = Build(head, count - leftCount - 1);
        top->right = right;
        if (right)
            right->parent = top;
        return top;
    }

    void Rebuild(Node* top)
    {
        Node* parent = top->parent;
        Node** slot = !parent ? &mRoot : (parent->left == top ? &parent->left : &parent->right);
        // Chain the subtree's nodes in order through their link.
        Node* node = top;
        while (node->left)
            node = node->left;
        Node* head = node;
        uint32_t count = 0;
        while (node) {
            Node* next = Next(node, top);
            node->link = next;
            node = next;
            ++count;
        }
        Node* built = Build(head, count);
        built->parent = parent;
        *slot = built;
    }

    Node* mRoot = nullptr;
    uint32_t mSize = 0;
    uint32_t mLargest = 0;
    bool mBalancing = false;
    double mAlpha = 0.5;
    double mInverseLog = 0.0;
};

} // namespace llk
