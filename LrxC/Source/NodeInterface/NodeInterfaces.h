// The abstract node interface: node map, nodes and their typed interfaces, the port that the
// library implements and the node callback. A node of the map implements INode, ISelector and
// the interface of its kind (its principal interface type); a caller finds that interface with
// dynamic_cast.
//
// Every operation may raise a GenICam::GenericException kind (NodeExceptions.h). Nodes are
// owned by their node map and live as long as it; texts are returned by value. A node map is
// safe to use from several threads: it serialises its operations under one lock and runs
// cbPostOutsideLock callbacks after releasing it, on the thread whose access caused them.
#pragma once

#include "NodeTypes.h"

namespace GenApi {

class CNodeCallback;
class INodeMap;

class IBase
{
public:
    virtual ~IBase() = default;
    virtual EAccessMode GetAccessMode() const = 0;
};

class INode : virtual public IBase
{
public:
    virtual gcstring GetName(bool fullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    // Milliseconds; -1 when the node names no polling time.
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual void GetChildren(node_vector& children, ELinkType linkType = ctReadingChildren) const = 0;
    // The map calls the callback until it is deregistered and calls its Destroy then, or when the
    // map goes, whichever comes first.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
    virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
    virtual bool IsStreamable() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // Reachable from the "Root" category.
    virtual bool IsFeature() const = 0;
};

class IValue : virtual public IBase
{
public:
    virtual INode* GetNode() = 0;
    virtual void FromString(const gcstring& text, bool verify = true) = 0;
};

class ISelector : virtual public IBase
{
public:
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(value_vector& features) const = 0;
};

class IInteger : virtual public IValue
{
public:
    virtual void SetValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    // The valid values in ascending order; with bounded only those within GetMin and GetMax.
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
};

class IFloat : virtual public IValue
{
public:
    virtual void SetValue(double value, bool verify = true) = 0;
    virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() = 0;
};

class IBoolean : virtual public IValue
{
public:
    virtual void SetValue(bool value, bool verify = true) = 0;
    virtual bool GetValue(bool verify = false, bool ignoreCache = false) = 0;
};

class IString : virtual public IValue
{
public:
    virtual void SetValue(const gcstring& value, bool verify = true) = 0;
    virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;
};

class ICommand : virtual public IValue
{
public:
    virtual void Execute(bool verify = true) = 0;
    virtual bool IsDone(bool verify = true) = 0;
};

class IEnumEntry : virtual public IValue
{
public:
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
};

class IEnumeration : virtual public IValue
{
public:
    // Every entry in entry order, implemented or not.
    virtual void GetEntries(node_vector& entries) = 0;
    // Null when the enumeration has no entry of that symbolic name or value.
    virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t value) = 0;
    virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;
    virtual void SetIntValue(int64_t value, bool verify = true) = 0;
};

class IRegister : virtual public IValue
{
public:
    virtual void Set(const uint8_t* buffer, int64_t length, bool verify = true) = 0;
    virtual void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
};

class ICategory : virtual public IValue
{
public:
    virtual void GetFeatures(value_vector& features) const = 0;
};

// Implemented by the library over a module port. Read and Write raise on failure.
class IPort : virtual public IBase
{
public:
    virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
    virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

class INodeMap
{
public:
    virtual ~INodeMap() = default;
    // Every node in the map's order: the description's nodes, then categories, then entries.
    virtual void GetNodes(node_vector& nodes) const = 0;
    // Null for a name the map lacks.
    virtual INode* GetNode(const gcstring& name) const = 0;
    // Binds the port to the Port node of that name; false when the map has no such port node.
    virtual bool Connect(IPort* port, const gcstring& portName) = 0;
    virtual bool Connect(IPort* port) = 0;
};

// A callback on one node. The node map calls operator() with the kind given at construction
// when the node has been invalidated or written.
class CNodeCallback
{
public:
    CNodeCallback(INode* node, ECallbackType type) : mNode(node), mType(type) {}
    virtual ~CNodeCallback() = default;
    virtual void operator()(ECallbackType type) const = 0;
    // Called once the map no longer calls the callback; the default does nothing.
    virtual void Destroy() {}
    INode* GetNode() const { return mNode; }
    ECallbackType GetCallbackType() const { return mType; }

private:
    INode* mNode;
    ECallbackType mType;
};

} // namespace GenApi
