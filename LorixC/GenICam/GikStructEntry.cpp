/*
 * Presents a run of bits inside a shared register as a value of its own. LoadEntry works out the
 * position, sign and range of the field from the XML, and Finalize then resolves the link to the
 * register. After that GetValue shifts and masks the register's value, while SetValue reads the
 * register, replaces the field's bits and writes the whole value back. Both leave their result in
 * mCached, which a change notification empties.
 */
#include "GikStructEntry.h"

#include "GikDepthGuard.h"
#include "GikNotification.h"
#include "GikRuntime.h"
#include "GikTypedRegisters.h"
#include "GikValue.h"
#include "GikWalk.h"
#include "GikXml.h"

#include <llk/String.h>
#include <string_view>
#include <tinyxml.h>

namespace gik {

cMaskedIntNode* cMaskedIntNode::New(cRuntime* runtime, TiXmlElement* structReg, const char* registerName,
                                    uint32_t index, const char** entryName)
{
    cMaskedIntNode* node = new cMaskedIntNode;
    return FinishNew(node, node->LoadEntry(runtime, structReg, registerName, index, entryName));
}

cMaskedIntNode* cMaskedIntNode::New(cRuntime* runtime, TiXmlElement* structReg, TiXmlElement* entry,
                                    const char* registerName, const char** entryName)
{
    cMaskedIntNode* node = new cMaskedIntNode;
    return FinishNew(node, node->LoadEntry(runtime, structReg, entry, registerName, entryName));
}

cMaskedIntNode::~cMaskedIntNode()
{
    ReleaseLink(&mMinimum);
    ReleaseLink(&mMaximum);
    ReleaseSlot(mCached);
}

uint32_t cMaskedIntNode::LoadEntry(cRuntime* runtime, TiXmlElement* structReg, const char* registerName,
                                   uint32_t index, const char** entryName)
{
    return LoadEntry(runtime, structReg, XmlNthChildElement(structReg, "StructEntry", index), registerName,
                     entryName);
}

uint32_t cMaskedIntNode::LoadEntry(cRuntime* runtime, TiXmlElement* structReg, TiXmlElement* entry,
                                   const char* registerName, const char** entryName)
{
    if (entry == nullptr)
        return kMalformedDescription;
    if (entry->Attribute("Name") == nullptr)
        return kBadConstant;
    uint32_t result = pNode::Load(runtime, entry);
    if (result != kOK)
        return result;
    // The register's name is already qualified.
    ReleaseLink(&mValue);
    // For now the link carries just the register's name; Finalize resolves it to a node. IsNoCache
    // and SetFlags therefore test mValue.node before using it.
    if ((mValue.name = runtime->Intern(registerName, true)) == nullptr)
        return kNoMemory;
    *entryName = NameText();

    const bool littleEndian = ReadLittleEndian(structReg);
    TiXmlElement* sign = entry->FirstChildElement("Sign");
    const char* signText = sign != nullptr ? XmlElementText(sign) : nullptr;
    // Without a Sign element, or with the text Unsigned, the field is unsigned; a Sign element
    // with other text, or with none, makes it signed.
    mSigned = sign != nullptr && !(signText != nullptr && std::string_view(signText) == "Unsigned");
    // Bits are numbered within the register's length; a missing or odd length allows 64.
    uint32_t length = 8;
    TiXmlElement* lengthElement = structReg->FirstChildElement("Length");
    const char* lengthText = lengthElement != nullptr ? XmlElementText(lengthElement) : nullptr;
    if (lengthText == nullptr || !llk::cString::ParseUInt32(lengthText, &length) || length < 1 || length > 8)
        length = 8;
    // A Length of 4 gives 32 bits, the bound handed to ReadBitNumber for each bit number.
    const uint32_t bits = 8 * length;

    // Bit takes precedence: when it is present, LSB and MSB are not looked at. mWidth stays 0 on
    // this path, so code that uses the width has to test mSingleBit first.
    if (TiXmlElement* bit = entry->FirstChildElement("Bit")) {
        mSingleBit = true;
        if ((result = ReadBitNumber(bit, bits, littleEndian, &mLsb)) != kOK)
            return result;
        mMsb = mLsb;
        result = SetLinkValue(&mMinimum, cValue::NewInt64(0));
        return result == kOK ? SetLinkValue(&mMaximum, cValue::NewInt64(1)) : result;
    }
    TiXmlElement* lsb = entry->FirstChildElement("LSB");
    TiXmlElement* msb = entry->FirstChildElement("MSB");
    if (lsb == nullptr || msb == nullptr)
        return kMalformedDescription;
    if ((result = ReadBitNumber(lsb, bits, littleEndian, &mLsb)) != kOK ||
        (result = ReadBitNumber(msb, bits, littleEndian, &mMsb)) != kOK)
        return result;
    // Must come before the width is computed: the subtraction is unsigned and would wrap to a huge
    // width.
    if (mLsb > mMsb)
        return kMalformedDescription;
    mWidth = mMsb - mLsb + 1;
    if (mSigned) {
        // Example for a signed field of 4 bits: 1 << 3 is 8, which sign extension turns into the
        // minimum -8, and the mask of the lower 3 bits gives the maximum 7.
        result = SetLinkValue(&mMinimum, cValue::NewInt64(SignExtend(uint64_t(1) << (mWidth - 1), mWidth)));
        if (result == kOK)
            result = SetLinkValue(&mMaximum, cValue::NewInt64(int64_t(LowMask(mWidth - 1))));
    } else {
        // The minimum fits int64, but the maximum is made as uint64 because a field of 64 bits
        // reaches values that int64 cannot hold.
        result = SetLinkValue(&mMinimum, cValue::NewInt64(0));
        if (result == kOK)
            result = SetLinkValue(&mMaximum, cValue::NewUInt64(LowMask(mWidth)));
    }
    return result;
}

uint32_t cMaskedIntNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    return result == kOK ? ResolveLink(&mValue, runtime, true) : result;
}

