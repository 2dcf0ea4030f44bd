// The nodes of a cNodeMap: one class per principal interface type over the engine's nodes, and
// the category and enumeration-entry nodes that the map adds. Made and owned by the map; every
// operation runs inside a cNodeMap::cAccess.
#pragma once

#include "DescriptionExtras.h"
#include "NodeMap.h"

#include <string>

namespace gik {
class cEnumNode;
class cRuntime;
class cValue;
class pNode;
struct tEnumEntry;
} // namespace gik

namespace lrx::nodes {

// Both interfaces are virtual bases, as the value interface is in tValueNode, so a base that they
// inherit virtually in common exists once per node and a single override here serves both sides.
class cNodeBase : public virtual GenApi::INode, public virtual GenApi::ISelector
{
public:
    // node: the engine node (null for the nodes the map adds).
    cNodeBase(cNodeMap& map, gik::pNode* node, GenApi::EInterfaceType type);

    // A caller that walks a map's nodes has to expect null here, because category and entry nodes
    // have no engine node behind them.
    gik::pNode* Engine() const { return mNode; }

    GenApi::EAccessMode GetAccessMode() const override;
    GenApi::gcstring GetName(bool fullQualified = false) const override;
    GenApi::ENameSpace GetNameSpace() const override;
    GenApi::EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    // Derived from the virtual GetCachingMode, so a subclass changes both answers by overriding
    // that one method. Entries and categories report WriteThrough and therefore count as cachable.
    bool IsCachable() const override { return GetCachingMode() != GenApi::NoCache; }
    GenApi::ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override;
    GenApi::gcstring GetToolTip() const override;
    GenApi::gcstring GetDescription() const override;
    GenApi::gcstring GetDisplayName() const override;
    void GetChildren(GenApi::node_vector& children, GenApi::ELinkType linkType) const override;
    // The returned handle is what DeregisterCallback takes, so the caller keeps it for as long as
    // the callback is registered.
    GenApi::CallbackHandleType RegisterCallback(GenApi::CNodeCallback* callback) override;
    bool DeregisterCallback(GenApi::CallbackHandleType handle) override;
    bool IsStreamable() const override;
    GenApi::EInterfaceType GetPrincipalInterfaceType() const override { return mType; }
    bool IsFeature() const override;
    bool IsSelector() const override;
    void GetSelectedFeatures(GenApi::value_vector& features) const override;

    // Under an access: the mode, and the checks that raise AccessException.
    virtual GenApi::EAccessMode Mode(gik::cRuntime* runtime) const;
    // These take the runtime of an access that is already open, so a method can check the mode and
    // then act under the same access.
    void RequireReadable(gik::cRuntime* runtime) const;
    void RequireWritable(gik::cRuntime* runtime) const;

protected:
    // The engine value (borrowed or autoreleased in the access's pool).
    gik::cValue* Read(cNodeMap::cAccess& access) const;
    // Like Read, it works in the caller's access instead of opening one, which lets a check and
    // the write that follows it share one access.
    void Write(cNodeMap::cAccess& access, gik::cValue* value);

    // Held by reference, so the map must outlive the node.
    cNodeMap& mMap;
    // Null in cCategoryNode and cEnumEntryNode, which is why those two override the getters for
    // name, visibility, caching and polling. A base method that uses this pointer needs such an
    // override, or a test, before it can serve them.
    gik::pNode* mNode;
    GenApi::EInterfaceType mType;
};

// The IValue part shared by the typed nodes.
template <class Interface> class tValueNode : public cNodeBase, public virtual Interface
{
public:
    using cNodeBase::cNodeBase;
    // Leads from the value interface back to the node interface of the same object, so holders of
    // an IInteger or IFloat pointer need no cast.
    GenApi::INode* GetNode() override { return this; }
};

class cIntegerNode : public tValueNode<GenApi::IInteger>
{
public:
    // The type tag has to agree with the interface given to tValueNode, since
    // GetPrincipalInterfaceType hands it to callers who choose an interface by it. The same holds
    // for the constructors of the other typed nodes.
    cIntegerNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIInteger) {}
    void FromString(const GenApi::gcstring& text, bool verify) override;
    void SetValue(int64_t value, bool verify) override;
    int64_t GetValue(bool verify, bool ignoreCache) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    GenApi::EIncMode GetIncMode() override;
    int64_t GetInc() override;
    GenApi::int64_autovector_t GetListOfValidValues(bool bounded) override;
    GenApi::ERepresentation GetRepresentation() override;
    GenApi::gcstring GetUnit() override;

private:
    // Hands out both bounds together; GetMin and GetMax each expose one of them.
    void Range(int64_t* minimum, int64_t* maximum);
};

