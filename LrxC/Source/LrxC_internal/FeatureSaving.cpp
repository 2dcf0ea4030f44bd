// The save of one module's features (request tag 21): selector chains ordered in layers, selector
// group trees with one persister per feature, written in name order, then the ignored features.
#include "Actor.h"
#include "FeaturePersisters.h"
#include "Features.h"
#include "PosixLocaleScope.h"
#include "SelectorMap.h"
#include "SettingsLogger.h"
#include "SettingsRequests.h"
#include "SettingsSerializer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace lrx {

namespace {

using namespace FeaturePersistence;
using Logging::Logger;

constexpr int32_t kSelectorsUnordered = 7;
// Bounds the recursion of Collect, which would otherwise go as deep as the selectors are nested.
constexpr size_t kMaxSelectorDepth = 20;

// A null name sorts as an empty one, which keeps the order valid for std::sort and
// std::lower_bound.
bool NameLess(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") < 0;
}

// A node of a selector group tree; children in ascending name order.
struct GroupNode
{
    // May be null in a root whose persister could not be made; a child is inserted only with a
    // persister, which the name search in Place relies on.
    PersisterBase* persister = nullptr; // owned by the run's cache
    std::vector<std::unique_ptr<GroupNode>> children;
};

// Collects the features of one save and then writes them. PlaceFeature must be called for every
// feature before WriteTrees: persisters are made while placing, so the selectors' stored values
// are read before the writing starts to change selectors.
class SaveRun
{
public:
    SaveRun(IFeatures* features, Logger* logger, SettingsSerializer* writer)
        : mFeatures(features), mLogger(logger), mWriter(writer)
    {
    }

    // 0 or 7.
    int32_t PlaceFeature(const SelectorMap& map, SelectorNode* feature);
    void WriteTrees();
    // Values (and selectors' values) the run could not read or set.
    uint32_t Unread() const { return mUnread; }

private:
    int32_t Chain(const SelectorMap& map, SelectorNode* feature, std::vector<SelectorNode*>* chain);
    bool Collect(SelectorNode* node, size_t depth);
    // The count is the number of selectors above the node that are not yet placed in the chain;
    // Chain lowers it to 0.
    void Enter(SelectorNode* node)
    {
        mCounts.emplace(node, node->selectors.size());
        mEntered.push_back(node);
    }
    void Place(const std::vector<SelectorNode*>& chain);
    PersisterBase* Persister(const LrxFeatureInfo* info);
    void WriteTree(GroupNode* node, bool topLevel);
    void Log(uint32_t level, const char* format, const char* name)
    {
        if (mLogger->Enabled(level))
            mLogger->Write(level, format, name);
    }

