/*
 * Loads feature descriptions into a node map and gives typed access to the features by name.
 * Loading runs in order: BeginLoad, the load calls, then Finalize. Lookup refuses names until
 * Finalize has succeeded, and Clear empties the map again. Typed reads and writes resolve a name
 * to a node, check its data type and let the node work against the shared map. Typed writes and
 * commands end in Write, which turns the map's list of touched nodes into notifications to the
 * delegate. Information records come from FillInfo, which relies on the affected and selected
 * lists cached as user data on the node.
 */
#include "Features.h"

#include "GikBoolNode.h"
#include "GikEnumNode.h"
#include "GikFormulaNodes.h"
#include "GikNode.h"
#include "GikRegister.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "Port.h"
#include "ZipDescription.h"
#include "llk/ObjectList.h"
#include "llk/ObjectTuple.h"
#include "llk/String.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace lrx {

namespace {

// These values are compared with a node's ClassCode(). A match also justifies the static_cast to
// the concrete node class, so a code and the class it is cast to must stay paired.
constexpr uint32_t kIntReg = 0x1000010A;
constexpr uint32_t kMaskedIntReg = 0x1000010B;
constexpr uint32_t kStringReg = 0x1000010C;
constexpr uint32_t kFloatReg = 0x1000010D;
constexpr uint32_t kInteger = 0x1000020E;
constexpr uint32_t kFloat = 0x1000020F;
constexpr uint32_t kBool = 0x10000210;
constexpr uint32_t kCommand = 0x10000211;
constexpr uint32_t kEnum = 0x10000212;
constexpr uint32_t kString = 0x10000213;
constexpr uint32_t kConverter = 0x10000214;
constexpr uint32_t kSwissKnife = 0x10000215;
constexpr uint32_t kMemory = 0x10000217;
// Upper bound of each record copy to a caller. A caller may pass a smaller record size and then
// gets just the leading part of LrxFeatureInfo.
constexpr uint32_t kInfoSize = sizeof(LrxFeatureInfo);
// Returned by the raw calls when the register node is not readable or not writable at the moment,
// before any data is moved.
constexpr int32_t kNotAccessible = 106;
// Returned when the caller's space cannot hold the full result. The lists and GetEnumRange still
// store as many entries as fit, and GetString stores a shortened text if there is room for at
// least the terminator.
constexpr int32_t kTooSmall = 18;

// A node's user data: its affected (0) and selected (1) feature lists, computed once.
class cNodeLists : public gik::pObject
{
public:
    static cNodeLists* New()
    {
        auto* holder = new cNodeLists();
        holder->mTuple = llk::Retained(llk::cObjectTuple::New(2));
        // A tuple that could not be created is passed on as a non-zero result, so FinishNew learns
        // that the holder is incomplete.
        return gik::FinishNew(holder, holder->mTuple ? 0u : 2u);
    }
    ~cNodeLists() override { llk::ReleaseField(mTuple); }
    // Slot 0 holds the affected list and slot 1 the selected list. A slot stays null until
    // GetLists has collected its list without error.
    llk::cObjectTuple* mTuple = nullptr;
};

// Lets optional node texts go straight into the C records: a missing string becomes a null
// pointer. The text still belongs to the string object, so it is not to be freed.
const char* TextOf(llk::cString* text)
{
    return text ? text->Text() : nullptr;
}

// Guards the casts to gik::pRegisterNode made by the raw calls. A class code added here must
// belong to a class derived from it.
bool IsRegisterClass(uint32_t code)
{
    return code == kIntReg || code == kMaskedIntReg || code == kStringReg || code == kFloatReg ||
           code == kMemory;
}

} // namespace

cFeatures* cFeatures::New(bool polling)
{
    return llk::tFactory::Make<cFeatures>([&](cFeatures* f) { return f->Init(polling); });
}

// The polling choice is kept here as well as handed to the runtime, because FillInfo needs it
// later to derive flags and polling times.
uint32_t cFeatures::Init(bool polling)
{
    mPolling = polling;
    mNodeMap = llk::Retained(gik::cRuntime::New(polling));
    return mNodeMap ? llk::kOK : llk::kNoMemory;
}

// The lists have to go first: DropNodeLists reaches the features through mNodeMap, which the next
// step releases.
cFeatures::~cFeatures()
{
    DropNodeLists();
    llk::ReleaseField(mNodeMap);
}

void cFeatures::DropNodeLists()
{
    // A feature's cached lists retain other features, which may list it back: without this
    // the node map would never be freed.
    llk::cObjectList* features = mNodeMap != nullptr ? mNodeMap->GetFeatures() : nullptr;
    // Walking the features is enough, since lists are attached to no other nodes: FillInfo and
    // GetLists get their nodes from feature lookups, from the map's feature list or from lists
    // already reduced to features.
    for (uint32_t i = 0; features != nullptr && i < features->Count(); ++i)
        static_cast<gik::pNode*>(features->ObjectAt(i))->SetUserData(nullptr);
}

