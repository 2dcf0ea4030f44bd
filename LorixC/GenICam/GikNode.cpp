/*
 * Builds a node from its XML element, ties it to other nodes and answers whether it can be read or
 * written. Load stores texts, flags and access bits, and keeps references to other nodes as names.
 * Finalize looks the names up through the runtime, so it has to run once those nodes can be found;
 * it turns them into pointers and fills the lists of dependents and selected nodes. The access
 * queries then read the condition links, each a constant or another node, while Collect walks the
 * lists to gather affected or selected nodes.
 */
#include "GikNode.h"

#include "GikRuntime.h"
#include "GikValue.h"
#include "GikWalk.h"
#include "GikXml.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <llk/ObjectList.h>
#include <llk/String.h>
#include <new>
#include <tinyxml.h>
#include <unordered_set>
#include <vector>

namespace gik {

namespace {

// Serves both as the first room of a list and as the length from which AddDependent searches a set
// instead of the list.
constexpr uint32_t kListRoom = 16;

// The element's text; a missing text counts as empty where a text or a name is taken.
const char* TextOf(const TiXmlElement* element)
{
    const char* text = XmlElementText(element);
    return text != nullptr ? text : "";
}

bool Is(const char* text, const char* word)
{
    return std::strcmp(text, word) == 0;
}

// A list that refers to nodes without retaining them: the node map keeps them alive, and
// dependency cycles must not keep each other.
llk::cObjectList* NewNodeList(uint32_t room)
{
    return Retained(llk::cObjectList::New(room, false));
}

} // namespace

// The node lists do not retain their entries and ReleaseLink only forgets its node, so no other
// node is released here.
pNode::~pNode()
{
    ReleaseSlot(mName);
    ReleaseSlot(mNameSpace);
    ReleaseSlot(mUnit);
    ReleaseSlot(mDisplayName);
    ReleaseSlot(mDescription);
    ReleaseSlot(mToolTip);
    ReleaseSlot(mRepresentation);
    ReleaseSlot(mCategoryPath);
    ReleaseSlot(mUserData);
    ReleaseSlot(mDependents);
    ReleaseSlot(mSelected);
    ReleaseSlot(mSelectedNames);
    ReleaseSlot(mInvalidatorNames);
    ReleaseLink(&mImplemented);
    ReleaseLink(&mAvailable);
    ReleaseLink(&mLocked);
}

// A null element is accepted and changes nothing. The first failure ends the loading and leaves
// the fields read so far in place for the destructor to release.
uint32_t pNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    if (element == nullptr)
        return kOK;
    uint32_t result;
    TiXmlElement* child = element->FirstChildElement("pIsImplemented");
    if (child != nullptr)
        result = SetLinkName(&mImplemented, runtime, TextOf(child));
    else
        result = SetLinkValue(&mImplemented, cValue::NewBool(true));
    if (result != kOK)
        return result;

    const char* name = element->Attribute("Name");
    // The Comment attribute stands in for a missing Name; an element with neither is malformed.
    if (name == nullptr)
        name = element->Attribute("Comment");
    if (name == nullptr)
        return kMalformedDescription;
    const char* qualified = runtime->QualifyName(name);
    if (qualified == nullptr)
        return kTextTooLong;
    // Intern is passed true where its result is stored directly, as here, and false where
    // AssignSlot or a list takes the string.
    mName = runtime->Intern(qualified, true);
    const char* nameSpace = element->Attribute("NameSpace");
    mNameSpace = runtime->Intern(nameSpace != nullptr && *nameSpace != '\0' ? nameSpace : "Custom", true);
    if (mName == nullptr || mNameSpace == nullptr)
        return kNoMemory;

    if ((result = LoadTexts(runtime, element)) != kOK || (result = LoadAccess(element)) != kOK)
        return result;