bool cMaskedIntNode::IsNoCache()
{
    cDepthGuard guard;
    // At the nesting limit the answer is true, so the value is read again rather than taken from
    // the cache.
    if (guard.Exceeded())
        return true;
    return pNode::IsNoCache() || (mValue.node != nullptr && AskNoCache(mValue.node));
}

void cMaskedIntNode::SetFlags(uint32_t bits)
{
    pNode::SetFlags(bits);
    if (mValue.node != nullptr)
        mValue.node->SetFlags(bits);
}

void cMaskedIntNode::CollectionSources(bool affected, llk::cObjectList** own, pNode** shared)
{
    pNode::CollectionSources(affected, own, shared);
}

void cMaskedIntNode::OnNotify(cRuntime* runtime, cNotification* notification)
{
    // Other kinds of notification leave the cached value in place; after a change the next
    // GetValue has to read the register again.
    if (notification->GetKind() == cNotification::kChange)
        ReleaseSlot(mCached);
}

uint32_t cMaskedIntNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *minimum = mMinimum.constant;
    *maximum = mMaximum.constant;
    return kOK;
}

uint32_t cMaskedIntNode::GetIncrement(cRuntime* runtime, cValue** increment)
{
    *increment = nullptr;
    return kOK;
}

uint32_t cMaskedIntNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    // Tested ahead of the cache, so an entry that has become unreadable does not hand out a value
    // it kept from earlier.
    if (!IsReadable(runtime))
        return kNotAccessible;
    // The slot is filled on each successful read, but used only when neither the entry nor its
    // register forbids caching and the runtime allows it.
    if (mCached != nullptr && !IsNoCache() && runtime->IsCachingEnabled()) {
        *value = mCached;
        return kOK;
    }
    cValue* registerValue = nullptr;
    uint32_t result = ReadLink(this, &mValue, runtime, &registerValue);
    if (result != kOK)
        return result;
    // A read that succeeds without a value counts as a register of 0.
    const uint64_t r = registerValue != nullptr ? registerValue->GetUInt64() : 0;
    cValue* field;
    if (mSingleBit) {
        field = cValue::NewBool(((r >> mLsb) & 1) != 0);
    } else {
        // Example with mLsb 4 and mMsb 7: a register of 0xA5 shifted right by 4 and masked with
        // 0xF gives 0xA, which is 10 unsigned or -6 signed.
        const uint64_t f = (r >> mLsb) & LowMask(mWidth);
        field = mSigned ? cValue::NewInt64(SignExtend(f, mWidth)) : cValue::NewUInt64(f);
    }
    if (field == nullptr)
        return kNoMemory;
    AssignSlot(mCached, field);
    *value = field;
    return kOK;
}

uint32_t cMaskedIntNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    cValue* registerValue = nullptr;
    // The bits of the other entries have to come from the register's current value, so a write
    // also needs a successful read; if that fails, nothing is written.
    uint32_t result = ReadLink(this, &mValue, runtime, &registerValue);
    if (result != kOK)
        return result;
    const uint64_t r = registerValue != nullptr ? registerValue->GetUInt64() : 0;
    uint64_t c;
    if (mSingleBit) {
        c = value->GetBool() ? 1 : 0;
    } else if (mSigned) {
        const int64_t v = value->GetInt64();
        if (requester == nullptr && (v < mMinimum.constant->GetInt64() || v > mMaximum.constant->GetInt64()))
            return kOutOfRange;
        // Two's complement keeps negative values right: -2 in a field of 4 bits becomes 0xE once
        // the mask below has cut off the upper ones.
        c = uint64_t(v);
    } else {
        c = value->GetUInt64();
        // A negative value would be written as 0.
        if (requester == nullptr && (value->Sign() < 0 || c > mMaximum.constant->GetUInt64()))
            return kOutOfRange;
    }
    const uint64_t width = mSingleBit ? 1 : mWidth;
    // Example with mLsb 4 and a width of 4: the mask is 0xF0, so writing 0xA into a register of
    // 0x1234 keeps 0x1204, adds 0xA0 and writes 0x12A4.
    const uint64_t mask = LowMask(uint32_t(width)) << mLsb;
    cValue* written = cValue::NewUInt64((r & ~mask) | ((c << mLsb) & mask));
    if (written == nullptr)
        return kNoMemory;
    if ((result = WriteLink(this, &mValue, runtime, written)) != kOK)
        return result;
    // Stored only once the write has succeeded, so a failed write does not leave its value in the
    // cache.
    AssignSlot(mCached, value);
    // The struct register depends on its entries but has just told its own dependents; hearing
    // of this change too would only drop the value it cached for the other entries.
    runtime->Propagate(cNotification::kChange, value, requester != nullptr ? requester : mValue.node, this);
    // With write-around the written value is not kept, and the next read goes back to the
    // register. The slot is emptied after Propagate, so it is still filled while the dependents
    // are being told.
    if (IsWriteAround())
        ReleaseSlot(mCached);
    return kOK;
}

} // namespace gik
