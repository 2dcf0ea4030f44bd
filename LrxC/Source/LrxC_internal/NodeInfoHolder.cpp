/*
 * Gathers what is fixed about a GenApi node (names, texts, unit, visibility, data type, caching
 * behaviour, enumeration entries) once, and answers feature queries from that copy. The holder's
 * constructor does the gathering and throws on a value it cannot translate. For a non-cachable
 * node without a polling time of its own it asks DerivedPollingTime, whose results are kept in the
 * owning features object and shared by its holders. FillFeatureInfo then copies the gathered
 * record and, when asked in full, adds flags for the node's current access mode. The holder is
 * also the node's callback and passes each change on to its owner.
 */
#include "FeatureCalls.h"
#include "llk/String.h"

namespace lrx {

using namespace GenApi;

namespace {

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
    // The value indexes the table, so the texts must stay in the order of ERepresentation;
    // anything outside Linear to MACAddress throws instead of reading past the 7 texts.
    if (representation < Linear || representation > MACAddress)
        throw GenICam::RuntimeException("invalid representation");
    return kTexts[representation];
}

// Depth 10 is still worked out and 11 refused, so each node's array needs 11 slots.
constexpr uint32_t kPollingDepth = 10;
// Both marks are negative, so they cannot be mistaken for a polling time, which is stored only
// when it is 0 or more.
constexpr int64_t kNoPollingTime = -1, kPollingTimeUnknown = -2;

} // namespace

// The smallest polling time among the invalidating children, walked at most 10 deep. Features
// share invalidators (a graph with far more paths than nodes), so the answer for a node at a
// depth is worked out once while the holders are built; a loop only leads deeper, and ends there.
bool RefImplFeatures::DerivedPollingTime(INode* node, uint32_t depth, uint32_t* result)
{
    if (depth > kPollingDepth)
        return false;
    const auto [entry, added] = mDerivedPollingTimes.try_emplace(node);
    if (added)
        entry->second.fill(kPollingTimeUnknown);
    // References into the map stay valid while the walk below adds to it.
    int64_t& known = entry->second[depth];
    if (known == kPollingTimeUnknown) {
        node_vector children;
        node->GetChildren(children, ctInvalidatingChildren);
        known = kNoPollingTime;
        for (INode* child : children) {
            uint32_t value = 0;
            // A child's own time settles that branch; its children are walked only when it has
            // none.
            const int64_t own = child->GetPollingTime();
            if (own >= 0)
                value = static_cast<uint32_t>(own);
            else if (!DerivedPollingTime(child, depth + 1, &value))
                continue;
            // The first time found replaces the "none" mark, later ones only if smaller. Children
            // giving 500, none and 200 lead to 500, then no change, then 200.
            if (known == kNoPollingTime || value < static_cast<uint32_t>(known))
                known = value;
        }
    }
    if (known == kNoPollingTime)
        return false;
    *result = static_cast<uint32_t>(known);
    return true;
}

// ---- NodeInfoHolder -------------------------------------------------------------------------

RefImplFeatures::NodeInfoHolder::NodeInfoHolder(INode* n, EInterfaceType type, RefImplFeatures* owner)
    : CNodeCallback(n, cbPostOutsideLock), node(n), features(owner)
{
    // The name is indispensable and its absence ends the build, whereas a display name, tooltip or
    // description that comes back null is accepted.
    info.name = Pooled(n->GetName());
    if (!info.name)
        throw std::bad_alloc();
    nameObject = llk::cString::New(info.name, false);
    if (!nameObject)
        throw std::bad_alloc();
    nameObject->Retain();
    info.displayName = Pooled(n->GetDisplayName());
    // Only nodes that are not cachable get a polling time here, their own before a derived one;
    // otherwise the field keeps its initial value.
    if (!n->IsCachable()) {
        const int64_t own = n->GetPollingTime();
        uint32_t derived = 0;
        if (own >= 0)
            info.pollingTime = static_cast<uint32_t>(own);
        else if (owner->DerivedPollingTime(n, 0, &derived))
            info.pollingTime = derived;
    }
    implemented = n->GetAccessMode() != NI;
    if (type == intfIInteger || type == intfIFloat) {
        // The type promises one of the two interfaces, so when the integer cast gives null the
        // float pointer is used without a further test.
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
    // Needs no flag: cachingFlags keeps its initial value.
    case WriteThrough:
        break;
    default:
        throw GenICam::RuntimeException(
            GenICam::FormatMessage("invalid caching mode: %d", static_cast<int>(n->GetCachingMode())));
    }
    if (type == intfIEnumeration) {
        node_vector list;
        dynamic_cast<IEnumeration*>(n)->GetEntries(list);
        // Sized once and not resized afterwards, because the owner's mEntryRecords receives
        // pointers to these elements.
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
        // A second loop, so that the owner gets no pointer to a record if translating one of the
        // entries throws.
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
    // Registered with cbPostOutsideLock, so this runs after the node map's lock has been left.
    features->Invalidated(this);
}

// Without `full` the node is not asked for its access mode, and the flags tell only the caching
// behaviour.
void RefImplFeatures::NodeInfoHolder::FillFeatureInfo(LrxFeatureInfo* out, bool full)
{
    uint32_t flags = cachingFlags;
    if (full) {
        switch (node->GetAccessMode()) {
        // A feature that is not implemented loses its caching flags too. The zero polling time
        // goes into the held record, so later calls answer it as well.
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
    // Set in the copy only, so the access flags of one call do not carry over into the next.
    out->flags = flags;
}
} // namespace lrx