    mVisibility = kBeginner;
    if ((child = element->FirstChildElement("Visibility")) != nullptr) {
        const char* text = TextOf(child);
        // An unknown word is kept as kVisibilityOther and does not fail the load, unlike an
        // unknown access mode.
        mVisibility = Is(text, "Beginner")    ? kBeginner
                      : Is(text, "Expert")    ? kExpert
                      : Is(text, "Guru")      ? kGuru
                      : Is(text, "Invisible") ? kInvisible
                                              : kVisibilityOther;
    }

    if ((child = element->FirstChildElement("pIsAvailable")) != nullptr)
        result = SetLinkName(&mAvailable, runtime, TextOf(child));
    else
        result = SetLinkValue(&mAvailable, cValue::NewBool(true));
    if (result != kOK)
        return result;
    // Without condition elements a node is implemented, available and not locked, hence false here
    // and true for the other two.
    if ((child = element->FirstChildElement("pIsLocked")) != nullptr)
        result = SetLinkName(&mLocked, runtime, TextOf(child));
    else
        result = SetLinkValue(&mLocked, cValue::NewBool(false));
    if (result != kOK)
        return result;
    mReferenced = false;

    // Any other text sets neither flag.
    if ((child = element->FirstChildElement("Cachable")) != nullptr) {
        if (Is(TextOf(child), "NoCache"))
            mFlags |= kFlagNoCache;
        else if (Is(TextOf(child), "WriteAround"))
            mFlags |= kFlagWriteAround;
    }
    if ((child = element->FirstChildElement("Streamable")) != nullptr && Is(TextOf(child), "Yes"))
        mFlags |= kFlagStreamable;
    if ((child = element->FirstChildElement("PollingTime")) != nullptr) {
        uint64_t time = 0;
        // A text that does not parse counts as zero. The separate flag tells a time of zero from
        // an absent element.
        mPollingTime = llk::cString::ParseUInt64(TextOf(child), &time) ? time : 0;
        mHasPollingTime = true;
    }

    // The names stay in these lists until Finalize looks them up.
    if ((result = LoadNameList(runtime, element, "pSelected", &mSelectedNames)) != kOK)
        return result;
    return LoadNameList(runtime, element, "pInvalidator", &mInvalidatorNames);
}

uint32_t pNode::LoadTexts(cRuntime* runtime, TiXmlElement* element)
{
    struct
    {
        const char* tag;
        llk::cString** slot;
        // True shares the string through the runtime's Intern; false gives the node a string of
        // its own.
        bool interned;
    } const texts[] = {
        {"ToolTip", &mToolTip, false},
        {"Description", &mDescription, false},
        {"DisplayName", &mDisplayName, true},
        {"Unit", &mUnit, true},
        {"Representation", &mRepresentation, true},
    };
    for (const auto& text : texts) {
        TiXmlElement* child = element->FirstChildElement(text.tag);
        // An absent element leaves its slot as it was, while an empty element stores an empty
        // string.
        if (child == nullptr)
            continue;
        llk::cString* string =
            text.interned ? runtime->Intern(TextOf(child), false) : llk::cString::New(TextOf(child), false);
        if (string == nullptr)
            return kNoMemory;
        AssignSlot(*text.slot, string);
    }
    return kOK;
}

// ImposedAccessMode sets the bits and AccessMode can only take bits away. Imposed RO with
// AccessMode RW stays read-only; imposed RO with AccessMode WO clears the read bit too and leaves
// no access at all.
uint32_t pNode::LoadAccess(TiXmlElement* element)
{
    uint32_t bits = kFlagRead | kFlagWrite;
    if (TiXmlElement* imposed = element->FirstChildElement("ImposedAccessMode")) {
        const char* text = TextOf(imposed);
        if (Is(text, "RW"))
            bits = kFlagRead | kFlagWrite;
        else if (Is(text, "RO"))
            bits = kFlagRead;
        else if (Is(text, "WO"))
            bits = kFlagWrite;
        else
            return kMalformedDescription;
    }
    if (TiXmlElement* access = element->FirstChildElement("AccessMode")) {
        const char* text = TextOf(access);
        if (Is(text, "RO"))
            bits &= ~kFlagWrite;
        else if (Is(text, "WO"))
            bits &= ~kFlagRead;
        else if (!Is(text, "RW"))
            return kMalformedDescription;
    }
    SetAccessBits(bits);
    return kOK;
}