class cFloatNode : public tValueNode<GenApi::IFloat>
{
public:
    cFloatNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIFloat) {}
    void FromString(const GenApi::gcstring& text, bool verify) override;
    void SetValue(double value, bool verify) override;
    double GetValue(bool verify, bool ignoreCache) override;
    double GetMin() override;
    double GetMax() override;
    GenApi::EIncMode GetIncMode() override;
    // Has a meaning only when GetIncMode reports a fixed increment, so callers ask for the mode
    // first.
    double GetInc() override;
    GenApi::ERepresentation GetRepresentation() override;
    GenApi::gcstring GetUnit() override;

private:
    void Range(double* minimum, double* maximum);
};

class cStringNode : public tValueNode<GenApi::IString>
{
public:
    cStringNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIString) {}
    // The text already is the value, so nothing is parsed and the call has the same checks and
    // failures as SetValue.
    void FromString(const GenApi::gcstring& text, bool verify) override { SetValue(text, verify); }
    void SetValue(const GenApi::gcstring& value, bool verify) override;
    GenApi::gcstring GetValue(bool verify, bool ignoreCache) override;
    int64_t GetMaxLength() override;

private:
    // Takes an open access, unlike GetMaxLength, so a method that already holds one can ask for
    // the limit without opening another.
    int64_t MaxLength(cNodeMap::cAccess& access);
};

class cBooleanNode : public tValueNode<GenApi::IBoolean>
{
public:
    cBooleanNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIBoolean) {}
    void FromString(const GenApi::gcstring& text, bool verify) override;
    void SetValue(bool value, bool verify) override;
    bool GetValue(bool verify, bool ignoreCache) override;
};

class cCommandNode : public tValueNode<GenApi::ICommand>
{
public:
    cCommandNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfICommand) {}
    void FromString(const GenApi::gcstring& text, bool verify) override;
    // Starts the command; a caller that must know when the device has finished polls IsDone.
    void Execute(bool verify) override;
    bool IsDone(bool verify) override;
};

class cEnumEntryNode;

class cEnumerationNode : public tValueNode<GenApi::IEnumeration>
{
public:
    cEnumerationNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIEnumeration) {}
    // Keeps the bare pointer, so the entry has to live as long as this node. Entries stay in the
    // order in which they are added.
    void AddEntry(cEnumEntryNode* entry) { mEntries.push_back(entry); }
    gik::cEnumNode* Enum() const;

    void FromString(const GenApi::gcstring& text, bool verify) override;
    void GetEntries(GenApi::node_vector& entries) override;
    GenApi::IEnumEntry* GetEntryByName(const GenApi::gcstring& symbolic) override;
    GenApi::IEnumEntry* GetEntry(int64_t value) override;
    GenApi::IEnumEntry* GetCurrentEntry(bool verify, bool ignoreCache) override;
    void SetIntValue(int64_t value, bool verify) override;

private:
    // The runtime parameter marks this as a lookup for use under an access, as with
    // cEnumEntryNode::ValueIs.
    cEnumEntryNode* EntryOf(gik::cRuntime* runtime, int64_t value) const;
    int64_t CurrentValue();

    std::vector<cEnumEntryNode*> mEntries; // owned by the map
};