// Maps a node's class to the public data type. Most classes have a fixed type, but a converter or
// swiss knife is asked whether it yields floating point, so two nodes of the same class can
// differ. A class not named here gives LrxFeatureDataUnknown.
uint32_t cFeatures::TypeOfNode(gik::pNode* node)
{
    switch (node->ClassCode()) {
    case kIntReg:
    case kMaskedIntReg:
    case kInteger:
        return LrxFeatureDataInt;
    case kFloatReg:
    case kFloat:
        return LrxFeatureDataFloat;
    case kConverter:
        return static_cast<gik::cConverterNode*>(node)->IsFloating() ? LrxFeatureDataFloat
                                                                     : LrxFeatureDataInt;
    case kSwissKnife:
        return static_cast<gik::cSwissKnifeNode*>(node)->IsFloating() ? LrxFeatureDataFloat
                                                                      : LrxFeatureDataInt;
    case kEnum:
        return LrxFeatureDataEnum;
    case kStringReg:
    case kString:
        return LrxFeatureDataString;
    case kBool:
        return LrxFeatureDataBool;
    case kCommand:
        return LrxFeatureDataCommand;
    case kMemory:
        return LrxFeatureDataRaw;
    default:
        return LrxFeatureDataUnknown;
    }
}

// --- life cycle ---

int32_t cFeatures::BeginLoad()
{
    const uint32_t code = mNodeMap->Prepare();
    // The state moves to loading only if the map could be prepared; after a failure it stays as it
    // was, and the load calls go by that earlier state.
    if (code == 0)
        mState = kLoading;
    return static_cast<int32_t>(code);
}

int32_t cFeatures::LoadXML(const char* text, bool fromFile)
{
    if (mState != kLoading)
        return llk::kBusy;
    return static_cast<int32_t>(mNodeMap->Load(text, fromFile, nullptr, false));
}

// Loads a description with a port registered under portName, and undoes the registration if the
// load fails. A null portName skips the port step. A name the map already has keeps its existing
// port, and the port passed in is then not added.
int32_t cFeatures::LoadXMLWithPort(const char* portName, gik::pObject* port, const char* text, bool fromFile,
                                   bool replace, tLoadHook hook, void* context)
{
    if (mState != kLoading)
        return llk::kBusy;
    // The hook is set just for this load. Each way out below clears it again, so that a later load
    // cannot call it with a context that has gone.
    mNodeMap->SetLoadHook(hook, context);
    bool added = false;
    if (portName && !mNodeMap->HasPort(portName)) {
        const uint32_t code = mNodeMap->AddPort(portName, port);
        if (code != 0) {
            mNodeMap->SetLoadHook(nullptr, nullptr);
            return static_cast<int32_t>(code);
        }
        // Remembers that this call registered the port. Only then may a failed load remove it; a
        // port from an earlier load may still serve nodes that are already in the map.
        added = true;
    }
    // The port is registered before the load, so it is already known to the map while the
    // description is being read.
    const uint32_t code = mNodeMap->Load(text, fromFile, nullptr, replace);
    if (code != 0 && added)
        mNodeMap->RemovePort(portName);
    mNodeMap->SetLoadHook(nullptr, nullptr);
    return static_cast<int32_t>(code);
}

// Fetches the description from the port itself, in two calls: the first passes no buffer and asks
// for the length, the second fills a buffer of that length. A packed description is unpacked
// before it goes on to LoadXMLWithPort, with the same port.
int32_t cFeatures::LoadModuleXML(const char* portName, pPort* port, bool replace, tLoadHook hook,
                                 void* context)
{
    if (mState != kLoading)
        return llk::kBusy;
    uint64_t length = 0;
    bool zip = false;
    int32_t code = port->GetDescription(nullptr, &length, &zip);
    if (code != 0)
        return code;
    // An empty description still gets a one-byte buffer, which calloc sets to zero, so the text
    // passed on is an empty string and not a null pointer.
    if (length == 0)
        length = 1;
    // Refuses an excessive length before memory is taken for it. The extra byte leaves room for a
    // terminator on top of the largest description.
    if (length > kMaximumDescription + 1)
        return llk::kNoMemory;
    char* text = static_cast<char*>(std::calloc(length, 1));
    if (!text)
        return llk::kNoMemory;
    // The second call gets its own size variable, so that length keeps stating how large the
    // buffer is.
    uint64_t size = length;
    code = port->GetDescription(text, &size, &zip);
    if (code == 0 && zip) {
        char* unpacked = nullptr;
        // The text read is at most the buffer sized above.
        code = UnpackZipDescription(reinterpret_cast<const uint8_t*>(text), length - 1, &unpacked);
        // The packed bytes are freed whether or not unpacking worked. From here text owns the
        // unpacked buffer, or is null after a failure that set none, and the free at the end
        // covers both cases.
        std::free(text);
        text = unpacked;
    }
    if (code == 0)
        code = LoadXMLWithPort(portName, port, text, false, replace, hook, context);
    std::free(text);
    return code;
}

// Ends the loading phase even if the map reports an error. The result is kept in mFinalizeResult,
// which makes lookups and lists return kClosed, while the kFinalized state still lets Clear start
// over.
int32_t cFeatures::Finalize()
{
    if (mState != kLoading)
        return llk::kBusy;
    mFinalizeResult = mNodeMap->Finalize();
    mState = kFinalized;
    return static_cast<int32_t>(mFinalizeResult);
}

