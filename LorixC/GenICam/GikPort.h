// gik::pPort, the port interface through which register nodes reach device memory, and
// gik::cPortNode, the node of a Port element that binds to the port entered under its name.
//
// Ports are made outside the engine (GenTL ports, pseudo ports, chunk ports) and entered with
// cRuntime::AddPort before the map is finalized. Result codes of a port pass through the engine
// unchanged (engine codes or negative GenTL codes). A port is called by the thread that owns the
// node map; a port shared between maps guards itself.
#pragma once

#include "GikNode.h"

#include <cstdint>

namespace gik {

class pPort : public pObject
{
public:
    // True when the port accepts writes.
    virtual bool IsWritable() = 0;
    // True when the port has something to read now (a port over event or chunk data may not).
    virtual bool IsReadable() { return true; }
    // Moves length bytes at the address; transferred (when given) receives the bytes moved.
    virtual uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) = 0;
    virtual uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) = 0;
};

class cPortNode : public pNode
{
public:
    // Autoreleased; null when Load fails.
    static cPortNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cPortNode() override;

    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // Binds the port entered under the node's name; none bound is no error.
    uint32_t Finalize(cRuntime* runtime) override;
    bool IsImplemented(cRuntime* runtime) override;
    bool IsReadable(cRuntime* runtime) override;
    bool IsWritable(cRuntime* runtime) override;
    // What the bound port says of reading now; a port node bound to nothing leaves it to others.
    bool PortReadable() const { return mPort == nullptr || mPort->IsReadable(); }
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override
    {
        return kNoSuchOperation;
    }
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override
    {
        return kNoSuchOperation;
    }
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }

    // 106 when the node is not readable (writable); else the port's result. A successful write
    // notifies the port node's dependents (kind 1).
    uint32_t Read(cRuntime* runtime, uint64_t address, uint64_t length, void* buffer, uint64_t* transferred);
    uint32_t Write(cRuntime* runtime, uint64_t address, uint64_t length, const void* buffer,
                   uint64_t* transferred);
    // The bound port (borrowed) or null.
    pPort* GetPort() const { return mPort; }

private:
    pPort* mPort = nullptr;
};

} // namespace gik
