#include "RefImplFeatures.h"

#include "ChunkAdapters.h"
#include "EventAdapters.h"
#include "ExceptionTranslation.h"
#include "GenApiPort.h"
#include "NodeExceptions.h"
#include "NodeMapFactory.h"
#include "StringPool.h"
#include "llk/Console.h"
#include "llk/String.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace lrx {

using namespace GenApi;

// The adapters the features own (at most one of each kind).
class EventAdapterProxy
{
public:
    virtual ~EventAdapterProxy() = default;
    virtual void Deliver(const char* eventId, const void* data, size_t size) = 0;
};

class ChunkAdapterProxy
{
public:
    virtual ~ChunkAdapterProxy() = default;
    virtual IFeatures::AttachResult AttachGeneric(const void*, const SingleChunkData_t*, int64_t)
    {
        return {-10, nullptr};
    }
    virtual IFeatures::AttachResult AttachTyped(const void*, int64_t) { return {-10, nullptr}; }
};

namespace {

constexpr int32_t kNoMemory = 2, kFailed = 4, kNotFound = 5, kUnexpected = 7, kTooLong = 9, kNotReady = 11,
                  kBadKind = 12, kNoEntry = 15, kAlready = 17, kTooSmall = 18;

// Runs a node-layer call: allocation failures give 2, other exceptions their translation.
template <class F> int32_t Guarded(const char* context, F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const GenICam::BadAllocException&) {
        return kNoMemory;
    } catch (...) {
        return TranslateCurrentException(context);
    }
}

eGenICamKind Classify(const char** description)
{
    try {
        throw;
    } catch (const GenICam::BadAllocException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kBadAlloc;
    } catch (const GenICam::TimeoutException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kTimeout;
    } catch (const GenICam::AccessException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kAccess;
    } catch (const GenICam::OutOfRangeException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kOutOfRange;
    } catch (const GenICam::InvalidArgumentException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kInvalidArgument;
    } catch (const GenICam::LogicalErrorException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kLogicalError;
    } catch (const GenICam::RuntimeException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kRuntime;
    } catch (const GenICam::PropertyException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kProperty;
    } catch (const GenICam::DynamicCastException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kDynamicCast;
    } catch (const GenICam::GenericException& e) {
        *description = e.GetDescription();
        return eGenICamKind::kGeneric;
    } catch (...) {
        return eGenICamKind::kNone;
    }
}

bool HasHolderType(EInterfaceType type)
{
    switch (type) {
    case intfIValue:
    case intfIInteger:
    case intfIBoolean:
    case intfICommand:
    case intfIFloat:
    case intfIString:
    case intfIRegister:
    case intfIEnumeration:
        return true;
    default:
        return false;
    }
}

// Access refinement of a -6 after a value access.
template <class T> int32_t Refined(int32_t code, T* value)
{
    INode* node = dynamic_cast<INode*>(value);
    if (code != -6 || !node)
        return code;
    try {
        switch (node->GetAccessMode()) {
        case NI:
            return -17;
        case NA:
            return -30;
        default:
            return -6;
        }
    } catch (...) {
        return -6;
    }
}

class RefImplFeaturesFactory final : public FeaturesFactory::Factory
{
public:
    RefImplFeaturesFactory() { SetGenICamClassifier(&Classify); }
    void Create(std::unique_ptr<IFeatures>* features) override { features->reset(new RefImplFeatures()); }
};

class EventGeneric final : public EventAdapterProxy
{
public:
    explicit EventGeneric(INodeMap* map) : mAdapter(map) {}
    void Deliver(const char* id, const void* data, size_t size) override
    {
        if (!id)
            throw GenICam::GenericException("GenericException",
                                            "null EventID cannot be handled by generic event adapter");
        mAdapter.DeliverMessage(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), gcstring(id));
    }

private:
    CEventAdapterGeneric mAdapter;
};

