// gik::cRuntime: one node map. It holds the nodes of one or more register descriptions by name,
// the features that categories publish, and the ports by the names under which Port nodes find
// them; it interns names, hands out parsed formulas and carries change notifications along the
// dependency graph.
//
// Thread contract: a runtime and its nodes are used by one thread at a time (its owner
// serialises). Intern and GetFormula work on the engine-wide string cache and formula cache
// under the engine mutex and may be called from any thread.
#pragma once

#include "GikObject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace llk {
class cObjectList;
class cObjectMap;
class cString;
} // namespace llk

namespace gik {

class cValue;
class pExpression;
class pNode;

class cRuntime : public pObject
{
public:
    // Longest qualified name (prefix and name) plus its terminator.
    static constexpr size_t kNameBufferSize = 256;

    using tLoadHook = uint32_t (*)(cRuntime* runtime, TiXmlElement* registerDescription, void* context);

    // A node map; caching is enabled unless disableCaching is set. Autoreleased; null when the
    // engine-wide set-up failed or memory runs out.
    static cRuntime* New(bool disableCaching);

    uint32_t Init() override { return kNotSupported; }
    uint32_t ClassCode() const override { return kClassRuntime; }
    const char* ClassName() const override { return "cRuntime"; }
    ~cRuntime() override;

    // Must run before the first load; 0.
    uint32_t Prepare();
    // Empties ports, nodes, features and the touched list; the runtime stays usable. 0.
    uint32_t Clear();

    // Ports are any objects implementing the port interface, kept retained by name.
    uint32_t AddPort(const char* name, pObject* port);
    bool RemovePort(const char* name);
    bool HasPort(const char* name) const;
    pObject* GetPort(const char* name) const;

    // Enters a node under its name (retained). With replace clear a name already held keeps its
    // first node and the new one is dropped (0). 2 when memory runs out.
    uint32_t AddNode(pNode* node, bool replace);
    // The node of that name (borrowed); with featuresOnly only a node with a category path that
    // is referenced.
    pNode* FindNode(const char* name, bool featuresOnly) const;
    // Before finalization removes the node; afterwards does nothing. 0.
    uint32_t RemoveNode(const char* name);
    // Every node, in creation order (borrowed).
    llk::cObjectMap* GetNodes() const { return mNodes; }
    // Before finalization marks every node whose category path equals the path as excluded.
    void ExcludeCategory(const char* path);
    // Gives the named node the interned path (null counts as empty); 1 when it exists, else 0.
    uint32_t SetCategoryPath(const char* name, const char* path);
    // The features sorted by name (borrowed).
    llk::cObjectList* GetFeatures() const { return mFeatures; }
    // Whether the node is in the feature list.
    bool IsFeature(const pNode* node) const;
    // Inserts a node into the feature list in ascending byte order of name; 0 or 2. A node that
    // orders with or after the last feature is appended at once.
    uint32_t AddFeature(pNode* node);
    // Nodes in the feature list's order; equal names keep their order.
    static void SortByName(std::vector<pNode*>* nodes);
    // Drops every node that is no feature from the touched list and returns the list itself; the
    // client empties it when done.
    llk::cObjectList* GetTouched();
    // Every node reached by a change since the list was last emptied, features or not
    // (borrowed); the client empties it when done (it removes all of them or none).
    llk::cObjectList* GetTouchedNodes() const { return mTouched; }
    bool IsCachingEnabled() const { return mCachingEnabled; }
    bool IsFinalized() const { return mFinalized; }
    void SetFinalized(bool finalized) { mFinalized = finalized; }

    // The interned string for the text (null counts as empty), retained for the caller when
    // asked, else borrowed from the cache. Null when memory runs out. Any thread.
    llk::cString* Intern(const char* text, bool retain);
    // Without a current prefix the text itself; else prefix and text joined in the runtime's
    // name buffer, valid until the next call. Null when the joined name does not fit (a name is
    // never cut, so two long names cannot become one).
    const char* QualifyName(const char* text);
    // The prefix that QualifyName puts before names (null: none). Copied; 18 when too long.
    uint32_t SetNamePrefix(const char* prefix);
    const char* GetNamePrefix() const { return mHasPrefix ? mPrefix : nullptr; }

