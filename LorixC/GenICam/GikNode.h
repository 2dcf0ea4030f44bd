// gik::pNode: the abstract base of every node of a node map, and gik::tNodeLink, the engine's
// reference to a value that is either a constant or another node.
//
// A node reads the attributes every node element shares (Load), resolves its links when the map
// is finalized (Finalize), evaluates its implemented, available and locked state, and takes part
// in the dependency graph along which cRuntime carries change notifications.
//
// Node kinds derive from pNode, give themselves a class code with the bit kClassNodeBit, provide
// a New(runtime, element) that makes the node, calls Load and ends with FinishNew, and override
// the value operations. Nodes hold no locks: a node map and its nodes are used by one thread at
// a time (the owner of the runtime serialises).
//
// Values handed out by GetValue, GetRange, GetIncrement and ReadLink are borrowed (a constant
// or a node's own value) or autoreleased; a caller that keeps one retains it.
#pragma once

#include "GikObject.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

class TiXmlElement;

namespace llk {
class cObjectList;
class cString;
} // namespace llk

namespace gik {

class cNotification;
class cRuntime;
class cValue;
class pNode;

// Empty (all null), named (a name kept from Load until resolved), resolved (node set; the node
// is not retained, the node map keeps it alive) or constant (a retained value).
struct tNodeLink
{
    pNode* node;
    llk::cString* name;
    cValue* constant;
};

class pNode : public pObject
{
public:
    enum : uint32_t {
        kFlagRead = 1u << 0,
        kFlagWrite = 1u << 1,
        kFlagNoCache = 1u << 2,
        kFlagWriteAround = 1u << 3,
        kFlagInvalidators = 1u << 4,
        kFlagStreamable = 1u << 5,
    };
    enum : uint32_t { kVisibilityOther = 0, kBeginner = 1, kExpert = 2, kGuru = 3, kInvisible = 4 };

    // Only a kind's New makes nodes.
    uint32_t Init() override { return kNotSupported; }
    ~pNode() override;

    // Reads the common part of the element (null: nothing to read, 0). 101 for a bad element,
    // 2 when memory runs out.
    virtual uint32_t Load(cRuntime* runtime, TiXmlElement* element);
    // Resolves the common links; 102 for an unknown available or locked node, 2 out of memory.
    virtual uint32_t Finalize(cRuntime* runtime);
    // The node that finally holds the value.
    virtual pNode* GetTerminal() { return this; }
    virtual bool IsReferenced() { return mReferenced; }
    virtual bool IsImplemented(cRuntime* runtime);
    // Marks this node and its implemented, available and locked nodes. Kinds that mark further
    // nodes override it as: if (MarkReferenced(flag)) { MarkLinked(own value nodes) }.
    virtual void SetReferenced(bool flag) { MarkReferenced(flag); }
    // SetReferenced of a node this one links to. The nodes a marking reaches are marked in the
    // order of a walk depth first, but from a list of the marking's own: a chain of nodes as long
    // as a description allows must not exhaust the thread's stack.
    static void MarkLinked(pNode* node, bool flag);
    virtual bool IsReadable(cRuntime* runtime);
    virtual bool HasReadAccess() { return (mFlags & kFlagRead) != 0; }
    virtual bool IsWritable(cRuntime* runtime);
    virtual bool HasWriteAccess() { return (mFlags & kFlagWrite) != 0; }
    virtual bool IsAvailable(cRuntime* runtime);
    virtual bool IsLocked(cRuntime* runtime);
    virtual bool IsNoCache() { return (mFlags & kFlagNoCache) != 0; }
    virtual bool IsWriteAround() { return (mFlags & kFlagWriteAround) != 0; }
    virtual bool IsStreamable() { return (mFlags & kFlagStreamable) != 0; }
    virtual bool HasInvalidator() { return (mFlags & kFlagInvalidators) != 0; }
    // Borrowed strings (null when absent).
    virtual llk::cString* GetName(bool display) { return display ? mDisplayName : mName; }
    virtual llk::cString* GetDescription(bool toolTip) { return toolTip ? mToolTip : mDescription; }
    virtual llk::cString* GetUnit() { return mUnit; }
    virtual llk::cString* GetNameSpace() { return mNameSpace; }
    virtual llk::cString* GetRepresentation() { return mRepresentation; }
    virtual uint32_t GetVisibility() { return mVisibility; }
    virtual uint64_t GetPollingTime() { return mPollingTime; }
    // Whether the element itself names a polling time (GetPollingTime gives 0 for none).
    bool HasOwnPollingTime() const { return mHasPollingTime; }
    uint64_t OwnPollingTime() const { return mPollingTime; }
    // cRuntime::Invalidate of kind 1 for this node.
    virtual uint32_t Invalidate(cRuntime* runtime);
    virtual uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) { return kNotSupported; }
    virtual uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) { return kNotSupported; }
    // Whether each use of the node within one operation reads its device anew (a register not
    // cached), and that read: the node's bytes read again, at the address and with the access of
    // its first read within the operation, reading no other node (GikWalk.h).
    virtual bool ReadsAfresh(cRuntime* runtime) { return false; }
    virtual uint32_t ReadAgain(cRuntime* runtime, cValue** value)
    {
        return GetValue(runtime, value, nullptr);
    }
    virtual uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) { return kNotSupported; }
    virtual uint32_t GetIncrement(cRuntime* runtime, cValue** increment) { return kNoSuchOperation; }
    // Add the dependents (selected nodes), transitively, to the list, in the order of a walk
    // depth first; excluded nodes are walked but not added. Each node is walked once, so a loop
    // ends; 2 when memory runs out.
    uint32_t CollectAffected(cRuntime* runtime, llk::cObjectList* list) { return Collect(list, true); }
    uint32_t CollectSelected(cRuntime* runtime, llk::cObjectList* list) { return Collect(list, false); }
    virtual uint32_t GetAccessMode() { return mFlags & (kFlagRead | kFlagWrite); }
    // Adds this node to the other node's dependents, once; 2 when the list cannot be made.
    virtual uint32_t DependOn(cRuntime* runtime, pNode* other);
    virtual void OnNotify(cRuntime* runtime, cNotification* notification) {}
    virtual void OnBroadcast(cRuntime* runtime, cNotification* notification) {}
    virtual void SetFlags(uint32_t bits) { mFlags |= bits; }

    // Replaces the name by a new (not interned) string; 2 when out of memory.
    uint32_t SetName(const char* text);
    const char* NameText() const;
    // Retained; the old path is released.
    void SetCategoryPath(llk::cString* path);
    llk::cString* GetCategoryPath() const { return mCategoryPath; }
    void Exclude() { mExcluded = true; }
    bool IsExcluded() const { return mExcluded; }
    void SetUserData(pObject* data) { AssignSlot(mUserData, data); }
    pObject* GetUserData() const { return mUserData; }
    llk::cObjectList* GetDependents() const { return mDependents; }
    uint32_t AddDependent(pNode* node);
    llk::cObjectList* GetSelected() const { return mSelected; }
    void SetAccessBits(uint32_t bits) { mFlags = (mFlags & ~(kFlagRead | kFlagWrite)) | (bits & 3u); }
    void SetCachingFlags(bool noCache, bool writeAround);
    uint32_t Flags() const { return mFlags; }

    // Links. A constant is handed out itself by ReadLink (not copied); an empty link gives null
    // and 0; a node is worked out once per operation (GikWalk.h). WriteLink replaces a constant
    // (the value retained) or writes the node; an empty link gives 5.
    uint32_t SetLinkValue(tNodeLink* link, cValue* value);
    // 2 out of memory, 18 when the qualified name does not fit.
    uint32_t SetLinkName(tNodeLink* link, cRuntime* runtime, const char* text);
    uint32_t ResolveLink(tNodeLink* link, cRuntime* runtime, bool depend);
    uint32_t ReadLink(pNode* requester, const tNodeLink* link, cRuntime* runtime, cValue** value);
    uint32_t WriteLink(pNode* requester, tNodeLink* link, cRuntime* runtime, cValue* value);
    // A link read as a boolean; read errors and missing values are false.
    bool ReadLinkBool(const tNodeLink* link, cRuntime* runtime);
    static void ClearLink(tNodeLink* link);
    static void ReleaseLink(tNodeLink* link);

