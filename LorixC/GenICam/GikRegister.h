// gik::pRegisterNode, the base of the nodes that own bytes in a port's address space, and
// gik::cMemoryNode, the raw memory of a Register element.
//
// A register computes its address anew for every access (address + index x offset, wrapping),
// reaches the device through the port node of its pPort, keeps the value last read or written
// (typed registers) and drops it on a change of a node it depends on or on a write by another
// register or memory node that overlaps its bytes.
#pragma once

#include "GikNode.h"

#include <cstdint>

namespace gik {

class cPortNode;

class pRegisterNode : public pNode
{
public:
    ~pRegisterNode() override;

    // Address, index, offset, Length (which lengths a kind accepts it checks itself), Endianess
    // and pPort. Without AccessMode the register is read-only.
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // 101 when pPort names no port node, 102 for an unknown name.
    uint32_t Finalize(cRuntime* runtime) override;
    bool IsReadable(cRuntime* runtime) override;
    bool IsWritable(cRuntime* runtime) override;
    void SetReferenced(bool flag) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }
    uint32_t GetIncrement(cRuntime* runtime, cValue** increment) override;
    void OnNotify(cRuntime* runtime, cNotification* notification) override;
    void OnBroadcast(cRuntime* runtime, cNotification* notification) override;
    bool ReadsAfresh(cRuntime* runtime) override;
    uint32_t ReadAgain(cRuntime* runtime, cValue** value) override;
    // The register length in bytes.
    virtual uint32_t GetLength(cRuntime* runtime) { return mLength; }

    // Device access at the computed address; no readability check of the register itself (the
    // typed reads check it first). A successful write notifies the dependents and tells every
    // register and memory node which bytes changed.
    virtual uint32_t Read(cRuntime* runtime, uint64_t length, void* buffer, uint64_t* transferred);
    virtual uint32_t Write(cRuntime* runtime, uint64_t length, const void* buffer, uint64_t* transferred);
    // Reads the address and index links; the address is stored in the address value.
    uint32_t ComputeAddress(cRuntime* runtime, uint64_t* address);
    bool IsLittleEndian() const { return mLittleEndian; }
    // The port node of pPort once finalized (borrowed), else null.
    cPortNode* GetPortNode() const { return mPortNode; }
    // The value last read or written (borrowed) or null.
    cValue* GetCachedValue() const { return mCached; }
    void DropCache();

protected:
    // The common part: address, index and pPort; Length is read by the kind.
    uint32_t LoadAddressing(cRuntime* runtime, TiXmlElement* element);
    // Addressing and the default access of a register, without its length.
    uint32_t LoadRegister(cRuntime* runtime, TiXmlElement* element);
    // A cached value is handed out only when the node and the runtime allow caching.
    bool MayUseCache(cRuntime* runtime);
    // The cached value to fill, made when absent; null when memory runs out.
    cValue* CacheSlot();

    tNodeLink mAddress = {};
    tNodeLink mIndex = {};
    tNodeLink mPort = {};
    cPortNode* mPortNode = nullptr;
    uint32_t mOffset = 1;
    uint32_t mLength = 0;
    cValue* mAddressValue = nullptr;
    cValue* mCached = nullptr;
    bool mLittleEndian = true;

private:
    bool mMarking = false;
    // Set while the register reads again (ReadAgain): its address is the one last computed, its
    // access the one its first read found.
    bool mAgain = false;
    // The mark last passed to the address and index nodes; -1 before the first.
    int8_t mAddressMark = -1;
};

class cMemoryNode : public pRegisterNode
{
public:
    static cMemoryNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cMemoryNode() override;

    uint32_t ClassCode() const override { return 0x10000217; }
    const char* ClassName() const override { return "cMemoryNode"; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override { return kNotSupported; }
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override { return kNotSupported; }
    uint32_t GetIncrement(cRuntime* runtime, cValue** increment) override { return kNoSuchOperation; }
    void OnNotify(cRuntime* runtime, cNotification* notification) override {}
    // Any register write makes the memory node tell its dependents.
    void OnBroadcast(cRuntime* runtime, cNotification* notification) override;
    // The length link as 32 bits (saturating); 0 when it cannot be read.
    uint32_t GetLength(cRuntime* runtime) override;
    // 106 when not readable (writable); the caller's length is used as given.
    uint32_t Read(cRuntime* runtime, uint64_t length, void* buffer, uint64_t* transferred) override;
    uint32_t Write(cRuntime* runtime, uint64_t length, const void* buffer, uint64_t* transferred) override;

private:
    tNodeLink mLengthLink = {};
};

} // namespace gik
