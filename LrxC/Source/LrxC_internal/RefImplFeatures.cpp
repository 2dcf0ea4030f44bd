/*
 * Implements the feature interface on a GenApi node map. The calls build on each other:
 * CreateNodeMap, then a description load that also connects the port, then Realize, which makes a
 * holder for each feature node and gives it a category path, then Connect, which sets the
 * implemented features apart for listing. mState and mConnected record the progress, and calls
 * made out of turn are refused. Queries find a node by name and, where they need the library's own
 * record of it, go on to its holder through mHolders.
 */
#include "RefImplFeatures.h"

#include "FeatureCalls.h"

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
#include <unordered_set>

namespace lrx {

using namespace GenApi;

namespace {

template <class E> bool IsA(const GenICam::GenericException& e)
{
    return dynamic_cast<const E*>(&e) != nullptr;
}

// The exception kinds the translation tells apart.
const struct
{
    // Entries are tried in order and the first match wins, so a type derived from another one
    // listed here has to stand before it.
    bool (*is)(const GenICam::GenericException&);
    eGenICamKind kind;
} kKinds[] = {
    {&IsA<GenICam::BadAllocException>, eGenICamKind::kBadAlloc},
    {&IsA<GenICam::TimeoutException>, eGenICamKind::kTimeout},
    {&IsA<GenICam::AccessException>, eGenICamKind::kAccess},
    {&IsA<GenICam::OutOfRangeException>, eGenICamKind::kOutOfRange},
    {&IsA<GenICam::InvalidArgumentException>, eGenICamKind::kInvalidArgument},
    {&IsA<GenICam::LogicalErrorException>, eGenICamKind::kLogicalError},
    {&IsA<GenICam::RuntimeException>, eGenICamKind::kRuntime},
    {&IsA<GenICam::PropertyException>, eGenICamKind::kProperty},
    {&IsA<GenICam::DynamicCastException>, eGenICamKind::kDynamicCast},
};

// Must be called while an exception is being handled, since it rethrows the current one to learn
// its type; without one, the bare throw ends the process. The description belongs to the exception
// object and is valid only as long as that lives. For an exception that is not GenICam's, the
// description is left unset.
eGenICamKind Classify(const char** description)
{
    try {
        throw;
    } catch (const GenICam::GenericException& e) {
        *description = e.GetDescription();
        for (const auto& entry : kKinds) {
            if (entry.is(e))
                return entry.kind;
        }
        // A GenICam exception outside the table still counts as one and keeps its description.
        return eGenICamKind::kGeneric;
    } catch (...) {
        return eGenICamKind::kNone;
    }
}

class RefImplFeaturesFactory final : public FeaturesFactory::Factory
{
public:
    // Installing the classifier here ties it to the first use of the factory, so it is in place
    // before this factory makes any features object.
    RefImplFeaturesFactory() { SetGenICamClassifier(&Classify); }
    void Create(std::unique_ptr<IFeatures>* features) override { features->reset(new RefImplFeatures()); }
};
} // namespace

FeaturesFactory::Factory& FeaturesFactory::Instance()
{
    // Never destroyed: a module opened by a call the exit-time stop does not wait for may come here.
    static RefImplFeaturesFactory* factory = new RefImplFeaturesFactory;
    return *factory;
}
// ---- Life cycle ------------------------------------------------------------------------------

RefImplFeatures::RefImplFeatures() = default;

RefImplFeatures::~RefImplFeatures()
{
    Reset();
}

// Returns the object to the state before CreateNodeMap. Pending invalidations are dropped without
// a notice, since mPending holds bare pointers to holders that mFeatures owns. The port adapter
// goes last because the node map was connected to it and must not outlive it.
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
    // Only a map that has not been realized yet is kept; from the realized or ready state the call
    // discards everything and starts again.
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
    // The port calls back into one of the four loader methods below, which have no port parameter,
    // so it is parked here for the duration of the call. Outside it the field is null, and a
    // loader method called directly is answered -7.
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

// Shared path of the four kinds of description: checks the state, wraps the port in an adapter,
// runs the given load step and connects the map to the adapter. Each step runs in Guarded under
// its own context name, and the first code other than 0 ends the call. mState stays kCreated even
// on success; mConnected is what blocks a second load.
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
    // The connected map keeps using the adapter, so it moves into a member; after a failure the
    // local pointer frees it on return.
    if (code == 0)
        mPort = std::move(adapter);
    return code;
}

int32_t RefImplFeatures::LoadXmlFromString(const char* portName, pPort* port, const char* xml)
{
    // Null text is refused before the state is looked at, so it gives -7 even when a description
    // is already connected.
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
    // A null file name is passed on as an empty one, leaving the failure to GenApi, unlike null
    // XML text, which is refused with -7.
    return Load(portName, port, "_LoadXMLFromZIPFile", [&] { mNodeMap->_LoadXMLFromZIPFile(fileName ? fileName : ""); });
}