protected:
    // What a collection walks on from this node: its own list (the dependents, or the selected
    // nodes), then the node whose collection it shares (null for none).
    virtual void CollectionSources(bool affected, llk::cObjectList** own, pNode** shared);
    // Stores the referenced flag and marks the implemented, available and locked nodes; false
    // (and nothing marked) when the flag already had that value, which also ends cycles.
    bool MarkReferenced(bool flag);
    // Whether a pInvalidator names no node of the map; answers only before Finalize, which
    // drops the names.
    bool HasUnknownInvalidator(cRuntime* runtime) const;

    tNodeLink mImplemented = {};
    tNodeLink mAvailable = {};
    tNodeLink mLocked = {};

private:
    uint32_t Collect(llk::cObjectList* list, bool affected);
    uint32_t LoadTexts(cRuntime* runtime, TiXmlElement* element);
    uint32_t LoadAccess(TiXmlElement* element);
    uint32_t LoadNameList(cRuntime* runtime, TiXmlElement* element, const char* tag, llk::cObjectList** list);

    llk::cString* mName = nullptr;
    llk::cString* mNameSpace = nullptr;
    llk::cString* mUnit = nullptr;
    llk::cString* mDisplayName = nullptr;
    llk::cString* mDescription = nullptr;
    llk::cString* mToolTip = nullptr;
    llk::cString* mRepresentation = nullptr;
    llk::cString* mCategoryPath = nullptr;
    uint32_t mVisibility = 0;
    uint64_t mPollingTime = 0;
    bool mHasPollingTime = false;
    bool mExcluded = false;
    uint32_t mFlags = 0;
    pObject* mUserData = nullptr;
    llk::cObjectList* mDependents = nullptr;
    // The dependents once their list is long (AddDependent), else null.
    std::unique_ptr<std::unordered_set<const pNode*>> mDependentSet;
    llk::cObjectList* mSelected = nullptr;
    llk::cObjectList* mSelectedNames = nullptr;
    llk::cObjectList* mInvalidatorNames = nullptr;
    bool mReferenced = false;
};

} // namespace gik
