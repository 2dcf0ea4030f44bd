/*
 * Turns a register's description into an address, moves its bytes through the port node and keeps
 * cached values in step with writes made elsewhere. Loading stores address and index as constants
 * or node names and the port as a name; Finalize resolves them, and an ordinary access then reads
 * the address links again. After a successful write the writer's dependents are notified first,
 * then a broadcast with address and length reaches the other registers, which drop a cached value
 * whose bytes overlap and notify their own dependents.
 */
#include "GikRegister.h"

#include "GikDepthGuard.h"
#include "GikNotification.h"
#include "GikPort.h"
#include "GikRuntime.h"
#include "GikTypedRegisters.h"
#include "GikValue.h"
#include "GikValueNode.h"
#include "GikXml.h"

#include <limits>
#include <llk/String.h>
#include <string_view>
#include <tinyxml.h>

namespace gik {

namespace {

// Registers and memory nodes hear about register writes.
constexpr uint32_t kRegisterWriteMask = 0x10000100;

// Whether [a, a + aLength) and [b, b + bLength) share a byte; a length of 0 counts as 1.
bool Overlaps(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength)
{
    aLength = aLength == 0 ? 1 : aLength;
    bLength = bLength == 0 ? 1 : bLength;
    // Comparing the distance between the two starts avoids computing an end address, which could
    // wrap near 2^64. With four bytes each, 0x102 and 0x100 overlap (2 < 4), while 0x104 and 0x100
    // do not (4 < 4 fails).
    return a >= b ? a - b < bLength : b - a < aLength;
}

} // namespace

pRegisterNode::~pRegisterNode()
{
    ReleaseLink(&mAddress);
    ReleaseLink(&mIndex);
    ReleaseLink(&mPort);
    ReleaseSlot(mAddressValue);
    ReleaseSlot(mCached);
}

uint32_t pRegisterNode::LoadAddressing(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    if (result != kOK)
        return result;
    bool found = false;
    result =
        LoadLinkPair(this, runtime, element, &mAddress, "Address", "pAddress", eConstant::UInt64, &found);
    if (result == kOK && !found)
        result = SetLinkValue(&mAddress, cValue::NewUInt64(0));
    if (result != kOK)
        return result;
    // One value object is made here and refilled by ComputeAddress; ReadAgain relies on the
    // address left in it, and Write broadcasts it.
    if ((mAddressValue = Retained(cValue::NewUInt64(0))) == nullptr)
        return kNoMemory;

    uint32_t which = 0;
    TiXmlElement* index = XmlFindChildElement(element, &which, "Index", "pIndex", nullptr);
    if (index != nullptr) {
        const char* text = XmlElementText(index);
        uint32_t number = 0;
        // A which of 1 stands for pIndex, whose text names a node; the text of Index is a constant
        // number. With an index but no Offset attribute mOffset stays 1, so the index counts
        // bytes.
        if (which == 1)
            result = SetLinkName(&mIndex, runtime, text != nullptr ? text : "");
        else if (text == nullptr || !llk::cString::ParseUInt32(text, &number))
            return kBadConstant;
        else
            result = SetLinkValue(&mIndex, cValue::NewUInt64(number));
        if (result != kOK)
            return result;
        if (const char* offset = index->Attribute("Offset")) {
            if (!llk::cString::ParseUInt32(offset, &mOffset))
                return kBadConstant;
        }
    } else if ((result = SetLinkValue(&mIndex, cValue::NewUInt64(0))) != kOK) {
        return result;
    }

    TiXmlElement* port = element->FirstChildElement("pPort");
    if (port == nullptr)
        return kMalformedDescription;
    const char* portName = XmlElementText(port);
    return SetLinkName(&mPort, runtime, portName != nullptr ? portName : "");
}

uint32_t pRegisterNode::LoadRegister(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = LoadAddressing(runtime, element);
    if (result != kOK)
        return result;
    // A register is read-only unless its description says otherwise.
    if (element->FirstChildElement("AccessMode") == nullptr)
        SetAccessBits(GetAccessMode() & ~kFlagWrite);
    return kOK;
}

uint32_t pRegisterNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = LoadRegister(runtime, element);
    if (result != kOK)
        return result;
    TiXmlElement* length = element->FirstChildElement("Length");
    if (length == nullptr)
        return kMalformedDescription;
    const char* text = XmlElementText(length);
    if (text == nullptr || !llk::cString::ParseUInt32(text, &mLength))
        return kBadConstant;
    mLittleEndian = ReadLittleEndian(element);
    return kOK;
}