// The list is created at the first matching child, so a null list means that there was no such
// element. Unlike the node lists, it retains its entries.
uint32_t pNode::LoadNameList(cRuntime* runtime, TiXmlElement* element, const char* tag,
                             llk::cObjectList** list)
{
    for (TiXmlElement* child = element->FirstChildElement(tag); child != nullptr;
         child = child->NextSiblingElement(tag)) {
        if (*list == nullptr && (*list = Retained(llk::cObjectList::New(kListRoom, true))) == nullptr)
            return kNoMemory;
        const char* qualified = runtime->QualifyName(TextOf(child));
        if (qualified == nullptr)
            return kTextTooLong;
        llk::cString* name = runtime->Intern(qualified, false);
        if (name == nullptr || (*list)->Add(name, true) != kOK)
            return kNoMemory;
    }
    return kOK;
}

// Names are given up once they are resolved, so a repeated call skips the finished parts and does
// not add the same dependency twice.
uint32_t pNode::Finalize(cRuntime* runtime)
{
    if (mImplemented.name != nullptr) {
        // Passing false below means that this link adds no dependency on the implementing node.
        // The other two links do add one, and for them an unknown name is an error.
        pNode* node = runtime->FindNode(mImplemented.name->Text(), false);
        // An unknown implementing node leaves this node not implemented.
        uint32_t result = node != nullptr ? ResolveLink(&mImplemented, runtime, false)
                                          : SetLinkValue(&mImplemented, cValue::NewBool(false));
        if (result != kOK)
            return result;
    }
    uint32_t result = ResolveLink(&mAvailable, runtime, true);
    if (result == kOK)
        result = ResolveLink(&mLocked, runtime, true);
    if (result != kOK)
        return result;

    if (mSelectedNames != nullptr) {
        uint32_t count = mSelectedNames->Count();
        if (mSelected == nullptr && (mSelected = NewNodeList(count)) == nullptr)
            return kNoMemory;
        // Each selected node once, found in a set rather than by a walk of the list.
        std::unordered_set<const pNode*> listed;
        // Starts from the nodes already listed, so that a call repeated after a failure does not
        // list them again.
        for (uint32_t i = 0; i < mSelected->Count(); ++i)
            listed.insert(static_cast<const pNode*>(mSelected->ObjectAt(i)));
        for (uint32_t i = 0; i < count; ++i) {
            auto* name = static_cast<llk::cString*>(mSelectedNames->ObjectAt(i));
            pNode* node = runtime->FindNode(name->Text(), false);
            // Names of unknown selected nodes are passed over, as are those of unknown
            // invalidators below.
            if (node == nullptr)
                continue;
            // The selected node becomes a dependent of this one. With invalidators it is the other
            // way round: this node becomes a dependent of the node named.
            if ((result = AddDependent(node)) != kOK)
                return result;
            if (listed.insert(node).second && mSelected->Add(node, true) != kOK)
                return kNoMemory;
        }
        ReleaseSlot(mSelectedNames);
    }
    if (mInvalidatorNames != nullptr) {
        for (uint32_t i = 0; i < mInvalidatorNames->Count(); ++i) {
            auto* name = static_cast<llk::cString*>(mInvalidatorNames->ObjectAt(i));
            pNode* node = runtime->FindNode(name->Text(), false);
            if (node != nullptr && (result = DependOn(runtime, node)) != kOK)
                return result;
        }
        // Names count here even if no node was found for them.
        if (mInvalidatorNames->Count() > 0)
            mFlags |= kFlagInvalidators;
        ReleaseSlot(mInvalidatorNames);
    }
    return kOK;
}