template <class Adapter> class EventTyped final : public EventAdapterProxy
{
public:
    explicit EventTyped(INodeMap* map) : mAdapter(map) {}
    void Deliver(const char*, const void* data, size_t size) override
    {
        mAdapter.DeliverMessage(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
    }

private:
    Adapter mAdapter;
};

class Attachment final : public IFeatures::ChunkAttachLifetime
{
public:
    explicit Attachment(CChunkAdapter* adapter) : mAdapter(adapter) {}
    ~Attachment() override { mAdapter->DetachBuffer(); }

private:
    CChunkAdapter* mAdapter;
};

template <class Attach> IFeatures::AttachResult AttachWith(CChunkAdapter* adapter, Attach attach)
{
    IFeatures::AttachResult result;
    result.code = Guarded("GenApi::CChunkAdapter::AttachBuffer", [&] {
        attach();
        return 0;
    });
    if (result.code != 0)
        return result;
    result.attachment.reset(new (std::nothrow) Attachment(adapter));
    if (!result.attachment) {
        adapter->DetachBuffer();
        result.code = kNoMemory;
    }
    return result;
}

class ChunkGeneric final : public ChunkAdapterProxy
{
public:
    explicit ChunkGeneric(INodeMap* map) : mAdapter(map, -1) {}
    IFeatures::AttachResult AttachGeneric(const void* buffer, const SingleChunkData_t* chunks, int64_t count) override
    {
        return AttachWith(&mAdapter, [&] { mAdapter.AttachBuffer(buffer, chunks, count, nullptr); });
    }

private:
    CChunkAdapterGeneric mAdapter;
};

template <class Adapter> class ChunkTyped final : public ChunkAdapterProxy
{
public:
    ChunkTyped(INodeMap* map, int64_t cacheSize) : mAdapter(map, cacheSize) {}
    IFeatures::AttachResult AttachTyped(const void* buffer, int64_t length) override
    {
        return AttachWith(&mAdapter,
                          [&] { mAdapter.AttachBuffer(static_cast<const uint8_t*>(buffer), length, nullptr); });
    }

private:
    Adapter mAdapter;
};

uint32_t DataTypeOf(EInterfaceType type, bool forHolder)
{
    switch (type) {
    case intfIInteger:
        return 1;
    case intfIFloat:
        return 2;
    case intfIEnumeration:
        return 3;
    case intfIString:
        return 4;
    case intfIBoolean:
        return 5;
    case intfICommand:
        return 6;
    case intfIRegister:
        return 7;
    case intfIBase:
    case intfICategory:
    case intfIEnumEntry:
    case intfIPort:
        return forHolder ? 0 : 5;
    default:
        return 8;
    }
}

const char* Pooled(const gcstring& text)
{
    return StringPool::Intern(text);
}

uint32_t VisibilityOf(EVisibility visibility, const char* failure)
{
    switch (visibility) {
    case Beginner:
        return 1;
    case Expert:
        return 2;
    case Guru:
        return 3;
    case Invisible:
        return 4;
    default:
        throw GenICam::RuntimeException(failure);
    }
}

const char* RepresentationText(ERepresentation representation)
{
    static const char* const kTexts[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                         "HexNumber", "IPV4Address", "MACAddress"};
    if (representation < Linear || representation > MACAddress)
        throw GenICam::RuntimeException("invalid representation");
    return kTexts[representation];
}

// The smallest polling time among the invalidating children, walked at most 10 deep.
bool DerivedPollingTime(INode* node, uint32_t depth, uint32_t* result)
{
    if (depth > 10)
        return false;
    node_vector children;
    node->GetChildren(children, ctInvalidatingChildren);
    bool found = false;
    for (INode* child : children) {
        uint32_t value = 0;
        const int64_t own = child->GetPollingTime();
        if (own >= 0)
            value = static_cast<uint32_t>(own);
        else if (!DerivedPollingTime(child, depth + 1, &value))
            continue;
        if (!found || value < *result)
            *result = value;
        found = true;
    }
    return found;
}

} // namespace

FeaturesFactory::Factory& FeaturesFactory::Instance()
{
    static RefImplFeaturesFactory factory;
    return factory;
}

// ---- NodeInfoHolder -------------------------------------------------------------------------

RefImplFeatures::NodeInfoHolder::NodeInfoHolder(INode* n, EInterfaceType type, RefImplFeatures* owner)
    : CNodeCallback(n, cbPostOutsideLock), node(n), features(owner)
{
    info.name = Pooled(n->GetName());
    if (!info.name)
        throw std::bad_alloc();
    nameObject = llk::cString::New(info.name, false);
    if (!nameObject)
        throw std::bad_alloc();
    nameObject->Retain();
    info.displayName = Pooled(n->GetDisplayName());
    if (!n->IsCachable()) {
        const int64_t own = n->GetPollingTime();
        uint32_t derived = 0;
        if (own >= 0)
            info.pollingTime = static_cast<uint32_t>(own);
        else if (DerivedPollingTime(n, 0, &derived))
            info.pollingTime = derived;
    }
    implemented = n->GetAccessMode() != NI;
    if (type == intfIInteger || type == intfIFloat) {
        auto* integer = dynamic_cast<IInteger*>(n);
        auto* real = dynamic_cast<IFloat*>(n);
        info.unit = Pooled(integer ? integer->GetUnit() : real->GetUnit());
        if (!info.unit)
            throw std::bad_alloc();
        info.representation =
            RepresentationText(integer ? integer->GetRepresentation() : real->GetRepresentation());
    }
    info.tooltip = Pooled(n->GetToolTip());
    info.description = Pooled(n->GetDescription());
    switch (n->GetNameSpace()) {
    case Custom:
        info.featureNamespace = "Custom";
        break;
    case Standard:
        info.featureNamespace = "Standard";
        break;
    default:
        throw GenICam::RuntimeException("Invalid namespace");
    }
    info.visibility = VisibilityOf(n->GetVisibility(), "invalid visibility");
    info.dataType = DataTypeOf(type, true);
    info.isStreamable = n->IsStreamable() ? 1 : 0;
    auto* selector = dynamic_cast<ISelector*>(n);
    info.hasSelectedFeatures = selector && selector->IsSelector() ? 1 : 0;
    switch (n->GetCachingMode()) {
    case NoCache:
        cachingFlags = LrxFeatureFlagsVolatile;
        break;
    case WriteAround:
        cachingFlags = LrxFeatureFlagsModifyWrite;
        break;
    case WriteThrough:
        break;
    default:
        throw GenICam::RuntimeException(
            GenICam::FormatMessage("invalid caching mode: %d", static_cast<int>(n->GetCachingMode())));
    }
    if (type == intfIEnumeration) {
        node_vector list;
        dynamic_cast<IEnumeration*>(n)->GetEntries(list);
        entries.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            INode* e = list[i];
            auto* entry = dynamic_cast<IEnumEntry*>(e);
            LrxFeatureEnumEntry& record = entries[i];
            record.name = Pooled(entry->GetSymbolic());
            record.displayName = Pooled(e->GetDisplayName());
            record.tooltip = Pooled(e->GetToolTip());
            record.description = Pooled(e->GetDescription());
            record.intValue = entry->GetValue();
            record.featureNamespace = e->GetNameSpace() == Standard ? "Standard" : "Custom";
            record.visibility = VisibilityOf(e->GetVisibility(), "unexpected visibility");
        }
        for (size_t i = 0; i < list.size(); ++i)
            owner->mEntryRecords[list[i]] = &entries[i];
    }
}

