/*
 * Holds an enumeration's entries and translates between their names and numbers. Load reads the
 * element and its entries, storing constants or link names; Finalize resolves those links
 * afterwards and has to run before anything is read. Most lookups pass through FindEntry, with
 * UsableEntry turning its two answers into one result code. Entry values and conditions are read
 * through their links during the call, so the same question can get another answer later.
 */
#include "GikEnumNode.h"

#include "GikDepthGuard.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "GikWalk.h"
#include "GikXml.h"

#include <initializer_list>
#include <llk/ObjectList.h>
#include <llk/String.h>
#include <string_view>
#include <tinyxml.h>

namespace gik {

namespace {

// Lets an entry without a description or tool tip report null instead of being dereferenced.
const char* TextOf(const llk::cString* string)
{
    return string != nullptr ? string->Text() : nullptr;
}

} // namespace

cEnumNode* cEnumNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cEnumNode* node = new cEnumNode;
    return FinishNew(node, node->Load(runtime, element));
}

cEnumNode::~cEnumNode()
{
    for (tEnumEntry& entry : mEntries) {
        ReleaseLink(&entry.value);
        ReleaseLink(&entry.available);
        ReleaseLink(&entry.implemented);
        ReleaseSlot(entry.name);
        ReleaseSlot(entry.description);
        ReleaseSlot(entry.displayName);
        ReleaseSlot(entry.toolTip);
        ReleaseSlot(entry.nameSpace);
    }
    ReleaseSlot(mAvailable);
}

uint32_t cEnumNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    bool found = false;
    if (result == kOK)
        result = LoadLinkPair(this, runtime, element, &mValue, "Value", "pValue", eConstant::Number, &found);
    if (result != kOK)
        return result;
    // Tested before the entries are counted: an element with neither a value nor an EnumEntry
    // gives 102, not 101.
    if (!found)
        return kUnknownNode;
    const uint32_t count = XmlCountChildElements(element, "EnumEntry");
    if (count == 0)
        return kMalformedDescription;
    // All entries are zeroed before the first one is loaded. If LoadEntry stops at the second of
    // five, the destructor finds empty slots in the rest, not stray pointers.
    mEntries.assign(count, tEnumEntry{});
    // Each entry is the next sibling of the one before: a lookup by index would walk from the first.
    TiXmlElement* entry = element->FirstChildElement("EnumEntry");
    for (uint32_t i = 0; i < count; ++i, entry = entry->NextSiblingElement("EnumEntry")) {
        if ((result = LoadEntry(runtime, entry, &mEntries[i])) != kOK)
            return result;
    }
    return kOK;
}

uint32_t cEnumNode::LoadEntry(cRuntime* runtime, TiXmlElement* element, tEnumEntry* entry)
{
    const char* name = element->Attribute("Name");
    // Kept as a string value, not as bare text, so that FindEntry can compare it through
    // cValue::Equals and GetAvailableEntries can list the same object.
    if ((entry->name = Retained(cValue::NewWithString(runtime->Intern(name, false)))) == nullptr)
        return kNoMemory;
    uint32_t result = kOK;
    for (auto [link, tag] :
         {std::pair{&entry->available, "pIsAvailable"}, {&entry->implemented, "pIsImplemented"}}) {
        TiXmlElement* child = element->FirstChildElement(tag);
        const char* text = child != nullptr ? XmlElementText(child) : nullptr;
        // Without the element the condition is the constant true, so a plain entry counts as
        // available and implemented. An element that is there but has no text does not get this
        // default; it is stored as a link with an empty name.
        result = child != nullptr ? SetLinkName(link, runtime, text != nullptr ? text : "")
                                  : SetLinkValue(link, cValue::NewBool(true));
        if (result != kOK)
            return result;
    }
    bool found = false;
    // Kept apart from result: a bad value does not stop the loading here. The texts are still read
    // and the code is returned at the end, unless memory runs out on the way, which returns 2
    // instead.
    const uint32_t valueResult =
        LoadLinkPair(this, runtime, element, &entry->value, "Value", "pValue", eConstant::Int64, &found);
    // An entry with neither Value nor pValue stands for 0. Two such entries share that number, and
    // a lookup of 0 stops at the first.
    if (valueResult == kOK && !found && (result = SetLinkValue(&entry->value, cValue::NewInt64(0))) != kOK)
        return result;

    struct
    {
        const char* tag;
        llk::cString** slot;
    } const texts[] = {
        {"Description", &entry->description},
        {"DisplayName", &entry->displayName},
        {"ToolTip", &entry->toolTip},
    };
    for (const auto& text : texts) {
        // An absent element leaves its slot null, which the getters rely on to tell that there is
        // no such text.
        if (TiXmlElement* child = element->FirstChildElement(text.tag)) {
            if ((*text.slot = runtime->Intern(XmlElementText(child), true)) == nullptr)
                return kNoMemory;
        }
    }
    const char* nameSpace = element->Attribute("NameSpace");
    if ((entry->nameSpace = runtime->Intern(nameSpace != nullptr && *nameSpace != '\0' ? nameSpace : "Custom",
                                            true)) == nullptr)
        return kNoMemory;
    // No Visibility element means beginner. The words are compared with exact case, so "guru" or
    // an empty element ends as kVisibilityOther, not as beginner.
    entry->visibility = kBeginner;
    if (TiXmlElement* child = element->FirstChildElement("Visibility")) {
        const char* text = XmlElementText(child);
        const std::string_view word = text != nullptr ? text : "";
        entry->visibility = word == "Beginner"    ? kBeginner
                            : word == "Expert"    ? kExpert
                            : word == "Guru"      ? kGuru
                            : word == "Invisible" ? kInvisible
                                                  : kVisibilityOther;
    }
    return valueResult;
}