    IFeatures* mFeatures;
    Logger* mLogger;
    SettingsSerializer* mWriter;
    // Chain building, per feature.
    std::unordered_map<SelectorNode*, size_t> mCounts;
    std::vector<SelectorNode*> mEntered; // the table's nodes in entry order
    // Serves as the work queue of Chain: entries before its taken index are placed, those after it
    // wait for their layer.
    std::vector<SelectorNode*> mReady;
    // Trees and persisters, per run.
    std::unordered_map<const LrxFeatureInfo*, std::unique_ptr<GroupNode>> mRoots;
    std::unordered_map<const LrxFeatureInfo*, std::unique_ptr<PersisterBase>> mCache;
    uint32_t mUnread = 0;
};

// Enters a node and everything above it, depth first. Nodes without selectors go straight to the
// ready list, as the starting points of the ordering. False means the depth ran out, which Chain
// reports as 7.
bool SaveRun::Collect(SelectorNode* node, size_t depth)
{
    if (depth == 0) {
        if (mLogger->Enabled(Logger::kError))
            mLogger->Write(Logger::kError, "Maximum selector depth exceeded");
        return false;
    }
    // A selector reached by two paths is entered once; this also stops the recursion on a cycle,
    // which is found later by the counts.
    if (mCounts.count(node))
        return true;
    Enter(node);
    if (node->selectors.empty()) {
        mReady.push_back(node);
        return true;
    }
    for (SelectorNode* selector : node->selectors) {
        if (!Collect(selector, depth - 1))
            return false;
    }
    return true;
}

// Puts all direct and indirect selectors of the feature in an order where each follows those above
// it, with the feature last. If A and B select F and A also selects B, A starts ready with count 0
// and B waits with count 1; placing A frees B, and the chain is A, B, F.
int32_t SaveRun::Chain(const SelectorMap& map, SelectorNode* feature, std::vector<SelectorNode*>* chain)
{
    chain->clear();
    mCounts.clear();
    mEntered.clear();
    mReady.clear();
    // A path without a cycle cannot hold more nodes than the map, so a small map lowers the limit
    // further.
    const size_t depth = std::min(map.Nodes().size(), kMaxSelectorDepth);
    for (SelectorNode* selector : feature->selectors) {
        if (mCounts.count(selector))
            continue;
        Enter(selector);
        if (selector->selectors.empty()) {
            mReady.push_back(selector);
            continue;
        }
        for (SelectorNode* above : selector->selectors) {
            if (!Collect(above, depth))
                return kSelectorsUnordered;
        }
    }
    // The feature is never entered on its own account, so finding it in the table means it was
    // reached as one of its own selectors.
    if (mCounts.count(feature)) {
        Log(Logger::kError, "Selector '%s' selects itself (possibly indirectly)", feature->info->name);
        return kSelectorsUnordered;
    }
    if (mReady.empty()) {
        Log(Logger::kError, "circular dependency in selectors of feature '%s'", feature->info->name);
        return kSelectorsUnordered;
    }
    // Layers: each sorted by name; a selector is ready once every selector above it is placed.
    size_t taken = 0;
    while (taken < mReady.size()) {
        // The end is fixed before the layer is walked, because nodes freed during the walk are
        // appended behind it and belong to the next layer. Only the new layer is sorted, so the
        // order does not depend on how the nodes were reached.
        const size_t end = mReady.size();
        std::sort(mReady.begin() + taken, mReady.begin() + end,
                  [](const SelectorNode* a, const SelectorNode* b) { return NameLess(a->info->name, b->info->name); });
        for (; taken < end; ++taken) {
            SelectorNode* entry = mReady[taken];
            chain->push_back(entry);
            for (SelectorNode* below : entry->selected) {
                const auto it = mCounts.find(below);
                if (it != mCounts.end() && it->second > 0 && --it->second == 0)
                    mReady.push_back(below);
            }
        }
    }
    // A count still above 0 belongs to a node in a cycle or below one. Walking in entry order, not
    // over the hash table, makes the node named in the message repeatable.
    for (SelectorNode* node : mEntered) {
        if (mCounts[node] > 0) {
            Log(Logger::kError, "Circular selector dependency for feature '%s'", node->info->name);
            return kSelectorsUnordered;
        }
    }
    chain->push_back(feature);
    return 0;
}

PersisterBase* SaveRun::Persister(const LrxFeatureInfo* info)
{
    auto& cached = mCache[info];
    if (!cached) {
        try {
            cached = CreatePersister(*info, mFeatures);
        } catch (const std::runtime_error&) {
            // The entry made by the lookup above is removed again, so the cache never keeps an
            // empty persister.
            mCache.erase(info);
            ++mUnread;
            return nullptr;
        }
    }
    return cached.get();
}

// Merges the chain into the tree of its first selector, so that features sharing selectors share
// the nodes too: after S, A the chain S, B adds only B below S. A chain of one is a feature
// without selectors and becomes a root.
void SaveRun::Place(const std::vector<SelectorNode*>& chain)
{
    const LrxFeatureInfo* first = chain.front()->info;
    auto& root = mRoots[first];
    if (chain.size() == 1) {
        // The root may already exist because a feature selected by this one was placed earlier;
        // its children must be kept.
        if (root)
            return;
        root = std::make_unique<GroupNode>();
        root->persister = Persister(first);
        if (!root->persister)
            Log(Logger::kWarning, "unable to persist feature '%s'", first->name);
        return;
    }
    const char* const kSelectorFailure = "Could not persist selector '%s'; none of the selected features are present";
    if (!root) {
        root = std::make_unique<GroupNode>();
        root->persister = Persister(first);
    }
    if (!root->persister) {
        Log(Logger::kWarning, kSelectorFailure, first->name);
        return;
    }
    GroupNode* parent = root.get();
    for (size_t i = 1; i < chain.size(); ++i) {
        const char* name = chain[i]->info->name;
        // Searching by the same order in which children are inserted keeps them sorted and finds a
        // node made by an earlier chain.
        auto position = std::lower_bound(
            parent->children.begin(), parent->children.end(), name,
            [](const std::unique_ptr<GroupNode>& node, const char* key) { return NameLess(node->persister->name, key); });
        if (position != parent->children.end() && std::strcmp((*position)->persister->name, name) == 0) {
            parent = position->get();
            continue;
        }
        PersisterBase* persister = Persister(chain[i]->info);
        if (!persister) {
            Log(Logger::kWarning, kSelectorFailure, name);
            if (parent->children.empty())
                continue;
            return;
        }
        auto node = std::make_unique<GroupNode>();
        node->persister = persister;
        parent = parent->children.insert(position, std::move(node))->get();
    }
}

int32_t SaveRun::PlaceFeature(const SelectorMap& map, SelectorNode* feature)
{
    std::vector<SelectorNode*> chain;
    if (feature->selectors.empty()) {
        chain.push_back(feature);
    } else if (const int32_t code = Chain(map, feature, &chain)) {
        return code;
    }
    Place(chain);
    return 0;
}

// Writes a leaf as a plain value and a node with children as one group per selector value. A bool
// selector S above F gives F under S false, F under S true, then the stored value of S. Nested
// selectors run through all their values again for each outer value.
void SaveRun::WriteTree(GroupNode* node, bool topLevel)
{
    PersisterBase* persister = node->persister;
    if (node->children.empty()) {
        if (!persister->WriteCurrentValue(mWriter, mFeatures, mLogger))
            ++mUnread;
        return;
    }
    if (persister->valueCount == 0)
        Log(Logger::kWarning, "selector '%s' without values", persister->name);
    for (uint64_t i = 0; i < persister->valueCount; ++i) {
        if (!persister->SelectValue(i, mFeatures) || !persister->WriteSelectorValue(mWriter, mFeatures, mLogger)) {
            ++mUnread;
            // No group was opened for this value, so the children and EndSelectorGroup must both
            // be skipped.
            continue;
        }
        for (const auto& child : node->children)
            WriteTree(child.get(), false);
        mWriter->EndSelectorGroup();
    }
    // Gives the value the selector had before the iteration, not the last one iterated. Nested
    // selectors get no such entry.
    if (topLevel)
        persister->WriteStoredValue(mWriter);
}

void SaveRun::WriteTrees()
{
    std::vector<GroupNode*> roots;
    // Roots without a persister were already logged and counted while placing, and WriteTree could
    // not use them.
    for (const auto& [info, root] : mRoots) {
        if (root->persister)
            roots.push_back(root.get());
    }
    // The hash table is keyed by address, so its order can differ between runs; sorting gives the
    // document a stable one.
    std::sort(roots.begin(), roots.end(),
              [](const GroupNode* a, const GroupNode* b) { return NameLess(a->persister->name, b->persister->name); });
    for (GroupNode* root : roots)
        WriteTree(root, true);
}

} // namespace