RefImplFeatures::NodeInfoHolder::~NodeInfoHolder()
{
    if (nameObject)
        nameObject->Release();
}

void RefImplFeatures::NodeInfoHolder::operator()(ECallbackType) const
{
    features->Invalidated(this);
}

void RefImplFeatures::NodeInfoHolder::FillFeatureInfo(LrxFeatureInfo* out, bool full)
{
    uint32_t flags = cachingFlags;
    if (full) {
        switch (node->GetAccessMode()) {
        case NI:
            flags = 0;
            info.pollingTime = 0;
            break;
        case NA:
            flags = 0;
            break;
        case WO:
            flags += LrxFeatureFlagsWrite;
            break;
        case RO:
            flags += LrxFeatureFlagsRead;
            break;
        case RW:
            flags += LrxFeatureFlagsRead | LrxFeatureFlagsWrite;
            break;
        default:
            throw GenICam::RuntimeException(
                GenICam::FormatMessage("unexpected access mode: %d", static_cast<int>(node->GetAccessMode())));
        }
    }
    *out = info;
    out->flags = flags;
}

// ---- Life cycle ------------------------------------------------------------------------------

RefImplFeatures::RefImplFeatures() = default;

RefImplFeatures::~RefImplFeatures()
{
    Reset();
}

int32_t RefImplFeatures::Reset()
{
    mChunkAdapter.reset();
    mEventAdapter.reset();
    mNodeMap.reset();
    mFeatures.clear();
    mHolders.clear();
    mEntryRecords.clear();
    mListedEnd = 0;
    mPending.clear();
    mBatching = false;
    mNodes.clear();
    mState = kEmpty;
    mConnected = false;
    mPort.reset();
    return 0;
}