uint32_t pRegisterNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    if (result == kOK)
        result = ResolveLink(&mPort, runtime, false);
    if (result == kOK)
        result = ResolveLink(&mAddress, runtime, true);
    if (result == kOK)
        result = ResolveLink(&mIndex, runtime, true);
    if (result != kOK)
        return result;
    // The link may resolve to a node of another kind; the cast then leaves mPortNode null.
    mPortNode = dynamic_cast<cPortNode*>(mPort.node);
    return mPortNode != nullptr ? kOK : kMalformedDescription;
}

bool pRegisterNode::IsReadable(cRuntime* runtime)
{
    if (mAgain)
        return true;
    return pNode::IsReadable(runtime) && (mPortNode == nullptr || mPortNode->PortReadable());
}

bool pRegisterNode::IsWritable(cRuntime* runtime)
{
    return pNode::IsWritable(runtime) && mPortNode != nullptr && mPortNode->IsWritable(runtime);
}

// A register whose address or index comes from a node is marked as referenced whatever the flag
// says, while the flag itself is passed on to those nodes. mMarking ends the recursion when the
// chain of addresses leads back to this register.
void pRegisterNode::SetReferenced(bool flag)
{
    if (mMarking)
        return;
    mMarking = true;
    const bool addressed = mAddress.node != nullptr || mIndex.node != nullptr;
    MarkReferenced(addressed ? true : flag);
    // Address and index nodes marked as before are not marked anew (as MarkReferenced passes
    // over a node marked as before): marking each register of a chain of indexed registers would
    // otherwise walk the rest of the chain again.
    const bool marked = mAddressMark == int8_t(flag);
    mAddressMark = int8_t(flag);
    if (!marked) {
        MarkLinked(mAddress.node, flag);
        MarkLinked(mIndex.node, flag);
    }
    mMarking = false;
}

uint32_t pRegisterNode::GetIncrement(cRuntime* runtime, cValue** increment)
{
    *increment = nullptr;
    return kOK;
}

void pRegisterNode::OnNotify(cRuntime* runtime, cNotification* notification)
{
    if (notification->GetKind() == cNotification::kChange)
        DropCache();
}

void pRegisterNode::OnBroadcast(cRuntime* runtime, cNotification* notification)
{
    // Without a cached value there is nothing to drop, so this test comes before ComputeAddress,
    // which may have to read other nodes.
    if (mCached == nullptr || notification->GetValue() == nullptr ||
        notification->GetKind() != cNotification::kRegisterWrite)
        return;
    uint64_t address = 0;
    if (ComputeAddress(runtime, &address) != kOK)
        return;
    if (!Overlaps(notification->GetValue()->GetUInt64(), notification->GetLength(), address,
                  GetLength(runtime)))
        return;
    DropCache();
    runtime->Propagate(cNotification::kChange, nullptr, nullptr, this);
}

bool pRegisterNode::ReadsAfresh(cRuntime* runtime)
{
    return IsNoCache() || !runtime->IsCachingEnabled();
}

// The register must have computed its address in an earlier read. While mAgain is set, IsReadable
// answers true and ComputeAddress returns the stored address, so neither access conditions nor
// address links are evaluated a second time. The flag has to be cleared afterwards, or the address
// would no longer follow its links.
uint32_t pRegisterNode::ReadAgain(cRuntime* runtime, cValue** value)
{
    mAgain = true;
    const uint32_t result = GetValue(runtime, value, nullptr);
    mAgain = false;
    return result;
}

uint32_t pRegisterNode::ComputeAddress(cRuntime* runtime, uint64_t* address)
{
    // Address and index may come from registers that need addresses of their own, so this function
    // can be entered again through ReadLink; the guard turns too deep a nesting, such as a cycle,
    // into kNoResult.
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (mAgain) {
        *address = mAddressValue->GetUInt64();
        return kOK;
    }
    cValue* base = nullptr;
    cValue* index = nullptr;
    // Base 0x1000, index 3 and offset 4 give 0x1000 + 3 * 4 = 0x100C. A link that yields a null
    // value counts as 0.
    uint32_t result = ReadLink(this, &mAddress, runtime, &base);
    if (result == kOK)
        result = ReadLink(this, &mIndex, runtime, &index);
    if (result != kOK)
        return result;
    // Unsigned arithmetic wraps by design.
    *address =
        (base != nullptr ? base->GetUInt64() : 0) + (index != nullptr ? index->GetUInt64() : 0) * mOffset;
    mAddressValue->SetUInt64(*address);
    return kOK;
}