// One choice of an enumeration, presented as a node of its own. It has no engine node: mOwner and
// mIndex together identify its record, which Entry returns.
class cEnumEntryNode : public tValueNode<GenApi::IEnumEntry>
{
public:
    cEnumEntryNode(cNodeMap& map, cEnumerationNode* owner, uint32_t index);

    GenApi::EAccessMode Mode(gik::cRuntime* runtime) const override;
    // The entry has one name, so fullQualified makes no difference.
    GenApi::gcstring GetName(bool fullQualified = false) const override { return mName; }
    GenApi::ENameSpace GetNameSpace() const override;
    GenApi::EVisibility GetVisibility() const override;
    // Nothing to do: the entry holds an owner, an index and a name, and no cached value that could
    // go stale.
    void InvalidateNode() override {}
    GenApi::ECachingMode GetCachingMode() const override { return GenApi::WriteThrough; }
    int64_t GetPollingTime() const override { return -1; }
    GenApi::gcstring GetToolTip() const override;
    GenApi::gcstring GetDescription() const override;
    GenApi::gcstring GetDisplayName() const override;
    bool IsStreamable() const override { return false; }
    bool IsFeature() const override { return false; }

    void FromString(const GenApi::gcstring& text, bool verify) override;
    int64_t GetValue() override;
    // Under an access.
    bool ValueIs(gik::cRuntime* runtime, int64_t value) const;
    GenApi::gcstring GetSymbolic() const override;

private:
    const gik::tEnumEntry* Entry() const;

    cEnumerationNode* mOwner;
    uint32_t mIndex;
    std::string mName;
};

class cRegisterNode : public tValueNode<GenApi::IRegister>
{
public:
    cRegisterNode(cNodeMap& map, gik::pNode* node) : tValueNode(map, node, GenApi::intfIRegister) {}
    void FromString(const GenApi::gcstring& text, bool verify) override;
    void Set(const uint8_t* buffer, int64_t length, bool verify) override;
    // The caller provides the buffer and states its size in length; GetLength tells how large the
    // register is.
    void Get(uint8_t* buffer, int64_t length, bool verify, bool ignoreCache) override;
    int64_t GetLength() override;
};

class cCategoryNode : public tValueNode<GenApi::ICategory>
{
public:
    cCategoryNode(cNodeMap& map, const tCategoryInfo& info);

    // Constant and independent of the runtime: a category has no value to write, and its list of
    // features stays readable whatever mode those features are in.
    GenApi::EAccessMode Mode(gik::cRuntime*) const override { return GenApi::RO; }
    GenApi::gcstring GetName(bool fullQualified = false) const override { return mInfo.name; }
    GenApi::ENameSpace GetNameSpace() const override { return mInfo.nameSpace; }
    GenApi::EVisibility GetVisibility() const override { return mInfo.visibility; }
    void InvalidateNode() override {}
    GenApi::ECachingMode GetCachingMode() const override { return GenApi::WriteThrough; }
    int64_t GetPollingTime() const override { return -1; }
    GenApi::gcstring GetToolTip() const override { return mInfo.toolTip; }
    GenApi::gcstring GetDescription() const override { return mInfo.description; }
    GenApi::gcstring GetDisplayName() const override;
    bool IsStreamable() const override { return false; }
    bool IsFeature() const override;

    void FromString(const GenApi::gcstring&, bool) override;
    void GetFeatures(GenApi::value_vector& features) const override;

private:
    // A reference to the map's record, not a copy: the getters read it at every call, so the
    // record must outlive the node and must not move in memory.
    const tCategoryInfo& mInfo;
};

// Made for each engine node: the node class of its principal interface type.
std::unique_ptr<cNodeBase> WrapEngineNode(cNodeMap& map, gik::pNode* node);

} // namespace lrx::nodes