// After the first failure the loops run on without resolving anything more, so the code returned
// is that of the first link that failed.
uint32_t cEnumNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    if (result == kOK)
        result = ResolveLink(&mValue, runtime, true);
    for (tEnumEntry& entry : mEntries) {
        for (tNodeLink* link : {&entry.available, &entry.implemented, &entry.value}) {
            if (result == kOK)
                result = ResolveLink(link, runtime, true);
        }
    }
    return result;
}

bool cEnumNode::IsImplemented(cRuntime* runtime)
{
    cReadScope scope;
    if (!pValueNode::IsImplemented(runtime))
        return false;
    for (const tEnumEntry& entry : mEntries) {
        if (ReadLinkBool(&entry.implemented, runtime))
            return true;
    }
    return false;
}

// Gives what the value link reads, without checking that an entry has that number; GetEntryName
// does the mapping to a name. When the nesting is too deep it returns 7 before *value is written,
// so the result has to be tested first.
uint32_t cEnumNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    return ReadLink(requester, &mValue, runtime, value);
}

// A wanted value that has a number is compared with the entries' values, any other with their
// names. An entry whose value cannot be read is passed over. *index is written only when true is
// returned.
bool cEnumNode::FindEntry(cRuntime* runtime, cValue* wanted, bool demandAvailable, uint32_t* index,
                          bool* found)
{
    *found = false;
    if (wanted == nullptr)
        return false;
    for (uint32_t i = 0; i < mEntries.size(); ++i) {
        tEnumEntry& entry = mEntries[i];
        if (wanted->HasNumber()) {
            cValue* value = nullptr;
            if (ReadLink(this, &entry.value, runtime, &value) != kOK || value == nullptr ||
                !cValue::Equals(value, wanted))
                continue;
        } else if (!cValue::Equals(entry.name, wanted)) {
            continue;
        }
        // The first equal entry decides, usable or not.
        *index = i;
        *found = ReadLinkBool(&entry.implemented, runtime);
        // Availability is read only for an implemented entry, and only when the caller asks for
        // it.
        if (*found && demandAvailable)
            *found = ReadLinkBool(&entry.available, runtime);
        return true;
    }
    return false;
}

uint32_t cEnumNode::UsableEntry(cRuntime* runtime, cValue* wanted, bool demandAvailable, uint32_t* index)
{
    // With A = 3 not implemented and B = 3 implemented, a wanted 3 meets A first: FindEntry
    // returns true with found false, and the result is 15.
    bool found = false;
    return FindEntry(runtime, wanted, demandAvailable, index, &found) && found ? kOK : kOutOfRange;
}

uint32_t cEnumNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    uint32_t index = 0;
    uint32_t result = UsableEntry(runtime, value, true, &index);
    cValue* entryValue = nullptr;
    // What gets written is the entry's own value, whichever way it was asked for: if "On" has the
    // value 1, both "On" and 1 write 1.
    if (result == kOK)
        result = ReadLink(this, &mEntries[index].value, runtime, &entryValue);
    if (result != kOK)
        return result;
    if (entryValue == nullptr)
        return kOutOfRange;
    if ((result = WriteLink(this, &mValue, runtime, entryValue)) != kOK)
        return result;
    // Reached only after a successful write, so a failed one propagates nothing. The value passed
    // on is the caller's, name or number, not entryValue.
    return runtime->Propagate(1, value, requester, this);
}

