/*
 * Tests a self-balancing search tree that links nodes owned by the caller. A recursive checker
 * walks the tree from its root and verifies parent links, key order and node count, and the height
 * it returns shows whether rebuilding took place. The tests cover ascending insertion under
 * several balance factors, a factor that turns rebuilding on insertion off, and a long random mix
 * of insertions and removals.
 */
#include "../Source/SearchTree.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// The links are part of the node, so nodes must stay at their address while they are in a tree.
// The tests size their vectors once and never grow them.
struct tNode
{
    tNode* parent;
    tNode* left;
    tNode* right;
    tNode* link;
    int key;
};

// Compares instead of subtracting, since a difference of two ints can overflow.
int Order(const tNode* a, const tNode* b)
{
    return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
}

// Checks links and order; returns the height (edges on the longest path) and counts nodes.
int Check(const tNode* node, const tNode* parent, int low, int high, uint32_t* count)
{
    // An empty subtree counts as -1, so a leaf gets 1 + max(-1, -1) = 0 edges.
    if (!node)
        return -1;
    EXPECT_EQ(node->parent, parent);
    EXPECT_GE(node->key, low);
    EXPECT_LE(node->key, high);
    ++*count;
    // The node's key becomes the upper bound on the left and the lower bound on the right, so a
    // key misplaced deep in a subtree is found too.
    const int left = Check(node->left, node, low, node->key, count);
    const int right = Check(node->right, node, node->key, high, count);
    return 1 + std::max(left, right);
}

} // namespace

TEST(SearchTreeTest, BalancedFactorsKeepTheTreeShallow)
{
    const int n = 5000;
    for (float alpha : {0.5f, 0.6f, 0.75f, 0.9f}) {
        std::vector<tNode> nodes(n);
        llk::tSearchTree<tNode> tree;
        tree.SetBalanceFactor(alpha);
        for (int i = 0; i < n; ++i) {
            nodes[i].key = i; // ascending: the worst order for a plain tree
            tree.Insert(&nodes[i], Order);
        }
        uint32_t count = 0;
        const int height = Check(tree.Root(), nullptr, -1, n, &count);
        EXPECT_EQ(count, static_cast<uint32_t>(n));
        // The depth bound is the logarithm of n to the base 1/alpha. For n = 5000, alpha 0.5 gives
        // 12.3, rounded up to 13, and alpha 0.9 gives 80.8, rounded up to 81; the check allows one
        // level more.
        const double limit = std::ceil(std::log(double(n)) / std::log(1.0 / std::max(0.5f, alpha)));
        EXPECT_LE(height, limit + 1) << alpha;
        for (int i = 0; i < n; i += 7) {
            tNode* found =
                tree.Find([i](const tNode* node) { return i < node->key ? -1 : (i > node->key ? 1 : 0); });
            ASSERT_EQ(found, &nodes[i]);
        }
    }
}

TEST(SearchTreeTest, FactorZeroNeverRebuildsOnInsertion)
{
    std::vector<tNode> nodes(100);
    llk::tSearchTree<tNode> tree;
    tree.SetBalanceFactor(0.0f);
    for (int i = 0; i < 100; ++i) {
        nodes[i].key = i;
        tree.Insert(&nodes[i], Order);
    }
    uint32_t count = 0;
    // Each ascending key hangs to the right of the last, so 100 nodes form a chain of 99 edges.
    EXPECT_EQ(Check(tree.Root(), nullptr, -1, 100, &count), 99);
    EXPECT_EQ(tree.Root(), &nodes[0]);
    // Removing down to half the largest size rebuilds the whole tree.
    for (int i = 0; i < 50; ++i)
        tree.Remove(&nodes[i * 2]);
    count = 0;
    // 50 nodes need a height of at least 5, since height 4 holds only 31; 6 allows one level of
    // slack.
    EXPECT_LE(Check(tree.Root(), nullptr, -1, 100, &count), 6);
    EXPECT_EQ(count, 50u);
    // The rebuild also resets the largest size, from 100 to the 50 nodes left.
    EXPECT_EQ(tree.LargestSize(), 50u);
}

TEST(SearchTreeTest, RandomInsertAndRemoveKeepLinksAndOrder)
{
    // A fixed seed makes a failing sequence repeatable.
    std::mt19937 random(5);
    std::vector<tNode> nodes(2000);
    // Mirrors which nodes are in the tree, as a node must not be inserted twice or removed while
    // absent.
    std::vector<bool> in(nodes.size(), false);
    llk::tSearchTree<tNode> tree;
    tree.SetBalanceFactor(0.7f);
    uint32_t size = 0;
    for (int step = 0; step < 20000; ++step) {
        const size_t i = random() % nodes.size();
        if (in[i]) {
            tree.Remove(&nodes[i]);
            --size;
        } else {
            // The key must be set before Insert, because Order reads it. Using the index keeps
            // keys unique.
            nodes[i].key = static_cast<int>(i);
            tree.Insert(&nodes[i], Order);
            ++size;
        }
        in[i] = !in[i];
        if (step % 1000 == 0) {
            uint32_t count = 0;
            Check(tree.Root(), nullptr, -1, 1 << 30, &count);
            ASSERT_EQ(count, size);
        }
    }
    EXPECT_EQ(tree.Size(), size);
}
