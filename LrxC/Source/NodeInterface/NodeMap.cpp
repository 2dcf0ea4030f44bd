/*
 * Builds a node map from a description's XML text and runs its operations on one gik runtime.
 * Building goes in a fixed order: load with a hook that collects the extras, register the ports,
 * finalize, then wrap the engine's nodes; a failure at any step tears down what exists. Later
 * operations that touch the runtime open a cAccess, which takes the lock and counts nesting.
 * Written and touched nodes gather until the outermost access ends, and Report then turns them
 * into callbacks. Port failures travel in mFailure past the engine, which passes on only result
 * codes, and Check throws them again.
 */
#include "NodeMap.h"

#include "NodeExceptions.h"
#include "NodePorts.h"
#include "NodeWrappers.h"

#include <GikEnumNode.h>
#include <GikNotification.h>
#include <GikPort.h>
#include <GikRegister.h>
#include <GikRuntime.h>
#include <algorithm>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>
#include <llk/ObjectMap.h>
#include <new>
#include <tinyxml.h>
#include <unordered_set>

namespace lrx::nodes {

using namespace GenApi;
using namespace GenICam;

namespace {

// Categories nest; deeper than this is taken as a cycle.
constexpr uint32_t kMaxCategoryDepth = 64;

// Collects the extras. A description without a "Root" category still makes a map (whose nodes
// are then no features): the engine gets an empty Root that the map does not show.
uint32_t CollectHook(gik::cRuntime*, TiXmlElement* description, void* context)
{
    // The extras are collected before Root is added, so an added Root never enters
    // mExtras.categories and Wrap makes no category node for it.
    auto* extras = static_cast<tDescriptionExtras*>(context);
    const uint32_t result = CollectExtras(description, extras);
    if (result != 0)
        return result;
    const bool rooted = std::any_of(extras->categories.begin(), extras->categories.end(),
                                    [](const tCategoryInfo& info) { return info.name == "Root"; });
    if (!rooted) {
        // TinyXML's InsertEndChild stores a clone, so this element may live on the stack; null
        // means the clone could not be made.
        TiXmlElement root("Category");
        root.SetAttribute("Name", "Root");
        if (description->InsertEndChild(root) == nullptr)
            return gik::kNoMemory;
    }
    return 0;
}

// What the engine said of a description it refused: its first message and the first cause that
// message leaves unsaid, each after a colon.
std::string RefusalReason(const gik::cRuntime* runtime)
{
    // A report "bad node" with the cause "no address" gives ": bad node: no address"; with both
    // texts empty the result is empty, so it can be appended to any message.
    std::string reason;
    for (const std::string* text : {&runtime->FirstReport(), &runtime->FirstCause()}) {
        if (!text->empty())
            reason += ": " + *text;
    }
    return reason;
}

// Engine results as the exceptions of the interface.
[[noreturn]] void Raise(uint32_t result, const std::string& name, const char* operation)
{
    // A result without a case of its own keeps its number in the message. That includes
    // kPortRaised when no exception was stored for it.
    switch (result) {
    case gik::kNoMemory:
        throw BadAllocException(FormatMessage("%s of %s: no memory", operation, name.c_str()));
    case gik::kOutOfRange:
        throw OutOfRangeException(FormatMessage("%s of %s: value out of range", operation, name.c_str()));
    case gik::kNotAccessible:
        throw AccessException(FormatMessage("%s of %s: node not accessible", operation, name.c_str()));
    case gik::kNoSuchOperation:
    case gik::kNotSupported:
        throw LogicalErrorException(FormatMessage("%s of %s: not supported by the node", operation, name.c_str()));
    default:
        throw RuntimeException(FormatMessage("%s of %s failed (%u)", operation, name.c_str(), result));
    }
}

} // namespace

// ---- Access ------------------------------------------------------------------------------

cNodeMap::cAccess::cAccess(const cNodeMap& map)
    : mMap(const_cast<cNodeMap&>(map)), mLock(mMap.mMutex), mPool(std::make_unique<llk::cAutoreleasePool>())
{
    // The depth changes only while the lock is held. Members initialise in declaration order, so
    // the lock is taken before the pool is made and before this line runs.
    ++mMap.mDepth;
}

// Ends the access. Only the outermost one, which brings the depth back to 0, reports; a nested one
// just drains its own pool and leaves its nodes queued for the outer access.
cNodeMap::cAccess::~cAccess()
{
    if (--mMap.mDepth != 0) {
        mPool.reset();
        return;
    }
    // Report uses engine objects, so it runs while the pool still lives, and the pool is drained
    // while the lock is still held.
    mMap.Report();
    mPool.reset();
    // The callbacks move to a local list under the lock, because another thread may fill mDue as
    // soon as the lock is free. At depth 0 this is the thread's last hold on the recursive lock,
    // so unlocking really lets other threads in.
    std::vector<CNodeCallback*> due;
    due.swap(mMap.mDue);
    mLock.unlock();
    for (CNodeCallback* callback : due) {
        // A destructor must not let an exception out, as that would end the program; catching per
        // callback also lets the later ones run.
        try {
            (*callback)(cbPostOutsideLock);
        } catch (...) {
            // A callback's failure is its own; the access it followed has ended.
        }
    }
}

gik::cRuntime* cNodeMap::cAccess::Runtime() const
{
    return mMap.mRuntime;
}

void cNodeMap::cAccess::Check(uint32_t result, const cNodeBase& node, const char* operation) const
{
    if (result == 0)
        return;
    // The port's exception could not pass through the engine, so it was stored and only
    // kPortRaised came back. Swapping it out empties the slot before the rethrow, so a later
    // failure cannot pick up this one.
    if (result == kPortRaised && mMap.mFailure) {
        std::exception_ptr failure;
        failure.swap(mMap.mFailure);
        std::rethrow_exception(failure);
    }
    // An exception stored on the way to a different result does not describe this failure and is
    // dropped.
    mMap.mFailure = nullptr;
    Raise(result, node.GetName(), operation);
}

void cNodeMap::cAccess::Written(cNodeBase* node)
{
    // Queued only: the callbacks run when the outermost access ends, so several writes to a node
    // within it count as one.
    mMap.mWritten.push_back(node);
}

// Under the lock, at the end of the outermost access: the written nodes, then the touched ones,
// each once; inside-lock callbacks run now, the others are kept for after the unlock.
void cNodeMap::Report()
{
    // Both sources are emptied before the early return below, so nodes reached while no callback
    // was registered are not reported to one registered later.
    std::vector<cNodeBase*> reached;
    reached.swap(mWritten);
    llk::cObjectList* touched = mRuntime->GetTouchedNodes();
    for (uint32_t i = 0; touched != nullptr && i < touched->Count(); ++i) {
        // A touched engine node without a wrapper has nobody to report to and is skipped.
        if (cNodeBase* node = WrapperOf(static_cast<gik::pNode*>(touched->ObjectAt(i))))
            reached.push_back(node);
    }
    if (touched != nullptr)
        touched->RemoveAll();
    // Whatever a port stored without a Check picking it up ends with this access.
    mFailure = nullptr;
    if (mCallbacks.empty() || reached.empty())
        return;
    // The first mention decides the place: with A written and then B and A touched, the order is
    // A, B.
    std::vector<cNodeBase*> once;
    std::unordered_set<const cNodeBase*> seen;
    for (cNodeBase* node : reached) {
        if (seen.insert(node).second)
            once.push_back(node);
    }
    // Callbacks are gathered before any of them runs, because a callback may register or remove
    // others and so change mCallbacks during the loop. The map is ordered by handle, so callbacks
    // of one kind on one node run in the order they were registered.
    std::vector<CNodeCallback*> inside;
    for (cNodeBase* node : once) {
        for (const auto& [handle, entry] : mCallbacks) {
            if (entry.node != node)
                continue;
            if (entry.callback->GetCallbackType() == cbPostInsideLock)
                inside.push_back(entry.callback);
            else
                mDue.push_back(entry.callback);
        }
    }
    // Report starts at depth 0. Raising it makes accesses opened by these callbacks nested ones,
    // so they neither enter Report again nor release the lock.
    ++mDepth; // a callback's own accesses report on their own
    for (CNodeCallback* callback : inside) {
        try {
            (*callback)(cbPostInsideLock);
        } catch (...) {
        }
    }
    --mDepth;
}

// ---- Building ----------------------------------------------------------------------------

cNodeMap::cNodeMap(const std::string& xml, const gcstring& deviceName) : mDeviceName(deviceName)
{
    // A constructor that throws gets no destructor call, so the runtime and ports held by raw
    // pointers must be released here.
    try {
        Build(xml);
    } catch (...) {
        Teardown();
        throw;
    }
}

void cNodeMap::Build(const std::string& xml)
{
    // Drains when Build is left, also by an exception, and so before the constructor's Teardown
    // runs.
    llk::cAutoreleasePool pool;
    mRuntime = gik::cRuntime::New(false);
    if (mRuntime == nullptr)
        throw BadAllocException("no memory for a node map");
    mRuntime->Retain();
    mRuntime->Prepare();
    // The hook writes into mExtras during Load and is taken off right after it, before the result
    // is looked at, so it is gone on failure too.
    mRuntime->SetLoadHook(CollectHook, &mExtras);
    mRuntime->ClearReports();
    uint32_t result = mRuntime->Load(xml.c_str(), false, nullptr, false);
    mRuntime->SetLoadHook(nullptr, nullptr);
    if (result != 0)
        throw RuntimeException(
            FormatMessage("the description does not load (%u)%s", result, RefusalReason(mRuntime).c_str()));
    // Port nodes can be listed only once the description is loaded, and AddPorts registers a port
    // for each named one before Finalize resolves the description.
    AddPorts();
    if ((result = mRuntime->Finalize()) != 0)
        throw RuntimeException(FormatMessage("the description does not resolve (%u)%s", result,
                                             RefusalReason(mRuntime).c_str()));
    Wrap();
}

void cNodeMap::AddPorts()
{
    llk::cObjectMap* nodes = mRuntime->GetNodes();
    for (uint32_t i = 0; i < nodes->Count(); ++i) {
        auto* port = dynamic_cast<gik::cPortNode*>(static_cast<gik::pNode*>(nodes->ObjectAt(i, nullptr)));
        // A port node without a name cannot be bound by name and gets no port.
        if (port == nullptr || port->NameText() == nullptr)
            continue;
        const std::string name = port->NameText();
        const auto event = mExtras.eventIds.find(name);
        const auto chunk = mExtras.chunkIds.find(name);
        gik::pPort* made = nullptr;
        // A port listed with an event or chunk id receives its data from DeliverEvent or
        // AttachChunks; the event id wins when both are listed. Any other port gets a slot that
        // Connect fills later.
        if (event != mExtras.eventIds.end() || chunk != mExtras.chunkIds.end()) {
            const bool isEvent = event != mExtras.eventIds.end();
            // Both kinds of port get the address of mFailure, where they leave an exception for
            // Check to find.
            auto* data = new cDataPort(isEvent ? event->second : chunk->second, &mFailure);
            if (data == nullptr)
                throw BadAllocException("no memory for a port");
            (isEvent ? mEventPorts : mChunkPorts).push_back(tDataPort{data, port});
            made = data;
        } else {
            auto* slot = new cPortSlot(&mFailure);
            if (slot == nullptr)
                throw BadAllocException("no memory for a port");
            mSlots[name] = slot;
            made = slot;
        }
        // The port is already in its list or in mSlots here, so Teardown releases it even if the
        // engine refuses it.
        if (mRuntime->AddPort(name.c_str(), made) != 0)
            throw BadAllocException("no memory for a port");
    }
}

void cNodeMap::Wrap()
{
    // Nodes are added in the order GetNodes promises: engine nodes, categories, entries. As
    // emplace keeps the first holder of a name, a later node with a taken name stays in mWrappers
    // but GetNode does not find it.
    llk::cObjectMap* nodes = mRuntime->GetNodes();
    std::vector<cEnumerationNode*> enums;
    for (uint32_t i = 0; i < nodes->Count(); ++i) {
        auto* node = static_cast<gik::pNode*>(nodes->ObjectAt(i, nullptr));
        std::unique_ptr<cNodeBase> wrapper = WrapEngineNode(*this, node);
        if (auto* enumeration = dynamic_cast<cEnumerationNode*>(wrapper.get()))
            enums.push_back(enumeration);
        // Remembers which registers read through which port, so that new data or a new connection
        // can invalidate exactly those.
        if (auto* reg = dynamic_cast<gik::pRegisterNode*>(node); reg != nullptr && reg->GetPortNode() != nullptr)
            mRegisters[reg->GetPortNode()].push_back(reg);
        mByName.emplace(wrapper->GetName(), wrapper.get());
        mByEngine.emplace(node, wrapper.get());
        mWrappers.push_back(std::move(wrapper));
    }
    for (const tCategoryInfo& info : mExtras.categories) {
        // Categories and entries go into mByName and mWrappers but not mByEngine, so WrapperOf
        // never answers one of them.
        auto category = std::make_unique<cCategoryNode>(*this, info);
        mByName.emplace(info.name, category.get());
        mWrappers.push_back(std::move(category));
    }
    // Entries wait for this second pass because they must follow the categories in the map's
    // order.
    for (cEnumerationNode* enumeration : enums) {
        for (uint32_t i = 0; i < enumeration->Enum()->EntryCount(); ++i) {
            auto entry = std::make_unique<cEnumEntryNode>(*this, enumeration, i);
            enumeration->AddEntry(entry.get());
            mByName.emplace(entry->GetName(), entry.get());
            mWrappers.push_back(std::move(entry));
        }
    }
    // A node's invalidating children are the nodes it depends on: the engine lists dependents.
    for (uint32_t i = 0; i < nodes->Count(); ++i) {
        // The engine's relation is turned round: if A lists B as a dependent, A becomes a child of
        // B. This needs every engine node wrapped, as B may come later in the list than A.
        auto* node = static_cast<gik::pNode*>(nodes->ObjectAt(i, nullptr));
        llk::cObjectList* dependents = node->GetDependents();
        for (uint32_t k = 0; dependents != nullptr && k < dependents->Count(); ++k) {
            cNodeBase* parent = WrapperOf(static_cast<gik::pNode*>(dependents->ObjectAt(k)));
            if (parent != nullptr)
                mChildren[parent].push_back(WrapperOf(node));
        }
    }
    std::unordered_multimap<std::string, const tCategoryInfo*> categories;
    for (const tCategoryInfo& info : mExtras.categories)
        categories.emplace(info.name, &info);
    // Without a Root category only the name "Root" is marked, so no other node counts as a
    // feature.
    MarkReachable(categories, "Root", 0);
}

void cNodeMap::MarkReachable(const std::unordered_multimap<std::string, const tCategoryInfo*>& categories,
                             const std::string& name, uint32_t depth)
{
    // Marking a name before its features are walked ends a cycle at the second visit. The depth
    // limit bounds the recursion: with Root at 0, names down to depth 64 are marked.
    if (depth > kMaxCategoryDepth || mReachable.count(name) != 0)
        return;
    mReachable[name] = true;
    // Categories of one name are walked in document order.
    std::vector<const tCategoryInfo*> named;
    // equal_range promises no order. The sort compares addresses, which gives document order as
    // long as the infos lie in one contiguous sequence.
    const auto [first, last] = categories.equal_range(name);
    for (auto it = first; it != last; ++it)
        named.push_back(it->second);
    std::sort(named.begin(), named.end());
    for (const tCategoryInfo* info : named) {
        for (const std::string& feature : info->features)
            MarkReachable(categories, feature, depth + 1);
    }
}

cNodeMap::~cNodeMap()
{
    Teardown();
}

// Runs from the destructor or from a failed constructor and takes no lock, so no other thread may
// still be using the map. Callbacks go first, while the nodes they refer to still exist.
void cNodeMap::Teardown()
{
    for (auto& [handle, entry] : mCallbacks)
        entry.callback->Destroy();
    mCallbacks.clear();
    {
        llk::cAutoreleasePool pool;
        if (mRuntime != nullptr) {
            // The runtime was handed the ports by AddPort, so it is cleared and released before
            // the map gives up its own references to them. The inner pool drains only after both.
            mRuntime->Clear();
            mRuntime->Release();
            mRuntime = nullptr;
        }
        for (auto& [name, slot] : mSlots)
            slot->Release();
        mSlots.clear();
        for (auto* ports : {&mEventPorts, &mChunkPorts}) {
            for (tDataPort& port : *ports)
                port.port->Release();
            ports->clear();
        }
    }
}

// ---- INodeMap ----------------------------------------------------------------------------

void cNodeMap::GetNodes(node_vector& nodes) const
{
    // Takes no access: the wrapper list and the name index do not change once the map is built.
    nodes.clear();
    for (const auto& wrapper : mWrappers)
        nodes.push_back(wrapper.get());
}

INode* cNodeMap::GetNode(const gcstring& name) const
{
    const auto found = mByName.find(name);
    return found != mByName.end() ? found->second : nullptr;
}

bool cNodeMap::Connect(IPort* port, const gcstring& portName)
{
    cAccess access(*this);
    // Event and chunk ports are not in mSlots, so their names answer false like unknown ones.
    const auto slot = mSlots.find(portName);
    if (slot == mSlots.end())
        return false;
    slot->second->Connect(port);
    // Values cached from the port connected before must not outlive the change. Callbacks on the
    // affected nodes follow when the access ends.
    if (gik::pNode* node = mRuntime->FindNode(portName.c_str(), false))
        InvalidateRegistersOf(dynamic_cast<gik::cPortNode*>(node));
    return true;
}

// Call inside a cAccess, since the touched nodes are reported when it ends. A null port, or one no
// register uses, is not in mRegisters and changes nothing.
void cNodeMap::InvalidateRegistersOf(gik::cPortNode* port)
{
    const auto found = mRegisters.find(port);
    if (found == mRegisters.end())
        return;
    for (gik::pRegisterNode* reg : found->second) {
        if (mRuntime->Invalidate(gik::cNotification::kChange, nullptr, reg) != 0)
            throw BadAllocException("no memory for an invalidation");
    }
}

bool cNodeMap::DeliverEvent(uint64_t id, const uint8_t* data, uint64_t size)
{
    cAccess access(*this);
    bool taken = false;
    for (tDataPort& port : mEventPorts) {
        if (port.port->Id() != id)
            continue;
        // The data is in place before the invalidation, and the lock is held throughout, so a node
        // read from a callback already sees the new event.
        port.port->Assign(data, size);
        InvalidateRegistersOf(port.node);
        // Nodes that name the event port as their invalidator learn of the event too.
        if (mRuntime->Invalidate(gik::cNotification::kChange, nullptr, port.node) != 0)
            throw BadAllocException("no memory for an invalidation");
        taken = true;
    }
    return taken;
}

uint32_t cNodeMap::AttachChunks(const uint8_t* base, const std::vector<tChunkSpan>& chunks)
{
    cAccess access(*this);
    uint32_t attached = 0;
    for (tDataPort& port : mChunkPorts) {
        // Cleared first, so a port whose id is missing from this buffer does not keep the chunk of
        // the one before.
        port.port->Clear();
        // The last chunk of an id wins, as a trailer walk meets the first one last.
        for (const tChunkSpan& chunk : chunks) {
            // There is no break on a match: with id 7 listed at offsets 0 and 100, the port ends
            // up with the data at 100.
            if (chunk.id == port.port->Id())
                port.port->Borrow(base + chunk.offset, chunk.length);
        }
        // Counts ports, not chunks: two ports of one id that share a chunk add 2. Registers are
        // invalidated either way, as losing a chunk also changes their values.
        attached += port.port->HasData() ? 1 : 0;
        InvalidateRegistersOf(port.node);
    }
    return attached;
}

void cNodeMap::DetachChunks()
{
    cAccess access(*this);
    for (tDataPort& port : mChunkPorts) {
        port.port->Clear();
        InvalidateRegistersOf(port.node);
    }
}

// ---- For the nodes -------------------------------------------------------------------------

cNodeBase* cNodeMap::WrapperOf(gik::pNode* node) const
{
    const auto found = mByEngine.find(node);
    return found != mByEngine.end() ? found->second : nullptr;
}

const node_vector& cNodeMap::ChildrenOf(const cNodeBase* node) const
{
    // Nodes without children share this static list, so the returned reference stays valid after
    // the call.
    static const node_vector kNone;
    const auto found = mChildren.find(node);
    return found != mChildren.end() ? found->second : kNone;
}

const std::vector<int64_t>* cNodeMap::ValidValuesOf(const std::string& name) const
{
    // Null means the description lists no valid values under that name. A pointer answered points
    // into mExtras and lives as long as the map.
    const auto found = mExtras.validValues.find(name);
    return found != mExtras.validValues.end() ? &found->second : nullptr;
}

CallbackHandleType cNodeMap::AddCallback(cNodeBase* node, CNodeCallback* callback)
{
    if (callback == nullptr)
        throw InvalidArgumentException("null callback");
    cAccess access(*this);
    // Handles start at 1 and count up without reuse, so an old handle cannot hit a newer callback.
    const CallbackHandleType handle = mNextHandle++;
    mCallbacks[handle] = {node, callback};
    return handle;
}

bool cNodeMap::RemoveCallback(cNodeBase* node, CallbackHandleType handle)
{
    CNodeCallback* callback = nullptr;
    {
        cAccess access(*this);
        const auto found = mCallbacks.find(handle);
        // A handle registered on another node is refused as if it were unknown.
        if (found == mCallbacks.end() || found->second.node != node)
            return false;
        callback = found->second.callback;
        mCallbacks.erase(found);
        // The callback may already wait for the unlock; dropping it here keeps the end of this
        // access from calling it after Destroy.
        mDue.erase(std::remove(mDue.begin(), mDue.end(), callback), mDue.end());
    }
    // Destroy runs after the access has ended, because that end may still run other callbacks.
    callback->Destroy();
    return true;
}

} // namespace lrx::nodes
