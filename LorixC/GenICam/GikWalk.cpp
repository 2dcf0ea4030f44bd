#include "GikWalk.h"

#include "GikNode.h"

namespace gik {

bool cWalkAnswers::Find(const pNode* node, uint64_t* answer) const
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

void cWalkAnswers::Keep(const pNode* node, uint64_t answer)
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

cWalkAnswers*& CurrentWalk(eQuestion question)
{
    static thread_local cWalkAnswers* walks[static_cast<size_t>(eQuestion::kCount)] = {};
    return walks[static_cast<size_t>(question)];
}

bool AskNoCache(pNode* node)
{
    return Ask(eQuestion::kNoCache, node, true, [node] { return node->IsNoCache(); }) != 0;
}

bool AskImplemented(pNode* node, cRuntime* runtime)
{
    return Ask(eQuestion::kImplemented, node, false, [node, runtime] { return node->IsImplemented(runtime); }) != 0;
}

bool AskInvalidator(pNode* node)
{
    return Ask(eQuestion::kInvalidator, node, false, [node] { return node->HasInvalidator(); }) != 0;
}

uint64_t AskPollingTime(pNode* node)
{
    return Ask(eQuestion::kPollingTime, node, 0, [node] { return node->GetPollingTime(); });
}

} // namespace gik