// Works on the names as loaded, so it must be asked before Finalize has released them; afterwards
// the answer is false.
bool pNode::HasUnknownInvalidator(cRuntime* runtime) const
{
    if (mInvalidatorNames == nullptr)
        return false;
    for (uint32_t i = 0; i < mInvalidatorNames->Count(); ++i) {
        auto* name = static_cast<llk::cString*>(mInvalidatorNames->ObjectAt(i));
        if (runtime->FindNode(name->Text(), false) == nullptr)
            return true;
    }
    return false;
}

bool pNode::IsImplemented(cRuntime* runtime)
{
    return ReadLinkBool(&mImplemented, runtime);
}

bool pNode::IsAvailable(cRuntime* runtime)
{
    cReadScope scope;
    // The implemented condition counts only for a referenced node; for others the availability
    // link alone decides.
    if (IsReferenced() && !IsImplemented(runtime))
        return false;
    return ReadLinkBool(&mAvailable, runtime);
}

bool pNode::IsLocked(cRuntime* runtime)
{
    return ReadLinkBool(&mLocked, runtime);
}

// A lock does not matter for reading; only IsWritable asks for it.
bool pNode::IsReadable(cRuntime* runtime)
{
    return HasReadAccess() && IsAvailable(runtime);
}

bool pNode::IsWritable(cRuntime* runtime)
{
    // IsAvailable opens a scope of its own inside this one, so scopes have to nest.
    cReadScope scope;
    return HasWriteAccess() && IsAvailable(runtime) && !IsLocked(runtime);
}

// Returns whether the mark changed. Links without a node are passed on too, as MarkLinked ignores
// null.
bool pNode::MarkReferenced(bool flag)
{
    if (mReferenced == flag)
        return false;
    // Stored before the walk so that a cycle through the condition nodes ends here.
    mReferenced = flag;
    for (tNodeLink* link : {&mImplemented, &mAvailable, &mLocked})
        MarkLinked(link->node, flag);
    return true;
}

// Turns what would be recursion into a loop: the outermost call on a thread works through the
// stack, and calls made from within SetReferenced only push onto it. If a node links to B and then
// C, they are pushed in that order and reversed, so B is popped first and everything B links to is
// marked before C.
void pNode::MarkLinked(pNode* node, bool flag)
{
    struct tMark
    {
        pNode* node;
        bool flag;
    };
    // The marking under way on this thread: nodes marked while it runs are added to it.
    static thread_local std::vector<tMark>* pending = nullptr;
    if (node == nullptr)
        return;
    if (pending != nullptr) {
        pending->push_back(tMark{node, flag});
        return;
    }
    std::vector<tMark> marks;
    pending = &marks;
    try {
        marks.push_back(tMark{node, flag});
        while (!marks.empty()) {
            // Copied, because the entry is popped at once and nodes pushed during SetReferenced
            // may move the vector's storage.
            const tMark mark = marks.back();
            marks.pop_back();
            const size_t before = marks.size();
            mark.node->SetReferenced(mark.flag);
            // The nodes it links to come next, the first of them first.
            std::reverse(marks.begin() + std::ptrdiff_t(before), marks.end());
        }
    } catch (const std::bad_alloc&) {
        // Out of memory the marking ends where it is.
    }
    // The vector ends with this call; a pointer left behind would make the next marking on this
    // thread push onto a destroyed vector.
    pending = nullptr;
}

uint32_t pNode::Invalidate(cRuntime* runtime)
{
    return runtime->Invalidate(1, nullptr, this);
}

// Collect walks own first and then goes on into shared. Here there is no shared node, and own is
// null if nothing was ever listed.
void pNode::CollectionSources(bool affected, llk::cObjectList** own, pNode** shared)
{
    *own = affected ? mDependents : mSelected;
    *shared = nullptr;
}

