/*
 * Keeps per-thread state so that nodes reached over many paths are worked out once per walk. The
 * Ask functions each pair a question with its fallback and a call on the node, while ReadOnce does
 * the same for values through a cReadWalk. Nested cReadScope objects count the depth of an
 * operation, and the walk lives from its first use until the outermost scope closes.
 */
#include "GikWalk.h"

#include "GikNode.h"
#include "GikValue.h"

#include <new>

namespace gik {

cWalkAnswers<uint64_t>*& CurrentWalk(eQuestion question)
{
    // One slot per question keeps the answers of different questions apart. The slot is returned
    // by reference because Ask installs its walk there and clears it again.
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

// The operations under way on this thread and the walk of their reads, kept in the thread's own
// storage: an operation allocates nothing for it.
struct tReading
{
    uint32_t depth = 0;
    cReadWalk* walk = nullptr;
    alignas(cReadWalk) unsigned char storage[sizeof(cReadWalk)] = {};
};

tReading& Reading()
{
    static thread_local tReading reading;
    return reading;
}

} // namespace

cReadWalk::~cReadWalk()
{
    for (size_t i = 0; i < mHeldCount; ++i)
        mHeld[i]->Release();
    for (cValue* value : mHeldMore)
        value->Release();
}

cReadWalk* cReadWalk::Current()
{
    tReading& reading = Reading();
    // Built only when first needed, inside an operation, so a scope that reads nothing through
    // ReadOnce costs just the counter.
    if (reading.walk == nullptr && reading.depth > 0)
        reading.walk = new (reading.storage) cReadWalk;
    return reading.walk;
}

void cReadWalk::Forget()
{
    // Only the results go. The held values stay retained until the walk ends, since callers
    // further up may still use pointers they were given.
    if (cReadWalk* walk = Reading().walk)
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
        // The first 16 values fill the array and the 17th starts the vector.
        if (mHeldCount < kHeldInline)
            mHeld[mHeldCount++] = value;
        else
            mHeldMore.push_back(value);
        value->Retain();
    }
    mReads.Keep(node, tRead{result, value});
}

cReadScope::cReadScope()
{
    ++Reading().depth;
}

cReadScope::~cReadScope()
{
    tReading& reading = Reading();
    if (--reading.depth != 0 || reading.walk == nullptr)
        return;
    // The values it holds are let go when the walk ends.
    cReadWalk* walk = reading.walk;
    // Cleared before the destructor runs, so Current cannot hand out a walk that is being
    // destroyed.
    reading.walk = nullptr;
    walk->~cReadWalk();
}

uint32_t ReadOnce(pNode* node, cRuntime* runtime, cValue** value, pNode* requester)
{
    // Must come before Current, which gives null at depth 0.
    cReadScope scope;
    cReadWalk* walk = cReadWalk::Current();
    uint32_t result = kOK;
    if (walk->Find(node, &result, value)) {
        if (result == kOK && node->ReadsAfresh(runtime))
            return node->ReadAgain(runtime, value);
        return result;
    }
    // Marks the node as under way: a loop back to it finds kNoResult and a null value and returns
    // instead of recursing. The second Keep overwrites this entry.
    walk->Keep(node, kNoResult, nullptr);
    result = node->GetValue(runtime, value, requester);
    walk->Keep(node, result, *value);
    return result;
}

} // namespace gik
