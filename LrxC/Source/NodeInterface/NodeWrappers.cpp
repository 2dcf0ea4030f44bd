/*
 * Wraps engine nodes in GenApi interfaces and translates values, ranges, access modes and errors
 * between the two. WrapEngineNode picks the wrapper from the engine node's class, and the
 * static_casts in the wrappers rest on that choice. An engine operation typically opens a cAccess,
 * tests the access mode, calls the engine with that access's runtime and hands the result code to
 * Check; a write then reports itself through Written. Methods call each other with an access open,
 * so cAccess must allow nesting on one map. Enumeration entries and categories have no engine node
 * and answer from their owner or their tCategoryInfo.
 */
#include "NodeWrappers.h"

#include "NodeExceptions.h"

#include <GikBoolNode.h>
#include <GikNotification.h>
#include <GikEnumNode.h>
#include <GikFormulaNodes.h>
#include <GikNumberNodes.h>
#include <GikPort.h>
#include <GikRegister.h>
#include <GikRuntime.h>
#include <GikStringNode.h>
#include <GikStructEntry.h>
#include <GikTypedRegisters.h>
#include <GikValue.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <llk/ObjectList.h>
#include <llk/String.h>
#include <strings.h>

namespace lrx::nodes {

using namespace GenApi;
using namespace GenICam;
using cAccess = cNodeMap::cAccess;

namespace {

// A missing text object and an object without characters both become the empty string, so callers
// test only for empty.
std::string TextOf(llk::cString* text)
{
    return text != nullptr && text->Text() != nullptr ? text->Text() : "";
}

EVisibility VisibilityOf(uint32_t engine)
{
    switch (engine) {
    case gik::pNode::kBeginner:
        return Beginner;
    case gik::pNode::kExpert:
        return Expert;
    case gik::pNode::kGuru:
        return Guru;
    case gik::pNode::kInvisible:
        return Invisible;
    default:
        return _UndefinedVisibility;
    }
}

// The match is exact and case-sensitive. A node that names no representation counts as PureNumber,
// while a name outside the table gives _UndefinedRepresentation, so the two cases stay
// distinguishable.
ERepresentation RepresentationOf(gik::pNode* node)
{
    const std::string text = TextOf(node->GetRepresentation());
    static const struct
    {
        const char* text;
        ERepresentation value;
    } kNames[] = {{"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
                  {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
                  {"MACAddress", MACAddress}};
    if (text.empty())
        return PureNumber;
    for (const auto& name : kNames) {
        if (text == name.text)
            return name.value;
    }
    return _UndefinedRepresentation;
}

// No range, or no increment, for this kind of node.
bool Absent(uint32_t result)
{
    return result == gik::kNoSuchOperation || result == gik::kNotSupported;
}

// Lets a freshly made value be passed straight on: a null from the engine's factory becomes
// BadAllocException before SetValue can see it.
gik::cValue* Made(gik::cValue* value)
{
    if (value == nullptr)
        throw BadAllocException("no memory for a value");
    return value;
}

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10. The
// whole text must be consumed, so "12a" is refused.
int64_t ParseInteger(const gcstring& text)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The empty text needs its own test, because there end already points at the terminator and
    // the second condition would pass.
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw InvalidArgumentException(FormatMessage("'%s' is not an integer", text.c_str()));
    return value;
}

class cPlainNode final : public cNodeBase
{
public:
    using cNodeBase::cNodeBase;
};

// The engine's bounds of a number node; the type's own limits where the node sets none.
template <class T>
void EngineRange(cNodeMap& map, const cNodeBase& node, T (gik::cValue::*read)() const, T lowest, T highest,
                 T* minimum, T* maximum)
{
    // An absent range leaves both defaults in place; other failures go to Check. The two bounds
    // are judged separately, so a node that gives only a minimum keeps the type's highest value as
    // its maximum. The read argument picks the getter, GetInt64 or GetFloat, that matches T.
    cAccess access(map);
    gik::cValue* low = nullptr;
    gik::cValue* high = nullptr;
    const uint32_t result = node.Engine()->GetRange(access.Runtime(), &low, &high);
    if (!Absent(result))
        access.Check(result, node, "range");
    *minimum = low != nullptr && result == 0 ? (low->*read)() : lowest;
    *maximum = high != nullptr && result == 0 ? (high->*read)() : highest;
}

} // namespace

// ---- cNodeBase ---------------------------------------------------------------------------

cNodeBase::cNodeBase(cNodeMap& map, gik::pNode* node, EInterfaceType type) : mMap(map), mNode(node), mType(type)
{
}

// The tests run from the strongest obstacle down: not implemented gives NI and not available gives
// NA before readability is asked at all. A node that is available but neither readable nor
// writable is also NA. The caller supplies the runtime, so this can run inside an access that is
// already open.
EAccessMode cNodeBase::Mode(gik::cRuntime* runtime) const
{
    if (!mNode->IsImplemented(runtime))
        return NI;
    if (!mNode->IsAvailable(runtime))
        return NA;
    const bool readable = mNode->IsReadable(runtime);
    const bool writable = mNode->IsWritable(runtime);
    return readable && writable ? RW : readable ? RO : writable ? WO : NA;
}

EAccessMode cNodeBase::GetAccessMode() const
{
    cAccess access(mMap);
    return Mode(access.Runtime());
}

// RO and RW pass. The exception carries the mode as its number in EAccessMode, so a write-only
// node reports 2.
void cNodeBase::RequireReadable(gik::cRuntime* runtime) const
{
    const EAccessMode mode = Mode(runtime);
    if (mode != RO && mode != RW)
        throw AccessException(FormatMessage("Node is not readable (access mode %d): %s", int(mode),
                                            GetName().c_str()));
}

void cNodeBase::RequireWritable(gik::cRuntime* runtime) const
{
    const EAccessMode mode = Mode(runtime);
    if (mode != WO && mode != RW)
        throw AccessException(FormatMessage("Node is not writable (access mode %d): %s", int(mode),
                                            GetName().c_str()));
}

// The mode is tested before the engine is asked, so an unreadable node raises AccessException and
// not an engine error. The result is never null: a successful call that yields no value raises
// RuntimeException.
gik::cValue* cNodeBase::Read(cAccess& access) const
{
    RequireReadable(access.Runtime());
    gik::cValue* value = nullptr;
    access.Check(mNode->GetValue(access.Runtime(), &value, nullptr), *this, "read");
    if (value == nullptr)
        throw RuntimeException(FormatMessage("%s gave no value", GetName().c_str()));
    return value;
}

// Shared by the setters that hand over a single value. The order matters: Written comes after
// Check, so a write that Check raises on is not reported as done.
void cNodeBase::Write(cAccess& access, gik::cValue* value)
{
    RequireWritable(access.Runtime());
    access.Check(mNode->SetValue(access.Runtime(), Made(value), nullptr), *this, "write");
    access.Written(this);
}

gcstring cNodeBase::GetName(bool) const
{
    const char* name = mNode->NameText();
    return name != nullptr ? name : "";
}

// Names other than the two known ones, the empty one included, give _UndefinedNameSpace;
// enumeration entries treat this differently and fall back to Custom.
ENameSpace cNodeBase::GetNameSpace() const
{
    const std::string text = TextOf(mNode->GetNameSpace());
    return text == "Standard" ? Standard : text == "Custom" ? Custom : _UndefinedNameSpace;
}

EVisibility cNodeBase::GetVisibility() const
{
    return VisibilityOf(mNode->GetVisibility());
}

void cNodeBase::InvalidateNode()
{
    cAccess access(mMap);
    access.Check(access.Runtime()->Invalidate(gik::cNotification::kChange, nullptr, mNode), *this, "invalidate");
}

ECachingMode cNodeBase::GetCachingMode() const
{
    cAccess access(mMap);
    // No caching is tested first and therefore wins over write-around; a node with neither mark is
    // WriteThrough.
    if (mNode->IsNoCache())
        return NoCache;
    return mNode->IsWriteAround() ? WriteAround : WriteThrough;
}

int64_t cNodeBase::GetPollingTime() const
{
    // The value -1 means that the node sets no polling time of its own, which keeps it distinct
    // from a time of 0.
    if (!mNode->HasOwnPollingTime())
        return -1;
    // The engine's time is unsigned; without the cap a value above INT64_MAX would turn negative
    // and could be mistaken for the -1 above.
    return static_cast<int64_t>(std::min<uint64_t>(mNode->OwnPollingTime(), INT64_MAX));
}

gcstring cNodeBase::GetToolTip() const
{
    return TextOf(mNode->GetDescription(true));
}

gcstring cNodeBase::GetDescription() const
{
    return TextOf(mNode->GetDescription(false));
}

gcstring cNodeBase::GetDisplayName() const
{
    const std::string display = TextOf(mNode->GetName(true));
    return display.empty() ? GetName() : display;
}

// The link type is ignored: both kinds of request get the same list from the map, which replaces
// what the vector held.
void cNodeBase::GetChildren(node_vector& children, ELinkType) const
{
    children = mMap.ChildrenOf(this);
}

CallbackHandleType cNodeBase::RegisterCallback(CNodeCallback* callback)
{
    return mMap.AddCallback(this, callback);
}

bool cNodeBase::DeregisterCallback(CallbackHandleType handle)
{
    return mMap.RemoveCallback(this, handle);
}

bool cNodeBase::IsStreamable() const
{
    return mNode->IsStreamable();
}

bool cNodeBase::IsFeature() const
{
    return mNode->GetCategoryPath() != nullptr && !mNode->IsExcluded();
}

bool cNodeBase::IsSelector() const
{
    // Entries and categories are built with a null engine node, so it is tested here before use;
    // they select nothing.
    llk::cObjectList* selected = mNode != nullptr ? mNode->GetSelected() : nullptr;
    return selected != nullptr && selected->Count() != 0;
}

void cNodeBase::GetSelectedFeatures(value_vector& features) const
{
    features.clear();
    llk::cObjectList* selected = mNode != nullptr ? mNode->GetSelected() : nullptr;
    for (uint32_t i = 0; selected != nullptr && i < selected->Count(); ++i) {
        // Selected nodes without a wrapper, or whose wrapper is no IValue, are left out, because
        // dynamic_cast yields null for both. The result can therefore be shorter than the engine's
        // list, even when IsSelector is true.
        cNodeBase* node = mMap.WrapperOf(static_cast<gik::pNode*>(selected->ObjectAt(i)));
        if (auto* value = dynamic_cast<IValue*>(node))
            features.push_back(value);
    }
}

// ---- Integer -------------------------------------------------------------------------------

void cIntegerNode::FromString(const gcstring& text, bool verify)
{
    SetValue(ParseInteger(text), verify);
}

int64_t cIntegerNode::GetValue(bool, bool)
{
    cAccess access(mMap);
    return Read(access)->GetInt64();
}

// The list of valid values is consulted only when verify is set. With the list 1, 2, 4 a verified
// 3 raises OutOfRangeException, while an unverified 3 goes on to the engine.
void cIntegerNode::SetValue(int64_t value, bool verify)
{
    cAccess access(mMap);
    const std::vector<int64_t>* valid = mMap.ValidValuesOf(GetName());
    // binary_search needs the list in ascending order; an unsorted one would make valid values
    // look invalid.
    if (verify && valid != nullptr && !std::binary_search(valid->begin(), valid->end(), value))
        throw OutOfRangeException(FormatMessage("%" PRId64 " is not a valid value of %s", value, GetName().c_str()));
    Write(access, gik::cValue::NewInt64(value));
}

void cIntegerNode::Range(int64_t* minimum, int64_t* maximum)
{
    EngineRange<int64_t>(mMap, *this, &gik::cValue::GetInt64, INT64_MIN, INT64_MAX, minimum, maximum);
}

int64_t cIntegerNode::GetMin()
{
    int64_t minimum, maximum;
    Range(&minimum, &maximum);
    return minimum;
}

int64_t cIntegerNode::GetMax()
{
    int64_t minimum, maximum;
    Range(&minimum, &maximum);
    return maximum;
}

// An integer node never reports noIncrement: without a list it is fixedIncrement, which agrees
// with GetInc falling back to 1.
EIncMode cIntegerNode::GetIncMode()
{
    return mMap.ValidValuesOf(GetName()) != nullptr ? listIncrement : fixedIncrement;
}

// A node without an increment steps by 1. Unlike the float version, other engine failures go to
// Check and are not folded into the missing case.
int64_t cIntegerNode::GetInc()
{
    cAccess access(mMap);
    gik::cValue* increment = nullptr;
    const uint32_t result = mNode->GetIncrement(access.Runtime(), &increment);
    if (!Absent(result))
        access.Check(result, *this, "increment");
    return increment != nullptr && result == 0 ? increment->GetInt64() : 1;
}

// An empty result means that the node has no list, or that bounded was asked and no value lies in
// the range. With the list 1, 2, 4, 8 and a range of 2 to 4, the bounded result is 2, 4; both ends
// count and the order is kept.
int64_autovector_t cIntegerNode::GetListOfValidValues(bool bounded)
{
    const std::vector<int64_t>* valid = mMap.ValidValuesOf(GetName());
    if (valid == nullptr)
        return {};
    if (!bounded)
        return *valid;
    int64_t minimum, maximum;
    Range(&minimum, &maximum);
    int64_autovector_t values;
    for (const int64_t value : *valid) {
        if (value >= minimum && value <= maximum)
            values.push_back(value);
    }
    return values;
}

ERepresentation cIntegerNode::GetRepresentation()
{
    return RepresentationOf(mNode);
}

gcstring cIntegerNode::GetUnit()
{
    return TextOf(mNode->GetUnit());
}

// ---- Float ---------------------------------------------------------------------------------

void cFloatNode::FromString(const gcstring& text, bool verify)
{
    // The text must be consumed to its end, so "1.5 dB" is refused. As with integers, empty text
    // has to be caught separately.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw InvalidArgumentException(FormatMessage("'%s' is not a number", text.c_str()));
    SetValue(value, verify);
}

double cFloatNode::GetValue(bool, bool)
{
    cAccess access(mMap);
    return Read(access)->GetFloat();
}

void cFloatNode::SetValue(double value, bool)
{
    cAccess access(mMap);
    Write(access, gik::cValue::NewFloat(value));
}

void cFloatNode::Range(double* minimum, double* maximum)
{
    // The lowest double is -max(); numeric_limits<double>::min() is the smallest positive normal
    // number and would shut out zero and negatives.
    EngineRange<double>(mMap, *this, &gik::cValue::GetFloat, -std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::max(), minimum, maximum);
}

double cFloatNode::GetMin()
{
    double minimum, maximum;
    Range(&minimum, &maximum);
    return minimum;
}

double cFloatNode::GetMax()
{
    double minimum, maximum;
    Range(&minimum, &maximum);
    return maximum;
}

// A failed query of whatever kind counts as noIncrement here. GetInc raises LogicalErrorException
// under the same condition, so callers should ask for the mode first.
EIncMode cFloatNode::GetIncMode()
{
    cAccess access(mMap);
    gik::cValue* increment = nullptr;
    const uint32_t result = mNode->GetIncrement(access.Runtime(), &increment);
    return result == 0 && increment != nullptr ? fixedIncrement : noIncrement;
}

double cFloatNode::GetInc()
{
    cAccess access(mMap);
    gik::cValue* increment = nullptr;
    const uint32_t result = mNode->GetIncrement(access.Runtime(), &increment);
    if (result != 0 || increment == nullptr)
        throw LogicalErrorException(FormatMessage("%s has no increment", GetName().c_str()));
    return increment->GetFloat();
}

ERepresentation cFloatNode::GetRepresentation()
{
    return RepresentationOf(mNode);
}

gcstring cFloatNode::GetUnit()
{
    return TextOf(mNode->GetUnit());
}

// ---- String --------------------------------------------------------------------------------

gcstring cStringNode::GetValue(bool, bool)
{
    cAccess access(mMap);
    const char* text = nullptr;
    // The engine hands out a pointer; the characters are copied into the returned string before
    // access goes out of scope.
    return Read(access)->GetString(&text) && text != nullptr ? text : "";
}

void cStringNode::SetValue(const gcstring& value, bool)
{
    cAccess access(mMap);
    // Write tests this again, but testing it first makes a read-only node raise AccessException
    // even when the text is also too long.
    RequireWritable(access.Runtime());
    if (static_cast<uint64_t>(value.size()) > static_cast<uint64_t>(MaxLength(access)))
        throw OutOfRangeException(FormatMessage("text longer than %s takes", GetName().c_str()));
    llk::cString* text = llk::cString::New(value.c_str());
    if (text == nullptr)
        throw BadAllocException("no memory for a text");
    Write(access, gik::cValue::NewWithString(text));
}

// The limit comes from the register at the end of the chain: a value node passes the question to
// the string node it links to, which may pass it on in turn. The result is never negative, which
// SetValue relies on when it casts it to unsigned.
int64_t cStringNode::MaxLength(cAccess& access)
{
    // A string register keeps room for the terminator the engine writes with the text.
    if (auto* reg = dynamic_cast<gik::pRegisterNode*>(mNode)) {
        const uint32_t length = reg->GetLength(access.Runtime());
        // A register of 16 bytes takes 15 characters. The test for 0 keeps the unsigned
        // subtraction from wrapping to a huge limit.
        return length > 0 ? length - 1 : 0;
    }
    auto* linking = dynamic_cast<gik::pValueNode*>(mNode);
    // Both casts accept null, so a node of another class, a missing link and a link to something
    // that is no string node all fall through to the constant case.
    if (auto* linked = dynamic_cast<cStringNode*>(linking != nullptr ? mMap.WrapperOf(linking->LinkedNode()) : nullptr))
        return linked->MaxLength(access);
    // A constant text is as long as it is.
    const char* text = nullptr;
    return Read(access)->GetString(&text) && text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
}

int64_t cStringNode::GetMaxLength()
{
    cAccess access(mMap);
    return MaxLength(access);
}

// ---- Boolean and Command -----------------------------------------------------------------

void cBooleanNode::FromString(const gcstring& text, bool verify)
{
    // The words match in either case, so "TRUE" works, but the digits must be exactly "1" or "0";
    // "01" or "yes" raises InvalidArgumentException.
    if (strcasecmp(text.c_str(), "true") == 0 || text == "1")
        SetValue(true, verify);
    else if (strcasecmp(text.c_str(), "false") == 0 || text == "0")
        SetValue(false, verify);
    else
        throw InvalidArgumentException(FormatMessage("'%s' is not a boolean", text.c_str()));
}

bool cBooleanNode::GetValue(bool, bool)
{
    cAccess access(mMap);
    return Read(access)->GetBool();
}

void cBooleanNode::SetValue(bool value, bool)
{
    cAccess access(mMap);
    Write(access, gik::cValue::NewBool(value));
}

void cCommandNode::FromString(const gcstring& text, bool verify)
{
    // A nonzero integer executes the command; "0" is accepted and does nothing. Text that is no
    // integer raises from ParseInteger before anything runs.
    if (ParseInteger(text) != 0)
        Execute(verify);
}

void cCommandNode::Execute(bool)
{
    cAccess access(mMap);
    RequireWritable(access.Runtime());
    // The cast holds because WrapEngineNode makes this wrapper only for a gik::cCommandNode.
    access.Check(static_cast<gik::cCommandNode*>(mNode)->Execute(access.Runtime()), *this, "execute");
    access.Written(this);
}

bool cCommandNode::IsDone(bool)
{
    cAccess access(mMap);
    // A command whose register cannot be read back is done once executed.
    if (Mode(access.Runtime()) == WO)
        return true;
    // Starts as true, so a command counts as done unless the engine says otherwise.
    bool done = true;
    access.Check(static_cast<gik::cCommandNode*>(mNode)->IsDone(access.Runtime(), &done), *this, "IsDone");
    return done;
}

// ---- Enumeration -------------------------------------------------------------------------

gik::cEnumNode* cEnumerationNode::Enum() const
{
    return static_cast<gik::cEnumNode*>(mNode);
}

void cEnumerationNode::FromString(const gcstring& text, bool verify)
{
    // Held across the lookup and the write, although GetValue and SetIntValue each open an access
    // of their own inside it.
    cAccess access(mMap);
    IEnumEntry* entry = GetEntryByName(text);
    if (entry == nullptr)
        throw InvalidArgumentException(FormatMessage("%s has no entry '%s'", GetName().c_str(), text.c_str()));
    // The write goes by value, not by name: SetIntValue searches the entries again and judges the
    // first one that has this value.
    SetIntValue(entry->GetValue(), verify);
}

void cEnumerationNode::GetEntries(node_vector& entries)
{
    entries.assign(mEntries.begin(), mEntries.end());
}

// Compares the symbolic name, case included, not the display name or the longer node name. Returns
// null when nothing matches.
IEnumEntry* cEnumerationNode::GetEntryByName(const gcstring& symbolic)
{
    for (cEnumEntryNode* entry : mEntries) {
        if (entry->GetSymbolic() == symbolic)
            return entry;
    }
    return nullptr;
}

// Asks entry by entry, since an entry's value is read through a link and may need the runtime.
// With duplicate values the first entry in mEntries wins; null means no match.
cEnumEntryNode* cEnumerationNode::EntryOf(gik::cRuntime* runtime, int64_t value) const
{
    for (cEnumEntryNode* entry : mEntries) {
        if (entry->ValueIs(runtime, value))
            return entry;
    }
    return nullptr;
}

IEnumEntry* cEnumerationNode::GetEntry(int64_t value)
{
    cAccess access(mMap);
    return EntryOf(access.Runtime(), value);
}

IEnumEntry* cEnumerationNode::GetCurrentEntry(bool, bool)
{
    cAccess access(mMap);
    // Null when the node holds a number that no entry has; an unreadable node raises from
    // CurrentValue instead.
    return EntryOf(access.Runtime(), CurrentValue());
}

void cEnumerationNode::SetIntValue(int64_t value, bool)
{
    cAccess access(mMap);
    RequireWritable(access.Runtime());
    cEnumEntryNode* entry = EntryOf(access.Runtime(), value);
    // An unknown value is treated like an entry that is not implemented. A usable entry is RO, so
    // one that is known but currently unavailable (NA) also raises OutOfRangeException. The verify
    // argument is ignored, so this test cannot be switched off.
    const EAccessMode mode = entry != nullptr ? entry->Mode(access.Runtime()) : NI;
    if (mode != RO && mode != RW)
        throw OutOfRangeException(FormatMessage("%s has no usable entry of value %" PRId64, GetName().c_str(), value));
    Write(access, gik::cValue::NewInt64(value));
}

int64_t cEnumerationNode::CurrentValue()
{
    cAccess access(mMap);
    return Read(access)->GetInt64();
}

cEnumEntryNode::cEnumEntryNode(cNodeMap& map, cEnumerationNode* owner, uint32_t index)
    : tValueNode(map, nullptr, intfIEnumEntry), mOwner(owner), mIndex(index)
{
    // For an owner PixelFormat and an entry Mono8 the name is EnumEntry_PixelFormat_Mono8.
    // GetSymbolic reaches the entry through mOwner and mIndex, so the name is built in the body,
    // after both are set.
    mName = "EnumEntry_" + owner->GetName() + "_" + GetSymbolic();
}

// Looked up by index on each call, so the wrapper keeps no pointer into the engine's table; the
// owner has to outlive its entries.
const gik::tEnumEntry* cEnumEntryNode::Entry() const
{
    return mOwner->Enum()->EntryAt(mIndex);
}

// An entry has no engine node to ask, so the mode comes from its two links, evaluated by the
// owner. RO is the best an entry can be and means that it can be selected.
EAccessMode cEnumEntryNode::Mode(gik::cRuntime* runtime) const
{
    const gik::tEnumEntry* entry = Entry();
    if (!mOwner->Enum()->ReadLinkBool(&entry->implemented, runtime))
        return NI;
    return mOwner->Enum()->ReadLinkBool(&entry->available, runtime) ? RO : NA;
}

ENameSpace cEnumEntryNode::GetNameSpace() const
{
    return TextOf(Entry()->nameSpace) == "Standard" ? Standard : Custom;
}

EVisibility cEnumEntryNode::GetVisibility() const
{
    return VisibilityOf(Entry()->visibility);
}

gcstring cEnumEntryNode::GetToolTip() const
{
    return TextOf(Entry()->toolTip);
}

gcstring cEnumEntryNode::GetDescription() const
{
    return TextOf(Entry()->description);
}

gcstring cEnumEntryNode::GetDisplayName() const
{
    const std::string display = TextOf(Entry()->displayName);
    return display.empty() ? GetSymbolic() : display;
}

void cEnumEntryNode::FromString(const gcstring&, bool)
{
    throw AccessException(FormatMessage("%s is read-only", mName.c_str()));
}

// A value that cannot be read counts as no match, so one failing entry does not stop the search in
// EntryOf. GetValue hands the same failure to Check instead.
bool cEnumEntryNode::ValueIs(gik::cRuntime* runtime, int64_t value) const
{
    gik::cValue* own = nullptr;
    return mOwner->Enum()->ReadLink(mOwner->Enum(), &Entry()->value, runtime, &own) == 0 && own != nullptr &&
           own->GetInt64() == value;
}

int64_t cEnumEntryNode::GetValue()
{
    cAccess access(mMap);
    gik::cValue* own = nullptr;
    access.Check(mOwner->Enum()->ReadLink(mOwner->Enum(), &Entry()->value, access.Runtime(), &own), *this,
                 "read");
    return own != nullptr ? own->GetInt64() : 0;
}

gcstring cEnumEntryNode::GetSymbolic() const
{
    const char* text = nullptr;
    return Entry()->name != nullptr && Entry()->name->GetString(&text) && text != nullptr ? text : "";
}

// ---- Register ----------------------------------------------------------------------------

void cRegisterNode::FromString(const gcstring& text, bool verify)
{
    // rfind with position 0 matches only at the start. The prefix is optional: "0x0AFF" and "0AFF"
    // both give the bytes 0A and FF, and empty text gives no bytes.
    const size_t first = text.rfind("0x", 0) == 0 ? 2 : 0;
    // After this test each substr below yields two full characters.
    if ((text.size() - first) % 2 != 0)
        throw InvalidArgumentException("a register text is hexadecimal bytes");
    std::vector<uint8_t> bytes;
    for (size_t i = first; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        // strtoul would accept a leading blank or sign, as in " 1" or "+1", so the first character
        // must itself be a hex digit; the end test covers the second.
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            throw InvalidArgumentException("a register text is hexadecimal bytes");
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    Set(bytes.data(), static_cast<int64_t>(bytes.size()), verify);
}

void cRegisterNode::Get(uint8_t* buffer, int64_t length, bool, bool)
{
    cAccess access(mMap);
    RequireReadable(access.Runtime());
    auto* reg = static_cast<gik::pRegisterNode*>(mNode);
    // The sign is tested before the cast, since -1 would become a huge unsigned number. A length
    // shorter than the register passes; buffer must hold length bytes.
    if (length < 0 || static_cast<uint64_t>(length) > reg->GetLength(access.Runtime()))
        throw OutOfRangeException(FormatMessage("length %" PRId64 " does not fit %s", length, GetName().c_str()));
    access.Check(reg->Read(access.Runtime(), static_cast<uint64_t>(length), buffer, nullptr), *this, "read");
}

void cRegisterNode::Set(const uint8_t* buffer, int64_t length, bool)
{
    cAccess access(mMap);
    RequireWritable(access.Runtime());
    auto* reg = static_cast<gik::pRegisterNode*>(mNode);
    if (length < 0 || static_cast<uint64_t>(length) > reg->GetLength(access.Runtime()))
        throw OutOfRangeException(FormatMessage("length %" PRId64 " does not fit %s", length, GetName().c_str()));
    access.Check(reg->Write(access.Runtime(), static_cast<uint64_t>(length), buffer, nullptr), *this, "write");
    // This write goes to the register directly and bypasses cNodeBase::Write, so it has to report
    // itself.
    access.Written(this);
}

int64_t cRegisterNode::GetLength()
{
    cAccess access(mMap);
    return static_cast<gik::pRegisterNode*>(mNode)->GetLength(access.Runtime());
}

// ---- Category ----------------------------------------------------------------------------

cCategoryNode::cCategoryNode(cNodeMap& map, const tCategoryInfo& info)
    : tValueNode(map, nullptr, intfICategory), mInfo(info)
{
}

// Falls back to the plain name, so a category without a display name still has a caption.
gcstring cCategoryNode::GetDisplayName() const
{
    return mInfo.displayName.empty() ? mInfo.name : mInfo.displayName;
}

bool cCategoryNode::IsFeature() const
{
    // There is no engine node to ask for a category path, so the map decides by name.
    return mMap.IsReachable(mInfo.name);
}

void cCategoryNode::FromString(const gcstring&, bool)
{
    throw LogicalErrorException(FormatMessage("%s is a category and has no value", mInfo.name.c_str()));
}

// Names are looked up on each call and the order of the description is kept. A name that yields no
// node, or a node that is no IValue, is skipped without an error.
void cCategoryNode::GetFeatures(value_vector& features) const
{
    features.clear();
    for (const std::string& name : mInfo.features) {
        if (auto* value = dynamic_cast<IValue*>(mMap.GetNode(name)))
            features.push_back(value);
    }
}

// ---- Making -----------------------------------------------------------------------------

std::unique_ptr<cNodeBase> WrapEngineNode(cNodeMap& map, gik::pNode* node)
{
    // Formula nodes and converters can be integer or float, and their class does not tell which,
    // so the node itself is asked.
    if (auto* formula = dynamic_cast<gik::cSwissKnifeNode*>(node)) {
        if (formula->IsFloating())
            return std::make_unique<cFloatNode>(map, node);
        return std::make_unique<cIntegerNode>(map, node);
    }
    if (auto* converter = dynamic_cast<gik::cConverterNode*>(node)) {
        if (converter->IsFloating())
            return std::make_unique<cFloatNode>(map, node);
        return std::make_unique<cIntegerNode>(map, node);
    }
    if (dynamic_cast<gik::cIntRegNode*>(node) != nullptr || dynamic_cast<gik::cIntegerNode*>(node) != nullptr ||
        dynamic_cast<gik::cMaskedIntNode*>(node) != nullptr)
        return std::make_unique<cIntegerNode>(map, node);
    if (dynamic_cast<gik::cFloatRegNode*>(node) != nullptr || dynamic_cast<gik::cFloatNode*>(node) != nullptr)
        return std::make_unique<cFloatNode>(map, node);
    if (dynamic_cast<gik::cStringRegNode*>(node) != nullptr || dynamic_cast<gik::cStringNode*>(node) != nullptr)
        return std::make_unique<cStringNode>(map, node);
    if (dynamic_cast<gik::cBoolNode*>(node) != nullptr)
        return std::make_unique<cBooleanNode>(map, node);
    if (dynamic_cast<gik::cCommandNode*>(node) != nullptr)
        return std::make_unique<cCommandNode>(map, node);
    if (dynamic_cast<gik::cEnumNode*>(node) != nullptr)
        return std::make_unique<cEnumerationNode>(map, node);
    // Comes after the typed registers, so a node that matches one of those keeps its number or
    // text interface and only the remaining memory nodes become raw registers.
    if (dynamic_cast<gik::cMemoryNode*>(node) != nullptr)
        return std::make_unique<cRegisterNode>(map, node);
    if (dynamic_cast<gik::cPortNode*>(node) != nullptr)
        return std::make_unique<cPlainNode>(map, node, intfIPort);
    // An engine class without a wrapper of its own still gets one, so the general queries of
    // cNodeBase work on it; the result is never null.
    return std::make_unique<cPlainNode>(map, node, intfIBase);
}

} // namespace lrx::nodes