int32_t RefImplFeatures::CreateNodeMap()
{
    if (mState == kCreated)
        return kAlready;
    // Holders and adapters refer to the nodes of the map being replaced: they go first.
    Reset();
    try {
        mNodeMap.reset(new CNodeMapRef("Device"));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    mState = kCreated;
    mConnected = false;
    return 0;
}

int32_t RefImplFeatures::LoadDescription(const char* portName, pPort* port)
{
    if (!portName || !port)
        return -7;
    if (mConnected)
        return kAlready;
    if (mState != kCreated)
        return kFailed;
    mLoadingPort = port;
    const int32_t code = port->LoadDescription(this, portName);
    mLoadingPort = nullptr;
    return code;
}

int32_t RefImplFeatures::LoadXmlFile(const char* path, const char* portName)
{
    return LoadXmlFromFile(portName, mLoadingPort, path);
}

int32_t RefImplFeatures::LoadZipFile(const char* path, const char* portName)
{
    return LoadXmlFromZipFile(portName, mLoadingPort, path);
}

int32_t RefImplFeatures::LoadXmlText(const char* text, const char* portName)
{
    return LoadXmlFromString(portName, mLoadingPort, text);
}

int32_t RefImplFeatures::LoadZipData(const void* data, size_t length, const char* portName)
{
    return LoadXmlFromZipData(portName, mLoadingPort, data, length);
}

template <class LoadFn> int32_t RefImplFeatures::Load(const char* portName, pPort* port, const char* context, LoadFn load)
{
    if (!port || !portName)
        return -7;
    if (mConnected)
        return kAlready;
    if (mState != kCreated)
        return kFailed;
    std::unique_ptr<GenApiPort> adapter;
    int32_t code = Guarded("GenApiPort constructor", [&] {
        adapter.reset(new GenApiPort(port));
        return 0;
    });
    if (code != 0)
        return code;
    code = Guarded(context, [&] {
        load();
        return 0;
    });
    if (code != 0)
        return code;
    code = Guarded("_Connect", [&] {
        mConnected = mNodeMap->_Connect(adapter.get(), portName);
        return mConnected ? 0 : kFailed;
    });
    if (code == 0)
        mPort = std::move(adapter);
    return code;
}

int32_t RefImplFeatures::LoadXmlFromString(const char* portName, pPort* port, const char* xml)
{
    if (!xml)
        return -7;
    return Load(portName, port, "_LoadXMLFromString", [&] { mNodeMap->_LoadXMLFromString(xml); });
}

int32_t RefImplFeatures::LoadXmlFromZipData(const char* portName, pPort* port, const void* data, size_t size)
{
    return Load(portName, port, "_LoadXMLFromZIPData", [&] { mNodeMap->_LoadXMLFromZIPData(data, size); });
}

int32_t RefImplFeatures::LoadXmlFromZipFile(const char* portName, pPort* port, const char* fileName)
{
    return Load(portName, port, "_LoadXMLFromZIPFile", [&] { mNodeMap->_LoadXMLFromZIPFile(fileName ? fileName : ""); });
}

int32_t RefImplFeatures::LoadXmlFromFile(const char* portName, pPort* port, const char* fileName)
{
    return Load(portName, port, "_LoadXMLFromFile", [&] { mNodeMap->_LoadXMLFromFile(fileName ? fileName : ""); });
}

int32_t RefImplFeatures::Realize()
{
    if (mState != kCreated || !mNodeMap || !mNodeMap->_Ptr())
        return kFailed;
    mNodes.clear();
    int32_t code = Guarded("_ListNodes", [&] {
        mNodeMap->_GetNodes(mNodes);
        return 0;
    });
    if (code != 0)
        return code;
    for (INode* node : mNodes) {
        bool feature = false;
        EInterfaceType type = intfIBase;
        code = Guarded("NodeInfoHolder(GenApi::INode*)", [&] {
            feature = node->IsFeature();
            type = node->GetPrincipalInterfaceType();
            return 0;
        });
        if (code != 0)
            return code;
        if (!feature || type == intfICategory)
            continue;
        if (!HasHolderType(type)) {
            llk::LogTrace("Realize unexpected feature type found: %d", static_cast<int>(type));
            return kUnexpected;
        }
        code = Guarded("NodeInfoHolder(GenApi::INode*)", [&] {
            mFeatures.emplace_back(new NodeInfoHolder(node, type, this));
            mHolders[node] = mFeatures.back().get();
            return 0;
        });
        if (code != 0)
            return code;
    }
    INode* root = nullptr;
    Guarded("_GetNode", [&] {
        root = mNodeMap->_GetNode("Root");
        return 0;
    });
    if (!root || !dynamic_cast<ICategory*>(root))
        return kUnexpected;
    code = Guarded("FillCategoryInfo", [&] {
        FillCategories(root, "", 0);
        return 0;
    });
    if (code != 0)
        return code;
    mState = kRealized;
    return 0;
}

void RefImplFeatures::FillCategories(INode* category, const std::string& path, uint32_t depth)
{
    // A description whose categories loop is outside data: stop deep walks.
    if (depth > 64)
        return;
    const char* pooled = Pooled(path);
    value_vector features;
    dynamic_cast<ICategory*>(category)->GetFeatures(features);
    for (IValue* value : features) {
        INode* node = value->GetNode();
        if (node->GetPrincipalInterfaceType() == intfICategory)
            FillCategories(node, path + "/" + node->GetName(), depth + 1);
        else if (NodeInfoHolder* holder = HolderOf(node))
            holder->info.category = pooled;
    }
}

int32_t RefImplFeatures::Connect()
{
    if (mState != kRealized)
        return kFailed;
    auto implemented = [](const std::unique_ptr<NodeInfoHolder>& holder) {
        try {
            return holder->node->GetAccessMode() != NI;
        } catch (...) {
            return false;
        }
    };
    auto end = std::stable_partition(mFeatures.begin(), mFeatures.end(), implemented);
    mListedEnd = static_cast<size_t>(end - mFeatures.begin());
    mState = kReady;
    return 0;
}

RefImplFeatures::NodeInfoHolder* RefImplFeatures::HolderOf(INode* node) const
{
    auto it = mHolders.find(node);
    return it == mHolders.end() ? nullptr : it->second;
}

// ---- Lookups ---------------------------------------------------------------------------------

template <class T> int32_t RefImplFeatures::Lookup(const char* name, bool feature, T** out)
{
    if (!name)
        return -7;
    if (mState != kReady)
        return kNotReady;
    INode* node = nullptr;
    int32_t code = Guarded("_GetNode", [&] {
        node = mNodeMap->_GetNode(name);
        return 0;
    });
    if (code != 0)
        return code;
    if (!node)
        return kNotFound;
    if (feature) {
        bool isFeature = false;
        code = Guarded("INode::IsFeature", [&] {
            isFeature = node->IsFeature();
            return 0;
        });
        if (code != 0)
            return code;
        if (!isFeature)
            return kNotFound;
    }
    *out = dynamic_cast<T*>(node);
    return *out ? 0 : -10;
}

// ---- Invalidation ----------------------------------------------------------------------------

void RefImplFeatures::Invalidated(const NodeInfoHolder* holder)
{
    if (holder->pending)
        return;
    holder->pending = true;
    mPending.push_back(holder);
}

void RefImplFeatures::SetInvalidationBatching(bool on)
{
    if (on == mBatching)
        return;
    if (on) {
        for (const NodeInfoHolder* holder : mPending)
            holder->pending = false;
        mPending.clear();
        mBatching = true;
        return;
    }
    // The delegate may cause further invalidations: take the list first.
    std::vector<const NodeInfoHolder*> due;
    due.swap(mPending);
    for (const NodeInfoHolder* holder : due) {
        holder->pending = false;
        if (mDelegate)
            mDelegate->NotifyInvalidated(holder->nameObject, true);
    }
    mBatching = false;
}

template <class Write> int32_t RefImplFeatures::Batched(Write write)
{
    const bool opened = !mBatching;
    if (opened)
        SetInvalidationBatching(true);
    const int32_t code = write();
    if (opened)
        SetInvalidationBatching(false);
    return code;
}

int32_t RefImplFeatures::CallbackAddRef(const char* name)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    const EInterfaceType type = node->GetPrincipalInterfaceType();
    if (type == intfIValue || type == intfIBase || type == intfICategory || type == intfIEnumEntry)
        return -10;
    NodeInfoHolder* holder = HolderOf(node);
    if (!holder)
        return kNotFound;
    if (holder->callbackCount == 0) {
        code = Guarded("INode::RegisterCallback", [&] {
            holder->callbackHandle = node->RegisterCallback(holder);
            return 0;
        });
        if (code != 0)
            return code;
    }
    ++holder->callbackCount;
    return 0;
}