    // Writes a message with the runtime kit's error log. The first message since ClearReports is
    // kept, and with it the first cause that messages leave unsaid (the name a link gives, the
    // text of a constant), so that the map's client can say why a description was refused;
    // causes are kept only, never written.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void NoteCause(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ClearReports();
    // The first message and the first cause kept; empty when none.
    const std::string& FirstReport() const { return mFirstReport; }
    const std::string& FirstCause() const { return mFirstCause; }

    // The parsed tree of a formula from the engine-wide cache (borrowed; it lives as long as the
    // library), parsing the text on first use. Null when the text does not parse or memory runs
    // out. Any thread.
    pExpression* GetFormula(const char* text);

    // Notifies the dependents of node, skipping source; the node itself is not notified.
    uint32_t Propagate(int32_t kind, cValue* value, pNode* source, pNode* node);
    // Notifies node and its dependents, recording them in the touched list.
    uint32_t Invalidate(int32_t kind, cValue* value, pNode* node);
    // Hands a notification to every node but source whose class code shares a bit with mask
    // (any node for mask 0), in creation order, through pNode::OnBroadcast. length: the bytes a
    // register write covered (0 when not known).
    uint32_t Broadcast(uint32_t mask, int32_t kind, cValue* value, pNode* source, uint64_t length = 0);

    void SetLoadHook(tLoadHook hook, void* context)
    {
        mLoadHook = hook;
        mLoadHookContext = context;
    }
    tLoadHook GetLoadHook() const { return mLoadHook; }
    void* GetLoadHookContext() const { return mLoadHookContext; }

    // Reads one register description (a file path when fromFile is set, else the XML itself)
    // into the map; prefix (or null) goes before every node name and reference of it; replace
    // decides whether a name already held takes the new node. 101 for a malformed document,
    // 102 for an unknown name, the node kinds' codes otherwise. A failed load keeps the nodes
    // made so far.
    uint32_t Load(const char* text, bool fromFile, const char* prefix, bool replace);
    // Makes the nodes of a parsed document's RegisterDescription and gives the features their
    // category paths; 101 without RegisterDescription or without a Root category.
    uint32_t Process(TiXmlDocument* document, bool replace);
    // Finalizes every node, publishes the features and settles the access bits. Once.
    uint32_t Finalize();

    // "GeneratedNode_" and 32 random hexadecimal digits, never the name of a node of this map.
    // 0; 18 when the buffer is too small; 17 when no free name was found.
    uint32_t MakeGeneratedName(char* buffer, size_t size) const;
    // The name of the index-th variable of a generated address formula: unique per index and
    // never one of the formula constants E and PI. 0, or 18 when the buffer is too small.
    static uint32_t MakeAddressVariableName(uint32_t index, char* buffer, size_t size);

private:
    uint32_t Setup(bool disableCaching);
    void Walk(llk::cObjectList* list, pNode* skip, pNode* parent, pObject* notification);
    bool IsTouched(const pNode* node);
    static void Keep(std::string* slot, const char* text);
    // Enters the node in the touched list; 2 when memory runs out.
    uint32_t Touch(pNode* node);

    bool mCachingEnabled = true;
    bool mFinalized = false;
    bool mHasPrefix = false;
    char mPrefix[kNameBufferSize] = {};
    char mNameBuffer[kNameBufferSize] = {};
    llk::cObjectMap* mPorts = nullptr;
    llk::cObjectMap* mNodes = nullptr;
    llk::cObjectList* mFeatures = nullptr;
    llk::cObjectList* mTouched = nullptr;
    // The nodes of the feature and touched lists, found without a walk of the lists.
    std::unordered_set<const pNode*> mFeatureSet;
    std::unordered_set<const pNode*> mTouchedSet;
    tLoadHook mLoadHook = nullptr;
    void* mLoadHookContext = nullptr;
    std::string mFirstReport;
    std::string mFirstCause;
};

// Formats into a fixed buffer that is always terminated; 0, or 18 when the text did not fit
// (the buffer then holds the cut text).
uint32_t FormatText(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace gik
