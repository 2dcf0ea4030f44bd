// Questions a node answers by asking the nodes it links to in turn: whether any input is
// uncached, whether all are implemented, whether any has an invalidator, the smallest polling
// time. Nodes may share the nodes they link to (a graph without loops but with far more paths
// than nodes), so within one walk each node is asked each question once: its answer is kept
// until the outermost question of that kind on the thread returns. A node asked again while its
// own answer is still being worked out (a loop) gets the fallback, the answer the depth guard
// gives.
//
// Reentrant: each thread walks with answers of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace gik {

class cRuntime;
class cValue;
class pNode;

enum class eQuestion : uint32_t { kNoCache, kImplemented, kInvalidator, kPollingTime, kCount };

// The answers of one walk, by node.
template <typename Answer> class cWalkAnswers
{
public:
    bool Find(const pNode* node, Answer* answer) const
    {
        for (size_t i = 0; i < mCount; ++i) {
            if (mNodes[i] == node) {
                *answer = mAnswers[i];
                return true;
            }
        }
        const auto found = mMore.find(node);
        if (found == mMore.end())
            return false;
        *answer = found->second;
        return true;
    }
    void Keep(const pNode* node, Answer answer)
    {
        for (size_t i = 0; i < mCount; ++i) {
            if (mNodes[i] == node) {
                mAnswers[i] = answer;
                return;
            }
        }
        if (mCount < kInline) {
            mNodes[mCount] = node;
            mAnswers[mCount++] = answer;
            return;
        }
        mMore[node] = answer;
    }
    void Clear()
    {
        mCount = 0;
        mMore.clear();
    }

private:
    // Most walks meet a handful of nodes: those are kept without allocating.
    static constexpr size_t kInline = 16;
    std::array<const pNode*, kInline> mNodes;
    std::array<Answer, kInline> mAnswers;
    size_t mCount = 0;
    std::unordered_map<const pNode*, Answer> mMore;
};

// The walk of that question under way on this thread (its outermost Ask owns it), or null.
cWalkAnswers<uint64_t>*& CurrentWalk(eQuestion question);

// `answer()` for the node, asked once per walk.
template <typename Answer> uint64_t Ask(eQuestion question, const pNode* node, uint64_t fallback, Answer answer)
{
    cWalkAnswers<uint64_t>*& current = CurrentWalk(question);
    std::optional<cWalkAnswers<uint64_t>> own;
    if (current == nullptr)
        current = &own.emplace();
    struct tEnd
    {
        cWalkAnswers<uint64_t>*& current;
        const std::optional<cWalkAnswers<uint64_t>>& own;
        ~tEnd()
        {
            if (own.has_value())
                current = nullptr;
        }
    } end{current, own};
    uint64_t kept = 0;
    if (current->Find(node, &kept))
        return kept;
    current->Keep(node, fallback);
    const uint64_t value = answer();
    current->Keep(node, value);
    return value;
}

bool AskNoCache(pNode* node);
bool AskImplemented(pNode* node, cRuntime* runtime);
bool AskInvalidator(pNode* node);
uint64_t AskPollingTime(pNode* node);

// Reads through links (pNode::ReadLink) walk the same way: values are worked out from the values
// of other nodes, and conditions (implemented, available, locked) read nodes whose own conditions
// read further ones. Within one operation on the nodes (cReadScope: from the outermost value,
// range or condition operation on the thread until it returns) each node is worked out once: its
// result is kept, and its value held, until then, so a node reads the same all through one
// operation, whichever path reaches it, and afresh in the next. A register that is not cached is
// read from its device at every use, as each use of a cached one finds its cache: each further
// use within the operation reads its bytes again, at the address and with the access its first
// read found (pNode::ReadAgain), which reads no other node. A node read again while its own read
// is under way (a loop) gives 7. A write forgets what the operation has kept.
class cReadWalk
{
public:
    cReadWalk() = default;
    ~cReadWalk();
    cReadWalk(const cReadWalk&) = delete;
    cReadWalk& operator=(const cReadWalk&) = delete;

    bool Find(const pNode* node, uint32_t* result, cValue** value) const;
    void Keep(const pNode* node, uint32_t result, cValue* value);

    // The walk of the operation under way on this thread, made on first use; null outside an
    // operation.
    static cReadWalk* Current();
    // What the operation under way on this thread has kept is forgotten (a node was written).
    static void Forget();

private:
    struct tRead
    {
        uint32_t result;
        cValue* value;
    };

    cWalkAnswers<tRead> mReads;
    // Retained. Most reads hold a handful: those are kept without allocating.
    static constexpr size_t kHeldInline = 16;
    std::array<cValue*, kHeldInline> mHeld;
    size_t mHeldCount = 0;
    std::vector<cValue*> mHeldMore;
};

// One operation on the nodes of this thread. Operations nest (a value read reads its inputs); the
// outermost one ends the walk of its reads. Every guarded operation (cDepthGuard) is one.
class cReadScope
{
public:
    cReadScope();
    ~cReadScope();
    cReadScope(const cReadScope&) = delete;
    cReadScope& operator=(const cReadScope&) = delete;
};

// The node's value (GetValue), worked out once per operation (a register read afresh reads its
// bytes again at every use).
uint32_t ReadOnce(pNode* node, cRuntime* runtime, cValue** value, pNode* requester);

} // namespace gik