int32_t RefImplFeatures::CallbackRelease(const char* name)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    const EInterfaceType type = node->GetPrincipalInterfaceType();
    if (type == intfIValue || type == intfIBase || type == intfICategory || type == intfIEnumEntry)
        return -10;
    NodeInfoHolder* holder = HolderOf(node);
    if (!holder || holder->callbackCount == 0)
        return kNotFound;
    if (holder->callbackCount == 1) {
        code = Guarded("INode::DeregisterCallback", [&] {
            node->DeregisterCallback(holder->callbackHandle);
            return 0;
        });
        if (code != 0)
            return code;
        holder->callbackHandle = 0;
    }
    --holder->callbackCount;
    return 0;
}

// ---- Adapters --------------------------------------------------------------------------------

int32_t RefImplFeatures::CreateEventAdapter(uint32_t kind)
{
    if (!mConnected || !mNodeMap || !mNodeMap->_Ptr() || mState != kCreated)
        return kNotReady;
    INodeMap* map = mNodeMap->_Ptr();
    std::unique_ptr<EventAdapterProxy> adapter;
    const int32_t code = Guarded("EventAdapterCreation", [&] {
        switch (kind) {
        case kEventNone:
            return 0;
        case kEventGeneric:
            adapter.reset(new EventGeneric(map));
            return 0;
        case kEventGEV:
            adapter.reset(new EventTyped<CEventAdapterGEV>(map));
            return 0;
        case kEventU3V:
            adapter.reset(new EventTyped<CEventAdapterU3V>(map));
            return 0;
        case kEventCL:
        case kEvent1394:
            return -17; // the node layer has no adapter for these transports
        default:
            return kBadKind;
        }
    });
    if (code == 0 && adapter)
        mEventAdapter = std::move(adapter);
    return code;
}

int32_t RefImplFeatures::SetEventData(const char* eventId, const void* data, size_t size)
{
    if (!mEventAdapter)
        return kNotReady;
    return Batched([&] {
        return Guarded("SetEventData", [&] {
            mEventAdapter->Deliver(eventId, data, size);
            return 0;
        });
    });
}

int32_t RefImplFeatures::CreateChunkAdapter(uint32_t kind, int64_t cacheSize)
{
    if (!mConnected || !mNodeMap || !mNodeMap->_Ptr())
        return kNotReady;
    INodeMap* map = mNodeMap->_Ptr();
    std::unique_ptr<ChunkAdapterProxy> adapter;
    const int32_t code = Guarded("ChunkAdapterCreation", [&] {
        switch (kind) {
        case kChunkNone:
            return 0;
        case kChunkGeneric:
            adapter.reset(new ChunkGeneric(map));
            return 0;
        case kChunkGEV:
            adapter.reset(new ChunkTyped<CChunkAdapterGEV>(map, cacheSize));
            return 0;
        case kChunkU3V:
            adapter.reset(new ChunkTyped<CChunkAdapterU3V>(map, cacheSize));
            return 0;
        case kChunkGenDC:
        case kChunkDcam:
            return -17; // the node layer has no adapter for these layouts
        default:
            return kBadKind;
        }
    });
    if (code == 0 && adapter)
        mChunkAdapter = std::move(adapter);
    return code;
}

IFeatures::AttachResult RefImplFeatures::AttachChunkGeneric(const void* buffer, const SingleChunkData_t* chunks,
                                                            int64_t count)
{
    if (!mChunkAdapter)
        return {kNotReady, nullptr};
    return mChunkAdapter->AttachGeneric(buffer, chunks, count);
}

IFeatures::AttachResult RefImplFeatures::AttachChunkTyped(const void* buffer, int64_t length)
{
    if (!mChunkAdapter)
        return {kNotReady, nullptr};
    return mChunkAdapter->AttachTyped(buffer, length);
}

// ---- Lists and information -------------------------------------------------------------------

int32_t RefImplFeatures::ForEachFeature(FeatureVisitor visitor, void* context, uint32_t mode)
{
    if (!mConnected || mState != kReady)
        return kNotReady;
    if (!visitor || mode > kVisitCached)
        return kBadKind;
    for (size_t i = 0; i < mListedEnd; ++i) {
        LrxFeatureInfo info{};
        try {
            mFeatures[i]->FillFeatureInfo(&info, mode == kVisitFull);
        } catch (...) {
            return kUnexpected;
        }
        if (!visitor(&info, context))
            break;
    }
    return 0;
}

int32_t RefImplFeatures::FeaturesList(LrxFeatureInfo* infos, uint32_t capacity, uint32_t* count)
{
    if (!mConnected || mState != kReady)
        return kNotReady;
    if (mListedEnd > std::numeric_limits<uint32_t>::max())
        return kTooLong;
    const uint32_t listed = static_cast<uint32_t>(mListedEnd);
    if (infos) {
        try {
            for (uint32_t i = 0; i < listed && i < capacity; ++i)
                mFeatures[i]->FillFeatureInfo(&infos[i], true);
        } catch (...) {
            return kUnexpected;
        }
    }
    if (count)
        *count = listed;
    return infos && capacity < listed ? kTooSmall : 0;
}