uint32_t pRegisterNode::Read(cRuntime* runtime, uint64_t length, void* buffer, uint64_t* transferred)
{
    uint64_t address = 0;
    uint32_t result = ComputeAddress(runtime, &address);
    if (result != kOK)
        return result;
    if (mPortNode == nullptr)
        return kNotAccessible;
    return mPortNode->Read(runtime, address, length, buffer, transferred);
}

uint32_t pRegisterNode::Write(cRuntime* runtime, uint64_t length, const void* buffer, uint64_t* transferred)
{
    uint64_t address = 0;
    uint32_t result = ComputeAddress(runtime, &address);
    if (result != kOK)
        return result;
    if (mPortNode == nullptr)
        return kNotAccessible;
    // A refused or failed write ends here, so this register's dependents and the other registers
    // hear just of writes that the port reported as done.
    if ((result = mPortNode->Write(runtime, address, length, buffer, transferred)) != kOK)
        return result;
    runtime->Propagate(cNotification::kChange, nullptr, nullptr, this);
    // This register is the source and is left out, so the broadcast does not drop a value it has
    // cached itself. The code returned is the broadcast's; that of Propagate is not looked at.
    return runtime->Broadcast(kRegisterWriteMask, cNotification::kRegisterWrite, mAddressValue, this, length);
}

void pRegisterNode::DropCache()
{
    ReleaseSlot(mCached);
}

bool pRegisterNode::MayUseCache(cRuntime* runtime)
{
    return mCached != nullptr && !IsNoCache() && runtime->IsCachingEnabled();
}

cValue* pRegisterNode::CacheSlot()
{
    // When no value object can be made the slot stays null, and the next call tries again.
    if (mCached == nullptr)
        mCached = Retained(cValue::New());
    return mCached;
}

cMemoryNode* cMemoryNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cMemoryNode* node = new cMemoryNode;
    return FinishNew(node, node->Load(runtime, element));
}

cMemoryNode::~cMemoryNode()
{
    ReleaseLink(&mLengthLink);
}

// LoadAddressing is called in place of LoadRegister, so a missing AccessMode does not make a
// memory node read-only here. Length may be a constant or the name of a node, but one of the two
// must be present.
uint32_t cMemoryNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = LoadAddressing(runtime, element);
    bool found = false;
    if (result == kOK)
        result = LoadLinkPair(this, runtime, element, &mLengthLink, "Length", "pLength", eConstant::UInt64,
                              &found);
    if (result == kOK && !found)
        result = kMalformedDescription;
    return result;
}

uint32_t cMemoryNode::Finalize(cRuntime* runtime)
{
    // Other nodes pass over an unknown invalidator; for a memory node it is the only way to hear
    // that its cached block went stale, so one that names nothing is a broken description.
    const bool unknownInvalidator = HasUnknownInvalidator(runtime);
    uint32_t result = pRegisterNode::Finalize(runtime);
    if (result == kOK)
        result = ResolveLink(&mLengthLink, runtime, true);
    return result == kOK && unknownInvalidator ? kMalformedDescription : result;
}

void cMemoryNode::OnBroadcast(cRuntime* runtime, cNotification* notification)
{
    // No overlap test is made: dependents are told even when the bytes written lie elsewhere, and
    // no address or length link has to be read.
    if (notification->GetKind() == cNotification::kRegisterWrite && notification->GetValue() != nullptr)
        runtime->Propagate(cNotification::kChange, nullptr, nullptr, this);
}

uint32_t cMemoryNode::GetLength(cRuntime* runtime)
{
    cValue* length = nullptr;
    if (ReadLink(this, &mLengthLink, runtime, &length) != kOK || length == nullptr)
        return 0;
    uint64_t bytes = length->GetUInt64();
    // The value is capped, not cut: 0x100000005 becomes 0xFFFFFFFF, where a plain cast would give
    // 5.
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : uint32_t(bytes);
}

uint32_t cMemoryNode::Read(cRuntime* runtime, uint64_t length, void* buffer, uint64_t* transferred)
{
    // The access check comes before the address is computed, so a refused read leaves the address
    // and index links unread.
    if (!IsReadable(runtime))
        return kNotAccessible;
    return pRegisterNode::Read(runtime, length, buffer, transferred);
}

uint32_t cMemoryNode::Write(cRuntime* runtime, uint64_t length, const void* buffer, uint64_t* transferred)
{
    if (!IsWritable(runtime))
        return kNotAccessible;
    return pRegisterNode::Write(runtime, length, buffer, transferred);
}

} // namespace gik