int32_t RefImplFeatures::LoadXmlFromFile(const char* portName, pPort* port, const char* fileName)
{
    return Load(portName, port, "_LoadXMLFromFile", [&] { mNodeMap->_LoadXMLFromFile(fileName ? fileName : ""); });
}

// Makes one holder for each feature node that is not a category. A feature type without a holder
// type fails the whole build instead of being skipped. mFeatures owns the holders and mHolders
// only points to them; as each is allocated separately, growing or reordering the vector leaves
// those pointers valid.
int32_t RefImplFeatures::BuildHolders()
{
    int32_t code = 0;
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
    return 0;
}

int32_t RefImplFeatures::Realize()
{
    // CNodeMapRef has no map behind it until a description is loaded, so _Ptr() is null before
    // that.
    if (mState != kCreated || !mNodeMap || !mNodeMap->_Ptr())
        return kFailed;
    mNodes.clear();
    int32_t code = Guarded("_ListNodes", [&] {
        mNodeMap->_GetNodes(mNodes);
        return 0;
    });
    if (code != 0)
        return code;
    code = BuildHolders();
    // Cleared before the code is examined, so a failed build leaves no entries behind either.
    mDerivedPollingTimes.clear();
    if (code != 0)
        return code;
    INode* root = nullptr;
    // The result is ignored on purpose: after an exception root is still null, and the next check
    // answers kUnexpected.
    Guarded("_GetNode", [&] {
        root = mNodeMap->_GetNode("Root");
        return 0;
    });
    // FillCategories casts categories without checking the outcome, so the root has to be proved a
    // category here.
    if (!root || !dynamic_cast<ICategory*>(root))
        return kUnexpected;
    code = Guarded("FillCategoryInfo", [&] {
        FillCategories(root);
        return 0;
    });
    if (code != 0)
        return code;
    // Set only after every step has succeeded; a failure leaves the state at kCreated, and Connect
    // then refuses.
    mState = kRealized;
    return 0;
}

// Categories may share categories below them (a graph without loops, with far more paths than
// categories), so each is walked once. A feature listed by several categories keeps the path a walk
// of every path would reach last: walking the lists from their ends, that is the first one reached.
void RefImplFeatures::FillCategories(INode* root)
{
    // Example: Root lists A, then B, and both list X. The walk starts from the end, reaches B
    // first and gives X the path "/B"; A finds X in placed and leaves it alone. A walk from the
    // front that overwrote each time would also end with "/B". Features directly under Root get an
    // empty path.
    std::unordered_set<const INode*> walked;
    std::unordered_set<const NodeInfoHolder*> placed;
    auto walk = [&](auto& self, INode* category, const std::string& path, uint32_t depth) -> void {
        // A description whose categories loop is outside data: stop deep walks.
        if (depth > 64 || !walked.insert(category).second)
            return;
        // Categories get here once each, at depths 0 to 64. One turned away for its depth is not
        // entered in walked, so a shorter path may still reach it. The holder stores a bare
        // pointer while path ends with this call, hence the pooled copy.
        const char* pooled = Pooled(path);
        value_vector features;
        dynamic_cast<ICategory*>(category)->GetFeatures(features);
        for (auto value = features.rbegin(); value != features.rend(); ++value) {
            INode* node = (*value)->GetNode();
            if (node->GetPrincipalInterfaceType() == intfICategory)
                self(self, node, path + "/" + node->GetName(), depth + 1);
            else if (NodeInfoHolder* holder = HolderOf(node); holder && placed.insert(holder).second)
                holder->info.category = pooled;
        }
    };
    walk(walk, root, "", 0);
}