int32_t RefImplFeatures::FeatureListSelected(const char* selectorName, LrxFeatureInfo* infos, uint32_t capacity,
                                             uint32_t* count)
{
    INode* node = nullptr;
    int32_t code = Lookup(selectorName, true, &node);
    if (code != 0)
        return code;
    uint64_t total = 0;
    code = Guarded("GetSelectedFeatures", [&] {
        auto* selector = dynamic_cast<ISelector*>(node);
        if (!selector || !selector->IsSelector())
            return 0;
        value_vector selected;
        selector->GetSelectedFeatures(selected);
        for (IValue* value : selected) {
            NodeInfoHolder* holder = HolderOf(value->GetNode());
            if (!holder)
                continue;
            if (infos && total < capacity)
                holder->FillFeatureInfo(&infos[total], true);
            ++total;
        }
        return 0;
    });
    if (code != 0)
        return code;
    if (total > std::numeric_limits<uint32_t>::max())
        return kTooLong;
    if (count)
        *count = static_cast<uint32_t>(total);
    return infos && total > capacity ? kTooSmall : 0;
}

int32_t RefImplFeatures::FeatureInfoQuery(const char* name, LrxFeatureInfo* info)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    NodeInfoHolder* holder = HolderOf(node);
    if (!holder)
        return kNotFound;
    if (!info)
        return -7;
    return Guarded("NodeInfoHolder::FillFeatureInfo", [&] {
        holder->FillFeatureInfo(info, true);
        return 0;
    });
}

int32_t RefImplFeatures::AccessQuery(const char* name, bool* readable, bool* writeable)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    return Guarded("INode::GetAccessMode", [&] {
        if (node->GetPrincipalInterfaceType() == intfICategory)
            return kNotFound;
        if (!readable && !writeable)
            return 0;
        const EAccessMode mode = node->GetAccessMode();
        if (readable)
            *readable = mode == RO || mode == RW;
        if (writeable)
            *writeable = mode == WO || mode == RW;
        return 0;
    });
}

int32_t RefImplFeatures::ImplementedQuery(const char* name, bool* implemented)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    NodeInfoHolder* holder = HolderOf(node);
    if (!holder)
        return kNotFound;
    if (implemented)
        *implemented = holder->implemented;
    return 0;
}

int32_t RefImplFeatures::DataTypeQuery(const char* name, LrxFeatureDataType* type)
{
    INode* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code == 0 && type)
        *type = DataTypeOf(node->GetPrincipalInterfaceType(), false);
    return code;
}

int32_t RefImplFeatures::NodeDataTypeQuery(const char* name, LrxFeatureDataType* type)
{
    INode* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    if (code == 0 && type)
        *type = DataTypeOf(node->GetPrincipalInterfaceType(), false);
    return code;
}

bool RefImplFeatures::IsValueNode(const char* name)
{
    INode* node = nullptr;
    if (Lookup(name, false, &node) != 0)
        return false;
    try {
        return HasHolderType(node->GetPrincipalInterfaceType());
    } catch (...) {
        return false;
    }
}

int32_t RefImplFeatures::InvalidateNode(const char* name)
{
    INode* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    if (code != 0)
        return code;
    return Guarded("InvalidateNode", [&] {
        node->InvalidateNode();
        return 0;
    });
}

int32_t RefImplFeatures::SetFromString(const char* name, const char* text)
{
    if (!text)
        return kBadKind;
    IValue* value = nullptr;
    const int32_t code = Lookup(name, false, &value);
    if (code != 0)
        return code;
    return Guarded("IValue::FromString", [&] {
        value->FromString(text, true);
        return 0;
    });
}

// ---- Typed values ----------------------------------------------------------------------------