// Works only after Finalize. To give up a load halfway, call Finalize first, whatever it returns,
// and then Clear.
int32_t cFeatures::Clear()
{
    if (mState != kFinalized)
        return llk::kBusy;
    // Must come before the map is cleared, because the features holding the cached lists are found
    // through the map.
    DropNodeLists();
    mNodeMap->Clear();
    mFinalizeResult = 0;
    mState = kEmpty;
    return 0;
}

int32_t cFeatures::RemoveNode(const char* name)
{
    return static_cast<int32_t>(mNodeMap->RemoveNode(name));
}

int32_t cFeatures::SetCategoryPath(const char* name, const char* path)
{
    return static_cast<int32_t>(mNodeMap->SetCategoryPath(name, path));
}

void cFeatures::ExcludeCategory(const char* path)
{
    mNodeMap->ExcludeCategory(path);
}

// --- lookups ---

int32_t cFeatures::Lookup(const char* name, bool featuresOnly, uint32_t type, gik::pNode** node)
{
    // A map whose finalise failed is never served: its nodes may be half linked.
    if (mState != kFinalized || mFinalizeResult != 0)
        return llk::kClosed;
    gik::pNode* found = name ? mNodeMap->FindNode(name, featuresOnly) : nullptr;
    if (!found)
        return llk::kNotFound;
    // Type 0 means that the caller takes a node of whatever type. Otherwise the derived type must
    // match exactly: an integer feature is not served through the float calls, for instance.
    if (type != 0 && TypeOfNode(found) != type)
        return kWrongNodeClass;
    *node = found;
    return 0;
}

// Asks the node map directly, without the state check made by Lookup. A true result therefore does
// not promise that the other calls will serve the name yet.
bool cFeatures::Exists(const char* name)
{
    return name && mNodeMap->FindNode(name, false) != nullptr;
}

// Accepts internal nodes as well as features, while GetFeatureType takes features alone. With a
// null type it merely checks that the name can be looked up.
int32_t cFeatures::GetType(const char* name, uint32_t* type)
{
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, false, 0, &node);
    if (code == 0 && type)
        *type = TypeOfNode(node);
    return code;
}

int32_t cFeatures::GetFeatureType(const char* name, uint32_t* type)
{
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, 0, &node);
    if (code == 0 && type)
        *type = TypeOfNode(node);
    return code;
}

// Both answers are worked out at the time of the call, against the current map. Either pointer may
// be null if the caller does not need that answer.
int32_t cFeatures::GetAccess(const char* name, bool* readable, bool* writable)
{
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, 0, &node);
    if (code != 0)
        return code;
    if (readable)
        *readable = node->IsReadable(mNodeMap);
    if (writable)
        *writable = node->IsWritable(mNodeMap);
    return 0;
}

// Follows a feature to the node at the end of its chain and accepts it only if it is a register.
// This is how the raw calls reach the bytes behind a typed feature. The terminal is set on success
// only.
int32_t cFeatures::RegisterOf(gik::pNode* node, gik::pNode** terminal)
{
    gik::pNode* end = node->GetTerminal();
    if (!end || !IsRegisterClass(end->ClassCode()))
        return kWrongNodeClass;
    *terminal = end;
    return 0;
}

int32_t cFeatures::GetRawLength(const char* name, uint32_t* length)
{
    if (!length)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, 0, &node);
    // The same variable serves as input and output: RegisterOf has its own copy of the pointer and
    // replaces this one only when it succeeds.
    if (code == 0)
        code = RegisterOf(node, &node);
    if (code == 0)
        *length = static_cast<gik::pRegisterNode*>(node)->GetLength(mNodeMap);
    return code;
}

// --- information records and lists ---

int32_t cFeatures::GetLists(gik::pNode* node, llk::cObjectList** affected, llk::cObjectList** selected)
{
    // The lists are collected on first use and kept as the node's user data, so later calls for
    // the same node return them without walking the nodes again.
    auto* holder = static_cast<cNodeLists*>(node->GetUserData());
    if (!holder) {
        holder = cNodeLists::New();
        if (!holder)
            return llk::kNoMemory;
        node->SetUserData(holder);
    }
    llk::cObjectTuple* tuple = holder->mTuple;
    for (uint32_t item = 0; item < 2; ++item) {
        // Each slot is filled on its own. If the affected list was stored but collecting the
        // selected one failed, the next call keeps slot 0 and retries slot 1 alone.
        if (tuple->ObjectAt(item))
            continue;
        llk::cObjectList* list = llk::cObjectList::New(32, true);
        if (!list)
            return llk::kNotFound;
        const uint32_t code =
            item == 0 ? node->CollectAffected(mNodeMap, list) : node->CollectSelected(mNodeMap, list);
        if (code != 0)
            return llk::kCannotOpen;
        // A feature is not listed as affecting or selecting itself. Otherwise affectsOthers and
        // selectsOthers could be true with no other feature involved.
        list->Remove(node);
        // Only features are listed.
        list->RemoveIf(
            [](llk::pObject* entry, void* map) {
                return !static_cast<gik::cRuntime*>(map)->IsFeature(static_cast<gik::pNode*>(entry));
            },
            mNodeMap);
        // Stored only after collecting and filtering are complete, so a failure on the way never
        // leaves a partial list in the cache.
        tuple->SetObjectAt(item, list);
    }
    *affected = static_cast<llk::cObjectList*>(tuple->ObjectAt(0));
    *selected = static_cast<llk::cObjectList*>(tuple->ObjectAt(1));
    return 0;
}

