/*
 * Holds one node map: nodes and ports by name, the sorted features, the nodes touched by changes
 * and the first error messages. A change enters through Propagate or Invalidate, and Walk carries
 * it along the dependents, entering each node it notifies in the touched list. That list also
 * stops a walk, so later walks pass over the nodes still in it until the client empties it.
 * Interned strings and parsed formulas come from engine-wide caches and are reached under the
 * engine lock.
 */
#include "GikRuntime.h"

#include "GikEngine.h"
#include "GikExpression.h"
#include "GikFormula.h"
#include "GikLog.h"
#include "GikNode.h"
#include "GikNotification.h"
#include "GikValue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <llk/ObjectList.h>
#include <llk/ObjectMap.h>
#include <llk/String.h>
#include <llk/StringCache.h>
#include <new>
#include <random>

namespace gik {

namespace {

constexpr uint32_t kPortRoom = 8;
constexpr uint32_t kNodeRoom = 32;
constexpr uint32_t kFeatureRoom = 32;
constexpr uint32_t kTouchedRoom = 16;
constexpr uint32_t kGeneratedNameAttempts = 8;

const char* NameOf(pNode* node)
{
    const char* name = node->NameText();
    return name != nullptr ? name : "";
}

// A message, cut to what a log line holds.
struct tMessage
{
    char text[llk::kLogLineMax + 1];
};

tMessage Format(const char* format, va_list arguments)
{
    tMessage message;
    std::vsnprintf(message.text, sizeof message.text, format, arguments);
    return message;
}

int CompareNames(llk::pObject* a, llk::pObject* b)
{
    return std::strcmp(NameOf(static_cast<pNode*>(a)), NameOf(static_cast<pNode*>(b)));
}

} // namespace

uint32_t FormatText(char* buffer, size_t size, const char* format, ...)
{
    if (buffer == nullptr || size == 0)
        return kTextTooLong;
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    buffer[size - 1] = '\0';
    if (length < 0) {
        buffer[0] = '\0';
        return kTextTooLong;
    }
    // vsnprintf returns the full length wanted, without the terminator: with size 8, seven
    // characters fit, while eight give kTextTooLong and leave the first seven in the buffer.
    return static_cast<size_t>(length) < size ? kOK : kTextTooLong;
}

cRuntime* cRuntime::New(bool disableCaching)
{
    if (Engine().status != kOK)
        return nullptr;
    cRuntime* runtime = new cRuntime;
    return FinishNew(runtime, runtime != nullptr ? runtime->Setup(disableCaching) : kNoMemory);
}

uint32_t cRuntime::Setup(bool disableCaching)
{
    mCachingEnabled = !disableCaching;
    mPorts = Retained(llk::cObjectMap::New(kPortRoom, llk::eMapMode::Key, 0.5f));
    mNodes = Retained(llk::cObjectMap::New(kNodeRoom, llk::eMapMode::Key, 0.5f));
    mFeatures = Retained(llk::cObjectList::New(kFeatureRoom, true));
    mTouched = Retained(llk::cObjectList::New(kTouchedRoom, true));
    // A failure here makes FinishNew release the runtime, whose destructor then releases whichever
    // collections were made.
    if (mPorts == nullptr || mNodes == nullptr || mFeatures == nullptr || mTouched == nullptr)
        return kNoMemory;
    return kOK;
}

cRuntime::~cRuntime()
{
    ReleaseSlot(mTouched);
    ReleaseSlot(mFeatures);
    ReleaseSlot(mNodes);
    ReleaseSlot(mPorts);
}

uint32_t cRuntime::Prepare()
{
    mHasPrefix = false;
    mPrefix[0] = '\0';
    return kOK;
}

uint32_t cRuntime::Clear()
{
    // Each set is emptied together with its list. The sets hold bare pointers, and one left behind
    // could match a new node placed at the same address. Kept error messages stay; ClearReports
    // removes those.
    mTouched->RemoveAll();
    mTouchedSet.clear();
    mFeatures->RemoveAll();
    mFeatureSet.clear();
    mNodes->RemoveAll();
    mPorts->RemoveAll();
    // An empty map loads and finalizes again like a new one.
    mFinalized = false;
    return Prepare();
}

uint32_t cRuntime::AddPort(const char* name, pObject* port)
{
    if (port == nullptr)
        return kNoMemory;
    return mPorts->SetByName(name, port);
}

bool cRuntime::RemovePort(const char* name)
{
    return mPorts->RemoveByName(name, true);
}

bool cRuntime::HasPort(const char* name) const
{
    return mPorts->FindByName(name) != nullptr;
}

pObject* cRuntime::GetPort(const char* name) const
{
    return static_cast<pObject*>(mPorts->FindByName(name));
}

uint32_t cRuntime::AddNode(pNode* node, bool replace)
{
    if (node == nullptr)
        return kNoMemory;
    const char* name = NameOf(node);
    // Without replace the first node of a name wins, and kOK is returned although the new node was
    // not entered.
    if (!replace && mNodes->FindByName(name) != nullptr)
        return kOK;
    return mNodes->SetByName(name, node);
}

pNode* cRuntime::FindNode(const char* name, bool featuresOnly) const
{
    auto* node = static_cast<pNode*>(mNodes->FindByName(name != nullptr ? name : ""));
    // A feature needs both a category path and the referenced mark; a node lacking either is
    // reported as not found.
    if (node != nullptr && featuresOnly && (node->GetCategoryPath() == nullptr || !node->IsReferenced()))
        return nullptr;
    return node;
}

uint32_t cRuntime::RemoveNode(const char* name)
{
    // Once the map is finalized the call does nothing and still returns kOK.
    if (!mFinalized)
        mNodes->RemoveByName(name, true);
    return kOK;
}

void cRuntime::ExcludeCategory(const char* path)
{
    if (mFinalized || path == nullptr)
        return;
    for (uint32_t i = 0; i < mNodes->Count(); ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        llk::cString* nodePath = node->GetCategoryPath();
        // The match is exact, so the path A leaves nodes with the path A/B alone.
        if (nodePath != nullptr && std::strcmp(nodePath->Text(), path) == 0)
            node->Exclude();
    }
}

uint32_t cRuntime::SetCategoryPath(const char* name, const char* path)
{
    pNode* node = FindNode(name, false);
    // The return value counts the nodes changed, 0 or 1; it is not a result code.
    if (node == nullptr)
        return 0;
    node->SetCategoryPath(Intern(path, false));
    return 1;
}

void cRuntime::Report(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const tMessage message = Format(format, arguments);
    va_end(arguments);
    Keep(&mFirstReport, message.text);
    // The text is passed through %s because it may quote a formula, in which a percent sign would
    // otherwise be read as a format.
    LogError("%s", message.text);
}

void cRuntime::NoteCause(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const tMessage message = Format(format, arguments);
    va_end(arguments);
    Keep(&mFirstCause, message.text);
}

void cRuntime::ClearReports()
{
    mFirstReport.clear();
    mFirstCause.clear();
}

void cRuntime::Keep(std::string* slot, const char* text)
{
    // The first message is kept and later ones are passed over until ClearReports.
    if (!slot->empty())
        return;
    try {
        *slot = text;
    } catch (const std::bad_alloc&) {
        // Without memory the reason stays untold; the message is written all the same.
    }
}

void cRuntime::SortByName(std::vector<pNode*>* nodes)
{
    std::stable_sort(nodes->begin(), nodes->end(), [](pNode* a, pNode* b) { return CompareNames(a, b) < 0; });
}

uint32_t cRuntime::AddFeature(pNode* node)
{
    if (node == nullptr)
        return kNoMemory;
    bool added = false;
    try {
        // The set is filled before the list and taken back if the list fails, so the two agree.
        // The added flag protects an earlier entry: a node that was already a feature is not
        // erased by a failed second call.
        added = mFeatureSet.insert(node).second;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (mFeatures->InsertSorted(node, CompareNames, true) == kOK)
        return kOK;
    if (added)
        mFeatureSet.erase(node);
    return kNoMemory;
}

bool cRuntime::IsFeature(const pNode* node) const
{
    return mFeatureSet.count(node) != 0;
}

llk::cObjectList* cRuntime::GetTouched()
{
    for (uint32_t i = 0; i < mTouched->Count();) {
        auto* node = static_cast<pNode*>(mTouched->ObjectAt(i));
        if (IsFeature(node)) {
            ++i;
        } else {
            // The index is not advanced, since the next node moves into the freed place. Erasing
            // the node from the set as well lets a later walk reach it again.
            mTouched->RemoveAt(i);
            mTouchedSet.erase(node);
        }
    }
    return mTouched;
}

bool cRuntime::IsTouched(const pNode* node)
{
    // The client empties the list itself when done; the set follows it then.
    if (mTouched->Count() == 0)
        mTouchedSet.clear();
    return mTouchedSet.count(node) != 0;
}

uint32_t cRuntime::Touch(pNode* node)
{
    try {
        mTouchedSet.insert(node);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (mTouched->Add(node, true) == kOK)
        return kOK;
    // The callers ask IsTouched first, so the entry erased here is the one just inserted.
    mTouchedSet.erase(node);
    return kNoMemory;
}

llk::cString* cRuntime::Intern(const char* text, bool retain)
{
    // The string cache belongs to the engine and not to this runtime, hence the lock. Without
    // retain the caller gets a borrowed string.
    cEngineLock lock;
    llk::cString* string = Engine().strings->Intern(text != nullptr ? text : "");
    return retain ? Retained(string) : string;
}

uint32_t cRuntime::SetNamePrefix(const char* prefix)
{
    mHasPrefix = false;
    mPrefix[0] = '\0';
    if (prefix == nullptr)
        return kOK;
    // A prefix that does not fit is dropped whole, since a cut one would produce wrong names.
    if (FormatText(mPrefix, sizeof mPrefix, "%s", prefix) != kOK) {
        mPrefix[0] = '\0';
        return kTextTooLong;
    }
    mHasPrefix = true;
    return kOK;
}

const char* cRuntime::QualifyName(const char* text)
{
    if (!mHasPrefix)
        return text;
    // The result lives in mNameBuffer and the next call overwrites it, so it must be used or
    // copied first. With the prefix Std:: the text Gain becomes Std::Gain.
    if (FormatText(mNameBuffer, sizeof mNameBuffer, "%s%s", mPrefix, text != nullptr ? text : "") != kOK)
        return nullptr;
    return mNameBuffer;
}

pExpression* cRuntime::GetFormula(const char* text)
{
    if (text == nullptr)
        return nullptr;
    cEngineLock lock;
    tEngine& engine = Engine();
    auto* tree = static_cast<pExpression*>(engine.formulas->FindByName(text));
    if (tree != nullptr)
        return tree;
    pExpression* parsed = nullptr;
    // Parsing happens under the same lock as the lookup and the entry, so two threads asking for
    // one new text do not both parse it. A text that fails is not cached and is parsed again the
    // next time.
    if (ParseText(text, &parsed) != kOK) {
        Report("Parsing of '%s' failed", text);
        return nullptr;
    }
    if (parsed == nullptr)
        return nullptr;
    // The cache keeps the tree for the life of the library; our own reference goes.
    uint32_t result = engine.formulas->SetByName(text, parsed);
    // Release must follow SetByName: from here on the cache's reference keeps the tree alive. If
    // the entry failed, the pointer may no longer be used and null is returned.
    parsed->Release();
    return result == kOK ? parsed : nullptr;
}

uint32_t cRuntime::Propagate(int32_t kind, cValue* value, pNode* source, pNode* node)
{
    // The node itself is not notified here, just what depends on it; without dependents no
    // notification is made.
    llk::cObjectList* dependents = node != nullptr ? node->GetDependents() : nullptr;
    if (dependents == nullptr || dependents->Count() == 0)
        return kOK;
    cNotification* notification = cNotification::New(kind, value);
    if (notification == nullptr)
        return kNoMemory;
    Walk(dependents, source, node, notification);
    return kOK;
}

uint32_t cRuntime::Invalidate(int32_t kind, cValue* value, pNode* node)
{
    if (node == nullptr)
        return kOK;
    cNotification* notification = cNotification::New(kind, value);
    if (notification == nullptr)
        return kNoMemory;
    // Unlike Propagate, this tells the node itself as well, even when it is already in the touched
    // list.
    node->OnNotify(this, notification);
    if (!IsTouched(node) && Touch(node) != kOK)
        return kNoMemory;
    Walk(node->GetDependents(), nullptr, node, notification);
    return kOK;
}

// Depth first, each node's dependents walked with its parent as the node to skip. The walk keeps
// its own stack: a chain of dependents as long as a description allows must not exhaust the
// thread's.
void cRuntime::Walk(llk::cObjectList* list, pNode* skip, pNode* parent, pObject* notification)
{
    struct tFrame
    {
        llk::cObjectList* list;
        uint32_t index;
        pNode* skip;
        pNode* parent;
    };
    try {
        std::vector<tFrame> frames{{list, 0, skip, parent}};
        while (!frames.empty()) {
            tFrame& frame = frames.back();
            if (frame.list == nullptr || frame.index >= frame.list->Count()) {
                frames.pop_back();
                continue;
            }
            auto* node = static_cast<pNode*>(frame.list->ObjectAt(frame.index++));
            // The touched list stops the walk at nodes already reached.
            if (node == frame.skip || IsTouched(node))
                continue;
            // A node that cannot be entered ends the walk of its list.
            if (Touch(node) != kOK) {
                frames.pop_back();
                continue;
            }
            node->OnNotify(this, static_cast<cNotification*>(notification));
            // The new tFrame is built before push_back runs, which matters because growing the
            // vector leaves the frame reference dangling. When the walk goes from A to B, the new
            // frame skips A, so a dependence straight back is not followed.
            frames.push_back(tFrame{node->GetDependents(), 0, frame.parent, node});
        }
    } catch (const std::bad_alloc&) {
        // Out of memory the walk ends, as when a node cannot be entered.
    }
}

uint32_t cRuntime::Broadcast(uint32_t mask, int32_t kind, cValue* value, pNode* source, uint64_t length)
{
    cNotification* notification = cNotification::New(kind, value, length);
    if (notification == nullptr)
        return kNoMemory;
    for (uint32_t i = 0; i < mNodes->Count(); ++i) {
        auto* node = static_cast<pNode*>(mNodes->ObjectAt(i, nullptr));
        if (node == source)
            continue;
        // One common bit is enough: the register write mask 0x10000100 meets cMemoryNode's class
        // code 0x10000217 in 0x10000000. A mask of 0 reaches every node but the source.
        if (mask == 0 || (node->ClassCode() & mask) != 0)
            node->OnBroadcast(this, notification);
    }
    return kOK;
}

uint32_t cRuntime::MakeGeneratedName(char* buffer, size_t size) const
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (uint32_t attempt = 0; attempt < kGeneratedNameAttempts; ++attempt) {
        unsigned long long high = generator();
        unsigned long long low = generator();
        // The name takes 14 + 32 characters, so the buffer needs 47 bytes; a shorter one fails at
        // once, as another attempt would be just as long.
        uint32_t result = FormatText(buffer, size, "GeneratedNode_%016llX%016llX", high, low);
        if (result != kOK)
            return result;
        // The name is free at this moment but not reserved; it is taken when a node is entered
        // under it.
        if (FindNode(buffer, false) == nullptr)
            return kOK;
    }
    return 17;
}

uint32_t cRuntime::MakeAddressVariableName(uint32_t index, char* buffer, size_t size)
{
    return FormatText(buffer, size, "ADDRESS_%u", index);
}

} // namespace gik