namespace {

// The access-mode gates of the operations that check before they act.
enum class eGate { kRange, kSet, kGet, kEnum };

template <class T> int32_t Gate(T* value, eGate gate, const char* context)
{
    INode* node = dynamic_cast<INode*>(value);
    EAccessMode mode = NI;
    const int32_t code = Guarded(context, [&] {
        mode = node->GetAccessMode();
        return 0;
    });
    if (code != 0)
        return code;
    if (mode == NI)
        return -17;
    if (gate == eGate::kEnum)
        return 0;
    if (mode == NA)
        return -30;
    if (gate == eGate::kSet && mode == RO)
        return -6;
    if (gate == eGate::kGet && mode == WO)
        return -6;
    return 0;
}

template <class T, class V> int32_t ReadValue(T* node, V* out)
{
    if (!out)
        return -7;
    const int32_t code = Guarded("INode::GetValue()", [&] {
        *out = static_cast<V>(node->GetValue(false, false));
        return 0;
    });
    return Refined(code, dynamic_cast<INode*>(node));
}

template <class T, class V> int32_t IncrementOf(T* node, V* increment, bool* has)
{
    int32_t code = Gate(dynamic_cast<INode*>(node), eGate::kRange, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    EIncMode mode = noIncrement;
    code = Guarded("Node::GetIncMode", [&] {
        mode = node->GetIncMode();
        return 0;
    });
    if (code != 0)
        return code;
    switch (mode) {
    case noIncrement:
        if (has)
            *has = false;
        return 0;
    case fixedIncrement:
        if (increment) {
            code = Guarded("INode::GetInc", [&] {
                *increment = node->GetInc();
                return 0;
            });
            if (code != 0)
                return code;
        }
        if (has)
            *has = true;
        return 0;
    case listIncrement:
        return -30;
    default:
        return kUnexpected;
    }
}

template <class T, class V> int32_t RangeOf(T* node, V* minimum, V* maximum)
{
    const int32_t code = Gate(dynamic_cast<INode*>(node), eGate::kRange, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("RefImplFeatures::GetRange", [&] {
        if (minimum)
            *minimum = node->GetMin();
        if (maximum)
            *maximum = node->GetMax();
        return 0;
    });
}

} // namespace

#define LRX_WRITE(Interface, feature, call)                                                                  \
    Interface* node = nullptr;                                                                               \
    const int32_t found = Lookup(name, feature, &node);                                                      \
    if (found != 0)                                                                                          \
        return found;                                                                                        \
    return Batched([&] {                                                                                     \
        return Refined(Guarded("INode::SetValue", [&] {                                                      \
                           call;                                                                             \
                           return 0;                                                                         \
                       }),                                                                                   \
                       dynamic_cast<INode*>(node));                                                          \
    })

int32_t RefImplFeatures::IntGet(const char* name, int64_t* value)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::IntSet(const char* name, int64_t value)
{
    LRX_WRITE(IInteger, true, node->SetValue(value, true));
}

int32_t RefImplFeatures::NodeIntGet(const char* name, int64_t* value)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::NodeIntSet(const char* name, int64_t value)
{
    LRX_WRITE(IInteger, false, node->SetValue(value, true));
}

int32_t RefImplFeatures::FloatGet(const char* name, double* value)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::FloatSet(const char* name, double value)
{
    LRX_WRITE(IFloat, true, node->SetValue(value, true));
}

int32_t RefImplFeatures::BoolGet(const char* name, uint8_t* value)
{
    IBoolean* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::BoolSet(const char* name, uint8_t value)
{
    LRX_WRITE(IBoolean, true, node->SetValue(value != 0, true));
}

int32_t RefImplFeatures::NodeBoolGet(const char* name, uint8_t* value)
{
    IBoolean* node = nullptr;
    const int32_t code = Lookup(name, false, &node);
    return code != 0 ? code : ReadValue(node, value);
}

int32_t RefImplFeatures::NodeBoolSet(const char* name, uint8_t value)
{
    LRX_WRITE(IBoolean, false, node->SetValue(value != 0, true));
}

int32_t RefImplFeatures::IntRangeQuery(const char* name, int64_t* minimum, int64_t* maximum)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : RangeOf(node, minimum, maximum);
}

int32_t RefImplFeatures::FloatRangeQuery(const char* name, double* minimum, double* maximum)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : RangeOf(node, minimum, maximum);
}

int32_t RefImplFeatures::IntIncrementQuery(const char* name, int64_t* increment, bool* has)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : IncrementOf(node, increment, has);
}

int32_t RefImplFeatures::FloatIncrementQuery(const char* name, double* increment, bool* has)
{
    IFloat* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    return code != 0 ? code : IncrementOf(node, increment, has);
}

int32_t RefImplFeatures::IntValidValueSetQuery(const char* name, int64_t* values, uint32_t* count)
{
    IInteger* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!count)
        return -7;
    return Guarded("IInteger::GetListOfValidValues", [&] {
        if (node->GetIncMode() != listIncrement)
            return -21;
        const int64_autovector_t list = node->GetListOfValidValues(true);
        if (list.size() > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        const uint32_t total = static_cast<uint32_t>(list.size());
        int32_t result = 0;
        if (values) {
            const uint32_t copied = std::min(total, *count);
            std::copy(list.begin(), list.begin() + copied, values);
            result = copied < total ? kTooSmall : 0;
        }
        *count = total;
        return result;
    });
}

int32_t RefImplFeatures::StringGet(const char* name, char* buffer, uint32_t* size)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!size)
        return -7;
    code = Gate(node, eGate::kGet, "IString::GetValue");
    if (code != 0)
        return code;
    gcstring text;
    code = Refined(Guarded("IString::GetValue", [&] {
                       text = node->GetValue(false, false);
                       return 0;
                   }),
                   node);
    if (code != 0)
        return code;
    const uint64_t needed = static_cast<uint64_t>(text.size()) + 1;
    if (!buffer) {
        if (needed > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        *size = static_cast<uint32_t>(needed);
        return 0;
    }
    if (*size == 0)
        return -7;
    if (*size < needed) {
        std::memcpy(buffer, text.data(), *size - 1);
        buffer[*size - 1] = '\0';
        return kTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = static_cast<uint32_t>(needed);
    return 0;
}

int32_t RefImplFeatures::StringSet(const char* name, const char* text)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!text)
        return -7;
    const size_t length = std::strlen(text);
    if (length > std::numeric_limits<uint32_t>::max())
        return kTooLong;
    code = Gate(node, eGate::kSet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Batched([&] {
        return Refined(Guarded("IString::SetValue",
                               [&] {
                                   const int64_t maximum = node->GetMaxLength();
                                   if (maximum < 0)
                                       return kFailed;
                                   if (static_cast<uint64_t>(maximum) < length)
                                       return -11;
                                   node->SetValue(text, true);
                                   return 0;
                               }),
                       node);
    });
}

int32_t RefImplFeatures::StringMaxlengthQuery(const char* name, uint32_t* maxLength)
{
    IString* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    code = Gate(node, eGate::kRange, "IString::GetAccessMode");
    if (code != 0)
        return code;
    return Guarded("IString::GetMaxLength", [&] {
        const int64_t maximum = node->GetMaxLength();
        if (maximum < 0)
            return kTooLong;
        if (maxLength)
            *maxLength = static_cast<uint32_t>(std::min<int64_t>(maximum, 4294967294LL));
        return 0;
    });
}