// Returns 0 also when single values could not be read, and reports those through request->unread;
// a listing failure or unordered selectors end the save before any feature is written.
int32_t pActor::SaveFeatures(SaveRequestContext* request, IFeatures* features)
{
    PosixLocaleScope posix;
    FeatureListing listing;
    if (const int32_t code = ListFeatures(features, request->logger, request->filter, &listing))
        return code;
    if (listing.records.empty())
        return 0;
    SaveRun run(features, request->logger, request->writer);
    if (!listing.kept.empty()) {
        SelectorMap map;
        if (!map.Build(listing.kept, features, request->logger))
            return kSelectorsUnordered;
        // Name order makes the first problem found, and so the message logged, repeatable.
        std::vector<SelectorNode*> order;
        for (const auto& node : map.Nodes())
            order.push_back(node.get());
        std::sort(order.begin(), order.end(),
                  [](const SelectorNode* a, const SelectorNode* b) { return NameLess(a->info->name, b->info->name); });
        for (SelectorNode* node : order) {
            if (const int32_t code = run.PlaceFeature(map, node))
                return code;
        }
        run.WriteTrees();
        request->unread += run.Unread();
    }
    std::sort(listing.ignored.begin(), listing.ignored.end(),
              [](const LrxFeatureInfo* a, const LrxFeatureInfo* b) { return NameLess(a->name, b->name); });
    // Reached with an empty kept list too, so a module whose features are all ignored still gets
    // them listed.
    request->writer->WriteIgnoredFeatures(listing.ignored.data(), listing.ignored.data() + listing.ignored.size());
    return 0;
}

} // namespace lrx
