#include "GikWalk.h"

#include "GikNode.h"
#include "GikValue.h"

namespace gik {

cWalkAnswers<uint64_t>*& CurrentWalk(eQuestion question)
{
    static thread_local cWalkAnswers<uint64_t>* walks[static_cast<size_t>(eQuestion::kCount)] = {};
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

namespace {

cReadWalk*& Reading()
{
    static thread_local cReadWalk* current = nullptr;
    return current;
}

} // namespace

cReadWalk::cReadWalk() : mOuter(Reading())
{
    Reading() = this;
}

cReadWalk::~cReadWalk()
{
    Reading() = mOuter;
    for (size_t i = 0; i < mHeldCount; ++i)
        mHeld[i]->Release();
    for (cValue* value : mHeldMore)
        value->Release();
}

cReadWalk* cReadWalk::Current()
{
    return Reading();
}

void cReadWalk::Forget()
{
    if (cReadWalk* walk = Reading())
        walk->mReads.Clear();
}

bool cReadWalk::Find(const pNode* node, uint32_t* result, cValue** value) const
{
    tRead read{};
    if (!mReads.Find(node, &read))
        return false;
    *result = read.result;
    *value = read.value;
    return true;
}

void cReadWalk::Keep(const pNode* node, uint32_t result, cValue* value)
{
    if (value != nullptr) {
        if (mHeldCount < kHeldInline)
            mHeld[mHeldCount++] = value;
        else
            mHeldMore.push_back(value);
        value->Retain();
    }
    mReads.Keep(node, tRead{result, value});
}

namespace {

// Only the outermost read carries the walk on its frame. Its own answer is not kept: the walk ends
// with it.
[[gnu::noinline]] uint32_t ReadInNewWalk(pNode* node, cRuntime* runtime, cValue** value, pNode* requester)
{
    cReadWalk walk;
    walk.Keep(node, kNoResult, nullptr);
    return node->GetValue(runtime, value, requester);
}

} // namespace

uint32_t ReadOnce(pNode* node, cRuntime* runtime, cValue** value, pNode* requester)
{
    cReadWalk* walk = cReadWalk::Current();
    if (walk == nullptr)
        return ReadInNewWalk(node, runtime, value, requester);
    uint32_t result = kOK;
    if (walk->Find(node, &result, value))
        return result;
    walk->Keep(node, kNoResult, nullptr);
    result = node->GetValue(runtime, value, requester);
    walk->Keep(node, result, *value);
    return result;
}

} // namespace gik