int32_t RefImplFeatures::EnumGet(const char* name, const char** entry)
{
    IEnumeration* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entry)
        return -7;
    return Refined(Guarded("IEnumeration::GetCurrentEntry",
                           [&] {
                               IEnumEntry* current = node->GetCurrentEntry(false, false);
                               *entry = nullptr;
                               if (!current)
                                   return kFailed;
                               *entry = Pooled(current->GetSymbolic());
                               return 0;
                           }),
                   node);
}

int32_t RefImplFeatures::EnumSet(const char* name, const char* entryName)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kSet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Batched([&] {
        return Guarded("IEnumeration::SetIntValue", [&] {
            IEnumEntry* entry = node->GetEntryByName(entryName);
            if (!entry)
                return -11;
            const EAccessMode mode = entry->GetAccessMode();
            if (mode != WO && mode != RO && mode != RW)
                return kNoEntry;
            node->SetIntValue(entry->GetValue(), true);
            return 0;
        });
    });
}

int32_t RefImplFeatures::EnumRangeQuery(const char* name, const char** entries, uint32_t* count)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!count)
        return -7;
    code = Gate(node, eGate::kEnum, "FeatureEnumRange");
    if (code != 0)
        return code;
    const uint32_t capacity = entries ? *count : 0;
    return Guarded("FeatureEnumRange", [&] {
        node_vector list;
        node->GetEntries(list);
        uint64_t total = 0;
        for (INode* e : list) {
            if (e->GetAccessMode() == NI)
                continue;
            if (entries && total < capacity)
                entries[total] = Pooled(dynamic_cast<IEnumEntry*>(e)->GetSymbolic());
            ++total;
        }
        if (total > std::numeric_limits<uint32_t>::max())
            return kTooLong;
        *count = static_cast<uint32_t>(total);
        return entries && total > capacity ? kTooSmall : 0;
    });
}

int32_t RefImplFeatures::EnumIsAvailable(const char* name, const char* entryName, bool* available)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumEntry::GetAccessMode", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        const EAccessMode mode = entry->GetAccessMode();
        if (available)
            *available = mode != NI && mode != NA;
        return 0;
    });
}

int32_t RefImplFeatures::EnumAsInt(const char* name, const char* entryName, int64_t* value)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntryByName", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        if (value)
            *value = entry->GetValue();
        return 0;
    });
}

int32_t RefImplFeatures::EnumAsString(const char* name, int64_t value, const char** entryName)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntry", [&] {
        IEnumEntry* entry = node->GetEntry(value);
        if (!entry)
            return kNoEntry;
        if (entry->GetAccessMode() == NI)
            return -17;
        if (entryName)
            *entryName = Pooled(entry->GetSymbolic());
        return 0;
    });
}

int32_t RefImplFeatures::EnumEntryGet(const char* name, const char* entryName, LrxFeatureEnumEntry* record)
{
    IEnumeration* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!entryName)
        return -7;
    code = Gate(node, eGate::kEnum, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IEnumeration::GetEntryByName", [&] {
        IEnumEntry* entry = node->GetEntryByName(entryName);
        if (!entry)
            return kNoEntry;
        auto it = mEntryRecords.find(entry->GetNode());
        if (it == mEntryRecords.end())
            return kNotFound;
        if (record)
            *record = *it->second;
        return 0;
    });
}

int32_t RefImplFeatures::CommandIsDone(const char* name, bool* done)
{
    ICommand* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    return Guarded("ICommand::IsDone", [&] {
        const bool result = node->IsDone(true);
        if (done)
            *done = result;
        return 0;
    });
}

int32_t RefImplFeatures::CommandRun(const char* name)
{
    ICommand* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    return Batched([&] {
        return Guarded("ICommand::Execute", [&] {
            node->Execute(true);
            return 0;
        });
    });
}

int32_t RefImplFeatures::RawGet(const char* name, void* buffer, uint32_t size)
{
    IRegister* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!buffer)
        return -7;
    code = Gate(node, eGate::kGet, "IBase::GetAccessMode()");
    if (code != 0)
        return code;
    return Guarded("IRegister::Get", [&] {
        node->Get(static_cast<uint8_t*>(buffer), size, false, false);
        return 0;
    });
}

int32_t RefImplFeatures::RawSet(const char* name, const void* buffer, uint32_t size)
{
    IRegister* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!buffer)
        return -7;
    int64_t length = 0;
    code = Guarded("IRegister::GetLength", [&] {
        length = node->GetLength();
        return 0;
    });
    if (code != 0)
        return code;
    if (length < 0 || length > std::numeric_limits<uint32_t>::max())
        return kFailed;
    if (length < size)
        return kTooLong;
    return Batched([&] {
        return Refined(Guarded("IRegister::SetValue",
                               [&] {
                                   node->Set(static_cast<const uint8_t*>(buffer), size, true);
                                   return 0;
                               }),
                       node);
    });
}

int32_t RefImplFeatures::RawLengthQuery(const char* name, uint32_t* length)
{
    IRegister* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    if (!length)
        return -7;
    return Guarded("IRegister::GetLength", [&] {
        const int64_t value = node->GetLength();
        if (value < 0 || value > std::numeric_limits<uint32_t>::max())
            return kNoEntry;
        *length = static_cast<uint32_t>(value);
        return 0;
    });
}

} // namespace lrx
