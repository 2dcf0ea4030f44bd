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

namespace gik {

class cRuntime;
class pNode;

enum class eQuestion : uint32_t { kNoCache, kImplemented, kInvalidator, kPollingTime, kCount };

// The answers of one walk.
class cWalkAnswers
{
public:
    bool Find(const pNode* node, uint64_t* answer) const;
    void Keep(const pNode* node, uint64_t answer);

private:
    // Most walks meet a handful of nodes: those are kept without allocating.
    static constexpr size_t kInline = 16;
    std::array<const pNode*, kInline> mNodes;
    std::array<uint64_t, kInline> mAnswers;
    size_t mCount = 0;
    std::unordered_map<const pNode*, uint64_t> mMore;
};

// The walk of that question under way on this thread (its outermost Ask owns it), or null.
cWalkAnswers*& CurrentWalk(eQuestion question);

// `answer()` for the node, asked once per walk.
template <typename Answer> uint64_t Ask(eQuestion question, const pNode* node, uint64_t fallback, Answer answer)
{
    cWalkAnswers*& current = CurrentWalk(question);
    std::optional<cWalkAnswers> own;
    if (current == nullptr)
        current = &own.emplace();
    struct tEnd
    {
        cWalkAnswers*& current;
        const std::optional<cWalkAnswers>& own;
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

} // namespace gik