// The next call empties and refills the same list, so a caller must finish with its content before
// calling again. *list is set last: when an Add fails, the caller gets null and not a partly
// filled list.
uint32_t cEnumNode::GetAvailableEntries(cRuntime* runtime, llk::cObjectList** list)
{
    cReadScope scope;
    *list = nullptr;
    if (mAvailable == nullptr &&
        (mAvailable = Retained(llk::cObjectList::New(EntryCount(), true))) == nullptr)
        return kNoMemory;
    // Entry conditions change at run time; the list follows them.
    mAvailable->RemoveAll();
    // Only the implemented condition is asked, so an entry that is unavailable at the moment is
    // still listed; IsEntryAvailable tells the two apart.
    for (tEnumEntry& entry : mEntries) {
        if (ReadLinkBool(&entry.implemented, runtime) && mAvailable->Add(entry.name, true) != kOK)
            return kNoMemory;
    }
    *list = mAvailable;
    return kOK;
}

// Availability is not demanded, so the number of an entry that SetValue would refuse can still be
// looked up. A value that reads as null without an error counts as 0.
uint32_t cEnumNode::GetEntryValue(cRuntime* runtime, cValue* wanted, int64_t* number)
{
    cReadScope scope;
    uint32_t index = 0;
    uint32_t result = UsableEntry(runtime, wanted, false, &index);
    cValue* value = nullptr;
    if (result == kOK)
        result = ReadLink(this, &mEntries[index].value, runtime, &value);
    if (result == kOK)
        *number = value != nullptr ? value->GetInt64() : 0;
    return result;
}

uint32_t cEnumNode::GetEntryName(cRuntime* runtime, cValue* number, const char** name)
{
    cReadScope scope;
    // Unlike FindEntry, this compares with the entries' values alone, so a string is not matched
    // against names. A null number skips all entries and ends in 15.
    for (tEnumEntry& entry : mEntries) {
        cValue* value = nullptr;
        if (number == nullptr || ReadLink(this, &entry.value, runtime, &value) != kOK || value == nullptr ||
            !cValue::Equals(value, number))
            continue;
        if (!ReadLinkBool(&entry.implemented, runtime))
            return kOutOfRange;
        return entry.name->GetString(name) ? kOK : kOutOfRange;
    }
    return kOutOfRange;
}

uint32_t cEnumNode::GetEntryNames(cRuntime* runtime, cValue* wanted, const char** name,
                                  const char** description, const char** displayName)
{
    cReadScope scope;
    uint32_t index = 0;
    uint32_t result = UsableEntry(runtime, wanted, false, &index);
    if (result != kOK)
        return result;
    const tEnumEntry& entry = mEntries[index];
    // Has to come before the display name, which falls back to *name when the entry has none.
    entry.name->GetString(name);
    *description = TextOf(entry.description);
    *displayName = entry.displayName != nullptr ? entry.displayName->Text() : *name;
    return kOK;
}

// On 15 none of the outputs is written. The tool tip may be null on success, while the name space
// was filled at loading, if need be with "Custom".
uint32_t cEnumNode::GetEntryTexts(cRuntime* runtime, cValue* wanted, uint32_t* visibility,
                                  const char** toolTip, const char** nameSpace)
{
    cReadScope scope;
    uint32_t index = 0;
    uint32_t result = UsableEntry(runtime, wanted, false, &index);
    if (result != kOK)
        return result;
    const tEnumEntry& entry = mEntries[index];
    *visibility = entry.visibility;
    *toolTip = TextOf(entry.toolTip);
    *nameSpace = TextOf(entry.nameSpace);
    return kOK;
}

uint32_t cEnumNode::IsEntryAvailable(cRuntime* runtime, cValue* wanted, bool* available)
{
    cReadScope scope;
    uint32_t index = 0;
    // Asked without demanding availability, since otherwise an unavailable entry would come back
    // as 15. This way it gives 0 with *available false, and 15 is left for an unknown or
    // unimplemented entry.
    uint32_t result = UsableEntry(runtime, wanted, false, &index);
    if (result == kOK)
        *available = ReadLinkBool(&mEntries[index].available, runtime);
    return result;
}

} // namespace gik