// Without recursion: a description may chain more nodes than the stack has room for frames.
uint32_t pNode::Collect(llk::cObjectList* list, bool affected)
{
    if (list == nullptr)
        return kOK;
    struct tFrame
    {
        llk::cObjectList* own;
        uint32_t next;
        pNode* shared;
    };
    std::vector<tFrame> path;
    // Two sets are needed because an excluded node is entered without being listed; walked is what
    // ends cycles through such nodes.
    std::unordered_set<const pNode*> walked;
    std::unordered_set<const llk::pObject*> listed;
    // Nodes the caller's list already holds are neither added nor entered again through an own
    // list.
    for (uint32_t i = 0; i < list->Count(); ++i)
        listed.insert(list->ObjectAt(i));
    auto enter = [&](pNode* node) {
        if (node == nullptr || !walked.insert(node).second)
            return;
        tFrame frame{nullptr, 0, nullptr};
        node->CollectionSources(affected, &frame.own, &frame.shared);
        path.push_back(frame);
    };
    // The start is entered but not listed, unless a cycle leads back to it. With A leading to B
    // and C, and B to C and A, none excluded, the list becomes B, C, A: the second meeting with C
    // is skipped, and A is added but not entered again.
    enter(this);
    while (!path.empty()) {
        // Entering a node can grow path and move its frames. So next is advanced and shared is
        // cleared before enter is called, and this reference is not used after it.
        tFrame& frame = path.back();
        if (frame.own != nullptr && frame.next < frame.own->Count()) {
            auto* node = static_cast<pNode*>(frame.own->ObjectAt(frame.next++));
            if (listed.count(node) != 0)
                continue;
            // An excluded node is left out of the list, but the nodes behind it are still
            // collected.
            if (!node->IsExcluded()) {
                if (const uint32_t result = list->Add(node, true); result != kOK)
                    return result;
                listed.insert(node);
            }
            enter(node);
        } else if (frame.shared != nullptr) {
            // Cleared first so that it is entered once. The shared node itself is not added, only
            // what it leads to.
            pNode* shared = frame.shared;
            frame.shared = nullptr;
            enter(shared);
        } else {
            path.pop_back();
        }
    }
    return kOK;
}

// The dependency is recorded at the other end, in the dependents of other, where collecting its
// affected nodes will find this one.
uint32_t pNode::DependOn(cRuntime* runtime, pNode* other)
{
    return other != nullptr ? other->AddDependent(this) : kOK;
}

// Adding a node twice is no error and leaves one entry.
uint32_t pNode::AddDependent(pNode* node)
{
    if (node == nullptr)
        return kOK;
    if (mDependents == nullptr && (mDependents = NewNodeList(kListRoom)) == nullptr)
        return kNoMemory;
    // A node that many depend on (a lock of most features) finds its dependents in a set: a walk
    // of the list for each would take time quadratic in their number.
    if (mDependents->Count() < kListRoom) {
        if (mDependents->Contains(node))
            return kOK;
    } else {
        try {
            // Built when a node is added to a list of 16 or more: the first such call copies the
            // entries into the set, then tries the new node. From then on set and list must hold
            // the same nodes.
            if (mDependentSet == nullptr) {
                mDependentSet = std::make_unique<std::unordered_set<const pNode*>>();
                for (uint32_t i = 0; i < mDependents->Count(); ++i)
                    mDependentSet->insert(static_cast<const pNode*>(mDependents->ObjectAt(i)));
            }
            if (!mDependentSet->insert(node).second)
                return kOK;
        } catch (const std::bad_alloc&) {
            // Only complete sets are kept.
            mDependentSet.reset();
            return kNoMemory;
        }
    }
    if (mDependents->Add(node, true) == kOK)
        return kOK;
    // The list did not take the node, so the set must not keep it; a later attempt would otherwise
    // be taken for a duplicate and report success.
    if (mDependentSet != nullptr)
        mDependentSet->erase(node);
    return kNoMemory;
}

// The text is stored as given, without the qualifying and interning that Load does; null becomes
// an empty name.
uint32_t pNode::SetName(const char* text)
{
    llk::cString* name = llk::cString::New(text != nullptr ? text : "", false);
    if (name == nullptr)
        return kNoMemory;
    AssignSlot(mName, name);
    return kOK;
}