// Builds the full record of one node. The text pointers are borrowed from the node's strings, so
// the record is usable only as long as those live. The lists are fetched first, so on failure info
// is left untouched.
int32_t cFeatures::FillInfo(gik::pNode* node, LrxFeatureInfo* info)
{
    llk::cObjectList* affected = nullptr;
    llk::cObjectList* selected = nullptr;
    const int32_t code = GetLists(node, &affected, &selected);
    if (code != 0)
        return code;
    std::memset(info, 0, sizeof(*info));
    info->name = TextOf(node->GetName(false));
    info->category = TextOf(node->GetCategoryPath());
    // A node without a display name shows its plain name.
    info->displayName = node->GetName(true) ? TextOf(node->GetName(true)) : info->name;
    info->pollingTime = static_cast<uint32_t>(node->GetPollingTime());
    info->unit = TextOf(node->GetUnit());
    info->representation = TextOf(node->GetRepresentation());
    info->visibility = node->GetVisibility();
    info->tooltip = TextOf(node->GetDescription(true));
    info->description = TextOf(node->GetDescription(false));
    info->nameSpace = TextOf(node->GetNameSpace());
    info->dataType = TypeOfNode(node);
    info->streamable = node->IsStreamable();
    info->affectsOthers = affected->Count() > 0;
    info->selectsOthers = selected->Count() > 0;
    uint32_t flags = 0;
    if (node->IsReadable(mNodeMap))
        flags |= LrxFeatureFlagsRead;
    if (node->IsWritable(mNodeMap))
        flags |= LrxFeatureFlagsWrite;
    if (node->IsNoCache())
        flags |= LrxFeatureFlagsVolatile;
    if (node->IsWriteAround())
        flags |= LrxFeatureFlagsWriteAround;
    // Constant means that nothing can change the value behind a cached copy: it is not writable,
    // not volatile, and no invalidator is attached. For example, a readable, cached node without
    // invalidator gets Read and Const.
    if (!(flags & (LrxFeatureFlagsWrite | LrxFeatureFlagsVolatile)) && !node->HasInvalidator())
        flags |= LrxFeatureFlagsConst;
    // With polling on, whatever is not constant counts as volatile, and a missing polling time
    // becomes 1000. A writable feature with time 0 ends up with Volatile and 1000, while one with
    // time 200 keeps 200. This has to follow the Const decision, which would otherwise see the
    // Volatile flag added here.
    if (mPolling && !(flags & LrxFeatureFlagsConst)) {
        flags |= LrxFeatureFlagsVolatile;
        if (info->pollingTime == 0)
            info->pollingTime = 1000;
    }
    info->flags = flags;
    return 0;
}

int32_t cFeatures::GetInfo(const char* name, void* buffer, uint32_t size)
{
    if (!buffer)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, 0, &node);
    // The record is filled locally and then copied, so the caller's buffer stays unchanged on
    // error and receives no more than size bytes.
    LrxFeatureInfo info;
    if (code == 0)
        code = FillInfo(node, &info);
    if (code == 0)
        std::memcpy(buffer, &info, size < kInfoSize ? size : kInfoSize);
    return code;
}

// Lists the visible features. Features whose record cannot be built, or which are invisible, take
// no slot. With a null buffer the call just counts, so a caller can ask for the count first and
// then pass enough room.
int32_t cFeatures::ListAll(void* buffer, uint32_t recordSize, uint32_t capacity, uint32_t* count)
{
    if (mState != kFinalized || mFinalizeResult != 0)
        return llk::kClosed;
    llk::cObjectList* features = mNodeMap->GetFeatures();
    if (!features)
        return 0;
    const uint32_t size = recordSize < kInfoSize ? recordSize : kInfoSize;
    uint32_t found = 0;
    for (uint32_t i = 0; i < features->Count(); ++i) {
        LrxFeatureInfo info;
        if (FillInfo(static_cast<gik::pNode*>(features->ObjectAt(i)), &info) != 0 ||
            info.visibility == LrxFeatureVisibilityInvisible)
            continue;
        // Slots are recordSize apart, as the caller laid them out, even if fewer bytes are copied
        // into each. With a recordSize larger than kInfoSize, the rest of each slot is not
        // written. The offset is computed in 64 bits so that it cannot wrap.
        if (buffer && found < capacity)
            std::memcpy(static_cast<uint8_t*>(buffer) + uint64_t(found) * recordSize, &info, size);
        // Counting goes on past the capacity. With 5 visible features and room for 3, three are
        // stored, count becomes 5 and the result is kTooSmall.
        ++found;
    }
    if (count)
        *count = found;
    return buffer && found > capacity ? kTooSmall : 0;
}

