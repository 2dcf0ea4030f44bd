// gik::cEnumNode: the Enumeration element. Maps entry names to the integer behind the value
// link; entries may be unimplemented or unavailable through their own condition nodes.
#pragma once

#include "GikValueNode.h"

#include <vector>

namespace llk {
class cObjectList;
}

namespace gik {

struct tEnumEntry
{
    tNodeLink value;
    tNodeLink available;
    tNodeLink implemented;
    cValue* name;              // string value, retained
    llk::cString* description; // interned, retained, or null
    llk::cString* displayName;
    llk::cString* toolTip;
    llk::cString* nameSpace;
    uint32_t visibility;
};

class cEnumNode : public pValueNode
{
public:
    static cEnumNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cEnumNode() override;

    uint32_t ClassCode() const override { return 0x10000212; }
    const char* ClassName() const override { return "cEnumNode"; }
    // Value or pValue is required (102), and at least one EnumEntry (101).
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    // Also false when no entry is implemented.
    bool IsImplemented(cRuntime* runtime) override;
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // By name (a string) or by number; 15 for an unknown, unimplemented or unavailable entry.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }

    // The name values of the implemented entries in entry order, rebuilt on every call so that
    // it follows the entries' conditions. The list is the node's own (borrowed) and stays the
    // same object.
    uint32_t GetAvailableEntries(cRuntime* runtime, llk::cObjectList** list);
    // Lookups of one entry, wanted by name or number; 15 when not found or not implemented.
    uint32_t GetEntryValue(cRuntime* runtime, cValue* wanted, int64_t* number);
    uint32_t GetEntryName(cRuntime* runtime, cValue* number, const char** name);
    uint32_t GetEntryNames(cRuntime* runtime, cValue* wanted, const char** name, const char** description,
                           const char** displayName);
    uint32_t GetEntryTexts(cRuntime* runtime, cValue* wanted, uint32_t* visibility, const char** toolTip,
                           const char** nameSpace);
    uint32_t IsEntryAvailable(cRuntime* runtime, cValue* wanted, bool* available);
    // The first entry equal to the wanted value (by number, or by name for a string). found is
    // whether it is implemented (and, when demanded, available). false when none is equal.
    bool FindEntry(cRuntime* runtime, cValue* wanted, bool demandAvailable, uint32_t* index, bool* found);
    uint32_t EntryCount() const { return uint32_t(mEntries.size()); }
    // The entry at the index in entry order (borrowed), or null beyond the last.
    const tEnumEntry* EntryAt(uint32_t index) const { return index < mEntries.size() ? &mEntries[index] : nullptr; }

private:
    uint32_t LoadEntry(cRuntime* runtime, TiXmlElement* element, tEnumEntry* entry);
    // The entry found and usable, else 15.
    uint32_t UsableEntry(cRuntime* runtime, cValue* wanted, bool demandAvailable, uint32_t* index);

    std::vector<tEnumEntry> mEntries;
    llk::cObjectList* mAvailable = nullptr;
};

} // namespace gik
