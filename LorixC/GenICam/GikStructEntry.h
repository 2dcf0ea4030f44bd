// gik::cMaskedIntNode: one StructEntry of a StructReg, a bit field read and written through the
// struct register (a cIntRegNode), so that all entries of one register share its cached value
// and device access.
#pragma once

#include "GikValueNode.h"

namespace gik {

class cMaskedIntNode : public pValueNode
{
public:
    // The entry with that index (from 0) of the StructReg element over the named register;
    // entryName receives the entry's qualified name. Null when the entry does not load.
    static cMaskedIntNode* New(cRuntime* runtime, TiXmlElement* structReg, const char* registerName,
                               uint32_t index, const char** entryName);
    // The same for the StructEntry element itself (a loader walking the entries in order).
    static cMaskedIntNode* New(cRuntime* runtime, TiXmlElement* structReg, TiXmlElement* entry,
                               const char* registerName, const char** entryName);
    ~cMaskedIntNode() override;

    uint32_t ClassCode() const override { return 0x10000216; }
    const char* ClassName() const override { return "cMaskedIntNode"; }
    // An entry is never made from its element alone.
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override { return kNotSupported; }
    // 101 without such entry, without Bit or LSB/MSB, or with LSB above MSB; 104 without Name
    // or for a bit number that does not read or lies beyond the register.
    uint32_t LoadEntry(cRuntime* runtime, TiXmlElement* structReg, const char* registerName, uint32_t index,
                       const char** entryName);
    uint32_t LoadEntry(cRuntime* runtime, TiXmlElement* structReg, TiXmlElement* entry,
                       const char* registerName, const char** entryName);
    uint32_t Finalize(cRuntime* runtime) override;
    // A bool for a single bit, else int64 (signed, extended from the field's top bit) or uint64.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // Checked against the field's range only when no node asks (requester null).
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;
    uint32_t GetIncrement(cRuntime* runtime, cValue** increment) override;
    uint32_t GetAccessMode() override { return pNode::GetAccessMode(); }
    bool IsNoCache() override;
    void SetFlags(uint32_t bits) override;
    void OnNotify(cRuntime* runtime, cNotification* notification) override;

protected:
    // The register's collections are not the entry's.
    void CollectionSources(bool affected, llk::cObjectList** own, pNode** shared) override;

private:
    tNodeLink mMinimum = {};
    tNodeLink mMaximum = {};
    cValue* mCached = nullptr;
    bool mSingleBit = false;
    uint32_t mLsb = 0;
    uint32_t mMsb = 0;
    uint32_t mWidth = 0;
    bool mSigned = false;
};

} // namespace gik