// Serves both ListSelected and ListAffected from the lists cached by GetLists. Unlike ListAll it
// does not leave out invisible features, so slot i always belongs to list entry i.
int32_t cFeatures::ListOf(const char* name, bool selected, void* buffer, uint32_t recordSize,
                          uint32_t capacity, uint32_t* count)
{
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, 0, &node);
    llk::cObjectList* lists[2] = {nullptr, nullptr};
    if (code == 0)
        code = GetLists(node, &lists[0], &lists[1]);
    if (code != 0)
        return code;
    llk::cObjectList* list = lists[selected ? 1 : 0];
    const uint32_t size = recordSize < kInfoSize ? recordSize : kInfoSize;
    if (buffer) {
        for (uint32_t i = 0; i < list->Count() && i < capacity; ++i) {
            LrxFeatureInfo info;
            if (FillInfo(static_cast<gik::pNode*>(list->ObjectAt(i)), &info) == 0)
                std::memcpy(static_cast<uint8_t*>(buffer) + uint64_t(i) * recordSize, &info, size);
        }
    }
    // Reports the whole list length, not the number stored, so the caller knows how much room a
    // second call needs.
    if (count)
        *count = list->Count();
    return buffer && list->Count() > capacity ? kTooSmall : 0;
}

int32_t cFeatures::ListSelected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                                uint32_t* count)
{
    return ListOf(name, true, buffer, recordSize, capacity, count);
}

int32_t cFeatures::ListAffected(const char* name, void* buffer, uint32_t recordSize, uint32_t capacity,
                                uint32_t* count)
{
    return ListOf(name, false, buffer, recordSize, capacity, count);
}

// Shows the visitor one record at a time, invisible features included. The record lives on this
// stack frame and is reused, so a visitor must copy what it wants to keep. A visitor that returns
// false ends the walk, which still counts as success.
int32_t cFeatures::ForEachInfo(tInfoVisitor visitor, void* context)
{
    if (mState != kFinalized || mFinalizeResult != 0)
        return llk::kClosed;
    llk::cObjectList* features = mNodeMap->GetFeatures();
    for (uint32_t i = 0; features && i < features->Count(); ++i) {
        LrxFeatureInfo info;
        if (FillInfo(static_cast<gik::pNode*>(features->ObjectAt(i)), &info) != 0)
            continue;
        if (!visitor(&info, context))
            break;
    }
    return 0;
}

// --- reads and writes ---

namespace {

// The type of the out pointer selects the conversion: double, bool, or otherwise a 64-bit integer.
// A read that succeeds without giving a value is reported as kCannotOpen, and out is written on
// success only.
template <typename Number> int32_t ReadNumber(gik::cRuntime* map, gik::pNode* node, Number* out)
{
    gik::cValue* value = nullptr;
    const uint32_t code = node->GetValue(map, &value, nullptr);
    if (code != 0)
        return static_cast<int32_t>(code);
    if (!value)
        return llk::kCannotOpen;
    if constexpr (std::is_same<Number, double>::value)
        *out = value->GetFloat();
    else if constexpr (std::is_same<Number, bool>::value)
        *out = value->GetBool();
    else
        *out = value->GetInt64();
    return 0;
}

} // namespace

// Common path of typed writes and commands: performs the change, then tells the delegate which
// features it made stale. Setters pass a freshly made value, so a null one means that it could not
// be created and gives kNoMemory; a command has no value and passes null on purpose.
int32_t cFeatures::Write(gik::pNode* node, gik::cValue* value, bool command)
{
    if (!command && !value)
        return llk::kNoMemory;
    // Drops nodes left over from earlier operations, so that the list afterwards names just what
    // this write touched.
    mNodeMap->GetTouched()->RemoveAll();
    const uint32_t code = command ? static_cast<gik::cCommandNode*>(node)->Execute(mNodeMap)
                                  : node->SetValue(mNodeMap, value, nullptr);
    llk::cObjectList* touched = mNodeMap->GetTouched();
    // After a failure, or with nobody to tell, the touched nodes are dropped without notice.
    if (code != 0 || !mDelegate) {
        touched->RemoveAll();
        return static_cast<int32_t>(code);
    }
    // Keep the list of this write: callbacks may run requests that touch the map again.
    llk::cObjectList* names = llk::cObjectList::New(touched->Count() + 1, true);
    for (uint32_t i = 0; names && i < touched->Count(); ++i) {
        auto* other = static_cast<gik::pNode*>(touched->ObjectAt(i));
        // The written node is left out here because it gets its own notification at the end, after
        // the features that depend on it. Nodes without a name cannot be reported and are skipped.
        if (other != node && other->GetName(false))
            names->Add(other->GetName(false));
    }
    touched->RemoveAll();
    for (uint32_t i = 0; names && i < names->Count(); ++i)
        mDelegate->NotifyInvalidated(static_cast<llk::cString*>(names->ObjectAt(i)), true);
    if (node->GetName(false))
        mDelegate->NotifyInvalidated(node->GetName(false), true);
    return 0;
}