// Moves the implemented features to the front, keeping their order, and remembers where they end.
// With a, c, e implemented and b, d not, the list a b c d e becomes a c e b d and mListedEnd is 3.
// The split is made once: a later change of access mode does not move a feature. Those behind the
// end keep their holders and stay in mHolders.
int32_t RefImplFeatures::Connect()
{
    if (mState != kRealized)
        return kFailed;
    auto implemented = [](const std::unique_ptr<NodeInfoHolder>& holder) {
        try {
            // A node that throws when asked counts as not implemented, so one bad feature does not
            // fail the whole step.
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

// Null for categories and for nodes that are not features, because BuildHolders skips both;
// callers have to check.
RefImplFeatures::NodeInfoHolder* RefImplFeatures::HolderOf(INode* node) const
{
    auto it = mHolders.find(node);
    return it == mHolders.end() ? nullptr : it->second;
}
// ---- Invalidation ----------------------------------------------------------------------------

void RefImplFeatures::Invalidated(const NodeInfoHolder* holder)
{
    // The flag keeps a holder in the list at most once, however often it is invalidated before the
    // list is emptied.
    if (holder->pending)
        return;
    holder->pending = true;
    mPending.push_back(holder);
}

// Switching on starts with an empty list and discards what was pending; switching off reports what
// has gathered since. If X is invalidated twice and Y once in between, the delegate gets two
// notices, X and Y, in the order of their first invalidation. Repeating the current setting does
// nothing.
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
        // Cleared before the notice, so an invalidation the delegate causes for this same holder
        // can be listed again.
        holder->pending = false;
        if (mDelegate)
            mDelegate->NotifyInvalidated(holder->nameObject, true);
    }
    // Batching counts as on until the last notice is out, so a delegate that switches it on
    // meanwhile changes nothing.
    mBatching = false;
}
// Counts the users of a feature's callback and registers with GenApi only for the first. Two calls
// followed by two releases take the count through 1, 2, 1, 0, with the registration made at the
// first step and removed at the last.
int32_t RefImplFeatures::CallbackAddRef(const char* name)
{
    INode* node = nullptr;
    int32_t code = Lookup(name, true, &node);
    if (code != 0)
        return code;
    const EInterfaceType type = node->GetPrincipalInterfaceType();
    // Nodes of these types are refused with -10 before the holder is looked for, so a category
    // gives -10 and not kNotFound.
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
    // Reached only once the registration stands; a failed first registration leaves the count at
    // 0, and the next call tries again.
    ++holder->callbackCount;
    return 0;
}

// Undoes one CallbackAddRef. A release without a matching reference is answered kNotFound, so the
// count cannot fall below zero.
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
        // The count is still 1 here, so a failed deregistration keeps the handle and the release
        // can be repeated.
        if (code != 0)
            return code;
        holder->callbackHandle = 0;
    }
    --holder->callbackCount;
    return 0;
}
// ---- Lists and information -------------------------------------------------------------------

int32_t RefImplFeatures::ForEachFeature(FeatureVisitor visitor, void* context, uint32_t mode)
{
    // Needs both flags, because Connect reaches kReady without looking at mConnected.
    if (!mConnected || mState != kReady)
        return kNotReady;
    if (!visitor || mode > kVisitCached)
        return kBadKind;
    for (size_t i = 0; i < mListedEnd; ++i) {
        // The record is local to one round, so the visitor must copy what it wants to keep. A
        // visitor that answers false ends the walk, which still counts as success.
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

// Without infos it only counts. With 10 listed features and room for 4, the first 4 records are
// filled, count is set to 10 and the answer is kTooSmall, so the caller can come back with enough
// room. If filling a record throws, count is not written.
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
    // Counted in 64 bits so the total can be tested against the 32-bit limit before it is
    // narrowed.
    uint64_t total = 0;
    code = Guarded("GetSelectedFeatures", [&] {
        auto* selector = dynamic_cast<ISelector*>(node);
        // A feature that selects nothing is no error: the call succeeds with a count of 0.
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
            // Counts past the capacity too: 3 selected features and room for 2 give 2 records, a
            // count of 3 and kTooSmall. Selected nodes without a holder are left out of the count.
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
    // Tested after the name, so a null record for an unknown feature gives the lookup's code, not
    // -7.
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
        // With neither answer wanted the access mode is not asked for; the call then only tells
        // whether the name is a feature and not a category.
        if (!readable && !writeable)
            return 0;
        const EAccessMode mode = node->GetAccessMode();
        // RW sets both answers and WO only the second; a mode outside RO, WO and RW, such as NI,
        // sets both to false.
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
    // Comes from the flag stored in the holder; the node itself is not asked again.
    if (implemented)
        *implemented = holder->implemented;
    return 0;
}

int32_t RefImplFeatures::DataTypeQuery(const char* name, LrxFeatureDataType* type)
{
    INode* node = nullptr;
    const int32_t code = Lookup(name, true, &node);
    // With a null type the call only checks that the name can be looked up.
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

// Applies the same type test as BuildHolders, but without asking whether the node is a feature. An
// unknown name and a node that throws both give false.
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
        // GenApi fires the callbacks of the node and of those depending on it, so holders
        // registered through CallbackAddRef may be called before this returns.
        node->InvalidateNode();
        return 0;
    });
}

int32_t RefImplFeatures::SetFromString(const char* name, const char* text)
{
    // Null text gives kBadKind here, not the -7 other calls use for a null argument.
    if (!text)
        return kBadKind;
    IValue* value = nullptr;
    const int32_t code = Lookup(name, false, &value);
    if (code != 0)
        return code;
    return Guarded("IValue::FromString", [&] {
        // The second argument has GenApi verify access mode and range, so an unsuitable text ends
        // as an exception inside Guarded.
        value->FromString(text, true);
        return 0;
    });
}
} // namespace lrx