void pNode::SetCategoryPath(llk::cString* path)
{
    AssignSlot(mCategoryPath, path);
}

// Null as long as no name has been set.
const char* pNode::NameText() const
{
    return mName != nullptr ? mName->Text() : nullptr;
}

void pNode::SetCachingFlags(bool noCache, bool writeAround)
{
    mFlags = noCache ? mFlags | kFlagNoCache : mFlags & ~kFlagNoCache;
    mFlags = writeAround ? mFlags | kFlagWriteAround : mFlags & ~kFlagWriteAround;
}

// A null value is reported as lack of memory, so callers can pass the result of NewBool unchecked.
uint32_t pNode::SetLinkValue(tNodeLink* link, cValue* value)
{
    if (value == nullptr)
        return kNoMemory;
    // Retained before the old content is released, since the value may be the very constant the
    // link holds.
    value->Retain();
    ReleaseLink(link);
    link->constant = value;
    return kOK;
}

// The old content goes first, so a failure leaves the link empty.
uint32_t pNode::SetLinkName(tNodeLink* link, cRuntime* runtime, const char* text)
{
    ReleaseLink(link);
    const char* qualified = runtime->QualifyName(text != nullptr ? text : "");
    if (qualified == nullptr)
        return kTextTooLong;
    link->name = runtime->Intern(qualified, true);
    return link->name != nullptr ? kOK : kNoMemory;
}

uint32_t pNode::ResolveLink(tNodeLink* link, cRuntime* runtime, bool depend)
{
    // The link holds a constant, is empty or was resolved earlier.
    if (link->name == nullptr)
        return kOK;
    pNode* node = runtime->FindNode(link->name->Text(), false);
    if (node == nullptr) {
        runtime->NoteCause("no node is named '%s'", link->name->Text());
        return kUnknownNode;
    }
    // From here on the link holds only the node. A failed lookup keeps the name, so resolving can
    // be tried again.
    ReleaseSlot(link->name);
    link->node = node;
    return depend ? DependOn(runtime, node) : kOK;
}

// An empty or unresolved link gives kOK with a null value, so callers must check both. A constant
// is handed out without an added reference.
uint32_t pNode::ReadLink(pNode* requester, const tNodeLink* link, cRuntime* runtime, cValue** value)
{
    *value = nullptr;
    if (link->constant != nullptr) {
        *value = link->constant;
        return kOK;
    }
    if (link->node != nullptr)
        return ReadOnce(link->node, runtime, value, requester);
    return kOK;
}

uint32_t pNode::WriteLink(pNode* requester, tNodeLink* link, cRuntime* runtime, cValue* value)
{
    cReadWalk::Forget();
    // Writing to a constant link replaces the constant, and null is refused. For a node link, null
    // is passed on for that node's SetValue to judge.
    if (link->constant != nullptr) {
        if (value == nullptr)
            return kEmptyLink;
        AssignSlot(link->constant, value);
        return kOK;
    }
    if (link->node != nullptr)
        return link->node->SetValue(runtime, value, requester);
    return kEmptyLink;
}

// A failed read and a missing value both count as false.
bool pNode::ReadLinkBool(const tNodeLink* link, cRuntime* runtime)
{
    cValue* value = nullptr;
    if (ReadLink(this, link, runtime, &value) != kOK || value == nullptr)
        return false;
    return value->GetBool();
}

// Releases nothing, so it suits a link that owns nothing yet; one in use goes through ReleaseLink,
// or its references would be lost.
void pNode::ClearLink(tNodeLink* link)
{
    link->node = nullptr;
    link->name = nullptr;
    link->constant = nullptr;
}

void pNode::ReleaseLink(tNodeLink* link)
{
    ReleaseSlot(link->name);
    ReleaseSlot(link->constant);
    link->node = nullptr;
}

} // namespace gik