int32_t cFeatures::GetInt(const char* name, int64_t* value)
{
    if (!value)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return ReadNumber(mNodeMap, node, value); });
}

// Same as GetInt, but also finds internal nodes that are not features. SetNodeInt, GetNodeBool and
// SetNodeBool differ from their plain counterparts in the same way.
int32_t cFeatures::GetNodeInt(const char* name, int64_t* value)
{
    if (!value)
        return kNullOut;
    return WithNode(name, false, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return ReadNumber(mNodeMap, node, value); });
}

int32_t cFeatures::SetInt(const char* name, int64_t value)
{
    return WithNode(name, true, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return Write(node, gik::cValue::NewInt64(value), false); });
}

int32_t cFeatures::SetNodeInt(const char* name, int64_t value)
{
    return WithNode(name, false, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return Write(node, gik::cValue::NewInt64(value), false); });
}

namespace {
// Shared by the integer and float ranges, with Number choosing the conversion. A limit that the
// node does not supply leaves its output as the caller set it, and either output may be null.
template <typename Number>
int32_t RangeOf(gik::cRuntime* map, gik::pNode* node, Number* minimum, Number* maximum)
{
    gik::cValue* low = nullptr;
    gik::cValue* high = nullptr;
    const uint32_t code = node->GetRange(map, &low, &high);
    if (code != 0)
        return static_cast<int32_t>(code);
    if (minimum && low)
        *minimum = std::is_same<Number, double>::value ? Number(low->GetFloat()) : Number(low->GetInt64());
    if (maximum && high)
        *maximum = std::is_same<Number, double>::value ? Number(high->GetFloat()) : Number(high->GetInt64());
    return 0;
}

template <typename Number>
int32_t IncrementOf(gik::cRuntime* map, gik::pNode* node, Number* increment, bool* hasIncrement)
{
    gik::cValue* step = nullptr;
    const uint32_t code = node->GetIncrement(map, &step);
    const bool has = code == 0 && step;
    // Code 105 is not treated as a failure: the call returns 0, hasIncrement becomes false and the
    // increment is left unwritten. Other non-zero codes go to the caller.
    if (code != 0 && code != 105)
        return static_cast<int32_t>(code);
    if (has && increment)
        *increment =
            std::is_same<Number, double>::value ? Number(step->GetFloat()) : Number(step->GetInt64());
    if (hasIncrement)
        *hasIncrement = has;
    return 0;
}
} // namespace

int32_t cFeatures::GetIntRange(const char* name, int64_t* minimum, int64_t* maximum)
{
    return WithNode(name, true, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return RangeOf(mNodeMap, node, minimum, maximum); });
}

int32_t cFeatures::GetIntIncrement(const char* name, int64_t* increment, bool* hasIncrement)
{
    if (!increment)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataInt,
                    [&](gik::pNode* node) { return IncrementOf(mNodeMap, node, increment, hasIncrement); });
}

int32_t cFeatures::GetFloat(const char* name, double* value)
{
    if (!value)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataFloat,
                    [&](gik::pNode* node) { return ReadNumber(mNodeMap, node, value); });
}

int32_t cFeatures::SetFloat(const char* name, double value)
{
    return WithNode(name, true, LrxFeatureDataFloat,
                    [&](gik::pNode* node) { return Write(node, gik::cValue::NewFloat(value), false); });
}

int32_t cFeatures::GetFloatRange(const char* name, double* minimum, double* maximum)
{
    return WithNode(name, true, LrxFeatureDataFloat,
                    [&](gik::pNode* node) { return RangeOf(mNodeMap, node, minimum, maximum); });
}

int32_t cFeatures::GetFloatIncrement(const char* name, double* increment, bool* hasIncrement)
{
    return WithNode(name, true, LrxFeatureDataFloat,
                    [&](gik::pNode* node) { return IncrementOf(mNodeMap, node, increment, hasIncrement); });
}

int32_t cFeatures::GetBool(const char* name, bool* value)
{
    if (!value)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataBool,
                    [&](gik::pNode* node) { return ReadNumber(mNodeMap, node, value); });
}

int32_t cFeatures::GetNodeBool(const char* name, bool* value)
{
    if (!value)
        return kNullOut;
    return WithNode(name, false, LrxFeatureDataBool,
                    [&](gik::pNode* node) { return ReadNumber(mNodeMap, node, value); });
}

int32_t cFeatures::SetBool(const char* name, bool value)
{
    return WithNode(name, true, LrxFeatureDataBool,
                    [&](gik::pNode* node) { return Write(node, gik::cValue::NewBool(value), false); });
}

int32_t cFeatures::SetNodeBool(const char* name, bool value)
{
    return WithNode(name, false, LrxFeatureDataBool,
                    [&](gik::pNode* node) { return Write(node, gik::cValue::NewBool(value), false); });
}

// With a null buffer, size receives the bytes needed including the terminator. Otherwise size is
// the buffer's capacity and is not changed.
int32_t cFeatures::GetString(const char* name, char* buffer, uint32_t* size)
{
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, LrxFeatureDataString, &node);
    if (code != 0)
        return code;
    if (!size)
        return kNullOut;
    gik::cValue* value = nullptr;
    code = static_cast<int32_t>(node->GetValue(mNodeMap, &value, nullptr));
    if (code != 0)
        return code;
    const char* text = nullptr;
    if (!value || !value->GetString(&text) || !text)
        return kWrongNodeClass;
    const size_t length = std::strlen(text);
    if (!buffer) {
        *size = length + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length + 1);
        return 0;
    }
    if (*size == 0)
        return kTooSmall;
    if (length + 1 <= *size) {
        std::memcpy(buffer, text, length + 1);
        return 0;
    }
    // A text that is too long is cut but always terminated. "Hello" into 4 bytes stores "Hel" and
    // the terminator, and kTooSmall tells the caller that it is incomplete.
    std::memcpy(buffer, text, *size - 1);
    buffer[*size - 1] = '\0';
    return kTooSmall;
}

int32_t cFeatures::SetString(const char* name, const char* text)
{
    if (!text)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataString, [&](gik::pNode* node) {
        return Write(node, gik::cValue::NewWithString(llk::cString::New(text)), false);
    });
}

int32_t cFeatures::GetEnum(const char* name, const char** entry)
{
    if (!entry)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    if (code != 0)
        return code;
    gik::cValue* value = nullptr;
    code = static_cast<int32_t>(node->GetValue(mNodeMap, &value, nullptr));
    if (code != 0)
        return code;
    if (!value)
        return llk::kCannotOpen;
    // The node's current value is translated to the entry's name by the enum node itself, which
    // sets entry.
    return static_cast<int32_t>(static_cast<gik::cEnumNode*>(node)->GetEntryName(mNodeMap, value, entry));
}

int32_t cFeatures::SetEnum(const char* name, const char* entry)
{
    if (!entry)
        return kNullOut;
    return WithNode(name, true, LrxFeatureDataEnum, [&](gik::pNode* node) {
        return Write(node, gik::cValue::NewWithString(llk::cString::New(entry)), false);
    });
}

int32_t cFeatures::GetEnumRange(const char* name, const char** entries, uint32_t* count)
{
    if (!count)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    if (code != 0)
        return code;
    llk::cObjectList* list = nullptr;
    code = static_cast<int32_t>(static_cast<gik::cEnumNode*>(node)->GetAvailableEntries(mNodeMap, &list));
    if (code != 0)
        return code;
    const uint32_t available = list ? list->Count() : 0;
    // Asking with no array or with a count of 0 returns how many entries are available now,
    // without storing names.
    if (!entries || *count == 0) {
        *count = available;
        return 0;
    }
    const uint32_t stored = *count < available ? *count : available;
    for (uint32_t i = 0; i < stored; ++i) {
        auto* entry = static_cast<gik::cValue*>(list->ObjectAt(i));
        const char* text = nullptr;
        entries[i] = entry && entry->GetString(&text) ? text : nullptr;
    }
    *count = stored;
    // When the array is too short, count holds the number stored, unlike in the feature lists.
    // With 6 available and room for 4, count stays 4; the full number comes from a call with a
    // null array.
    return stored < available ? kTooSmall : 0;
}

namespace {
// Wraps an entry name in the value form that the enum node searches by. Callers have already
// refused a null entry, so they read a null result as lack of memory.
gik::cValue* NameValue(const char* entry)
{
    return entry ? gik::cValue::NewWithString(llk::cString::New(entry)) : nullptr;
}
} // namespace

int32_t cFeatures::GetEnumEntryValue(const char* name, const char* entry, int64_t* value)
{
    if (!value || !entry)
        return kNullOut;
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    gik::cValue* wanted = NameValue(entry);
    // A failed lookup takes precedence over a value that could not be created, so the caller
    // learns first that the feature is not usable. The other entry calls keep the same order.
    if (code != 0 || !wanted)
        return code != 0 ? code : llk::kNoMemory;
    return static_cast<int32_t>(static_cast<gik::cEnumNode*>(node)->GetEntryValue(mNodeMap, wanted, value));
}

int32_t cFeatures::GetEnumEntryName(const char* name, int64_t value, const char** entry)
{
    if (!entry)
        return kNullOut;
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    gik::cValue* number = gik::cValue::NewInt64(value);
    if (code != 0 || !number)
        return code != 0 ? code : llk::kNoMemory;
    return static_cast<int32_t>(static_cast<gik::cEnumNode*>(node)->GetEntryName(mNodeMap, number, entry));
}

int32_t cFeatures::IsEnumEntryAvailable(const char* name, const char* entry, bool* available)
{
    if (!available || !entry)
        return kNullOut;
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    gik::cValue* wanted = NameValue(entry);
    if (code != 0 || !wanted)
        return code != 0 ? code : llk::kNoMemory;
    return static_cast<int32_t>(
        static_cast<gik::cEnumNode*>(node)->IsEntryAvailable(mNodeMap, wanted, available));
}

// Gathers one entry's record in three steps, each run only if the one before succeeded. The fields
// are written as they arrive, so after an error the record may be partly filled and must not be
// used.
int32_t cFeatures::GetEnumEntry(const char* name, const char* entry, LrxFeatureEnumEntry* record)
{
    if (!record || !entry)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, LrxFeatureDataEnum, &node);
    gik::cValue* wanted = NameValue(entry);
    if (code != 0 || !wanted)
        return code != 0 ? code : llk::kNoMemory;
    auto* enumeration = static_cast<gik::cEnumNode*>(node);
    code = static_cast<int32_t>(enumeration->GetEntryValue(mNodeMap, wanted, &record->value));
    if (code == 0)
        code = static_cast<int32_t>(enumeration->GetEntryNames(mNodeMap, wanted, &record->name,
                                                               &record->description, &record->displayName));
    uint32_t visibility = 0;
    if (code == 0)
        code = static_cast<int32_t>(
            enumeration->GetEntryTexts(mNodeMap, wanted, &visibility, &record->tooltip, &record->nameSpace));
    if (code == 0)
        record->visibility = visibility;
    return code;
}

int32_t cFeatures::RunCommand(const char* name)
{
    return WithNode(name, true, LrxFeatureDataCommand,
                    [&](gik::pNode* node) { return Write(node, nullptr, true); });
}

int32_t cFeatures::IsCommandDone(const char* name, bool* done)
{
    if (!done)
        return kNullOut;
    gik::pNode* node = nullptr;
    const int32_t code = Lookup(name, true, LrxFeatureDataCommand, &node);
    if (code != 0)
        return code;
    // A command that cannot be read back offers no way to follow its progress, so it is reported
    // as done.
    if (!node->IsReadable(mNodeMap)) {
        *done = true;
        return 0;
    }
    return static_cast<int32_t>(static_cast<gik::cCommandNode*>(node)->IsDone(mNodeMap, done));
}

// Reads the bytes of the register behind a feature, whatever the feature's type. On entry length
// is the buffer's capacity; on success it is the number of bytes read.
int32_t cFeatures::GetRaw(const char* name, void* buffer, uint32_t* length)
{
    if (!buffer || !length)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, 0, &node);
    if (code == 0)
        code = RegisterOf(node, &node);
    if (code != 0)
        return code;
    if (!node->IsReadable(mNodeMap))
        return kNotAccessible;
    auto* reg = static_cast<gik::pRegisterNode*>(node);
    const uint32_t size = reg->GetLength(mNodeMap);
    // Never past the register, nor past the caller's buffer.
    const uint64_t wanted = *length < size ? *length : size;
    uint64_t done = 0;
    code = static_cast<int32_t>(reg->Read(mNodeMap, wanted, buffer, &done));
    // The reported count is capped at what was asked for. With a 16-byte buffer and a 4-byte
    // register, 4 bytes are requested and length comes back as 4 at most.
    if (code == 0)
        *length = static_cast<uint32_t>(done < wanted ? done : wanted);
    return code;
}

int32_t cFeatures::SetRaw(const char* name, const void* buffer, uint32_t* length)
{
    if (!buffer || !length)
        return kNullOut;
    gik::pNode* node = nullptr;
    int32_t code = Lookup(name, true, 0, &node);
    if (code == 0)
        code = RegisterOf(node, &node);
    if (code != 0)
        return code;
    if (!node->IsWritable(mNodeMap))
        return kNotAccessible;
    auto* reg = static_cast<gik::pRegisterNode*>(node);
    const uint32_t size = reg->GetLength(mNodeMap);
    // Writes no more than the register holds: 10 bytes offered to an 8-byte register send the
    // first 8, and length then tells the caller how many were taken.
    const uint64_t wanted = *length < size ? *length : size;
    uint64_t done = 0;
    code = static_cast<int32_t>(reg->Write(mNodeMap, wanted, buffer, &done));
    // The typed value cached from before no longer holds.
    reg->DropCache();
    // The touched nodes are dropped here whether or not the write succeeded, so a raw write sends
    // no notifications from this method and leaves none for a later ReportTouched.
    mNodeMap->GetTouched()->RemoveAll();
    if (code == 0)
        *length = static_cast<uint32_t>(done < wanted ? done : wanted);
    return code;
}

int32_t cFeatures::Invalidate(const char* name)
{
    gik::pNode* node = name ? mNodeMap->FindNode(name, false) : nullptr;
    if (!node)
        return llk::kNotFound;
    return static_cast<int32_t>(node->Invalidate(mNodeMap));
}

// Works on the nodes the map has gathered as touched: with empty set they are forgotten without
// notice, otherwise each named one is reported to the delegate. Reporting does not empty the list;
// that takes a call with empty set, or the next Write.
void cFeatures::ReportTouched(bool empty)
{
    llk::cObjectList* touched = mNodeMap->GetTouched();
    if (empty) {
        touched->RemoveAll();
        return;
    }
    if (!mDelegate)
        return;
    for (uint32_t i = 0; i < touched->Count(); ++i) {
        auto* node = static_cast<gik::pNode*>(touched->ObjectAt(i));
        if (node->GetName(false))
            mDelegate->NotifyInvalidated(node->GetName(false), true);
    }
}

} // namespace lrx
