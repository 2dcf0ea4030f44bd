// The port of a producer module: its register map, opened to accesses once
// the module's builder has filled it.
#pragma once

#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/Device.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "KPX/TransportLayer/Base/Port.h"
#include "KPX/TransportLayer/Base/RegisterMap.h"
#include "KPX/TransportLayer/Base/System.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

// The information operation of each kind of module, for OnInfoRegisterRead.
inline boost::shared_ptr<const Info> ModuleInfo(System& module, std::int32_t command)
{
    return module.GetInfo(command);
}
inline boost::shared_ptr<const Info> ModuleInfo(Interface& module, std::int32_t command)
{
    return module.GetInfo(command);
}
inline boost::shared_ptr<const Info> ModuleInfo(Device& module, std::int32_t command)
{
    return module.GetInfo(command);
}
inline boost::shared_ptr<const Info> ModuleInfo(DataStream& module, std::int32_t command)
{
    return module.GetInfo(command);
}
inline boost::shared_ptr<const Info> ModuleInfo(Port& port, std::int32_t command)
{
    return port.GetPortInfo(command);
}

// T is the module class (System, Interface, Device, DataStream or
// RemoteDevice). Not initialized at first: registers are added while it is
// not, and every access fails with "Module is not available." (-1006) until
// Initialize. The caller holds the module's lock around every call. The
// locations of the port's descriptions (GetPortURLs, GetPortURLInfo) are left
// to the module.
template <class T>
class BasicPort : public virtual T
{
public:
    using Port::GetPortInfo;

    BasicPort() : m_initialized(false), m_accessMode(3), m_byteOrder(0) {}

    // "Port is already initialized." (-1001) once initialized.
    void AddRegister(const boost::shared_ptr<Register>& reg)
    {
        RefuseWhenInitialized();
        m_registers.Add(reg);
    }
    boost::shared_ptr<Register> GetRegister(std::uint64_t address) const { return m_registers.Get(address); }
    template <class R>
    boost::shared_ptr<R> GetRegister(std::uint64_t address) const
    {
        return m_registers.template Get<R>(address);
    }
    void ClearRegisters()
    {
        RefuseWhenInitialized();
        m_registers.Clear();
    }

    // Freezes the map and opens the port.
    void Initialize() { m_initialized = true; }
    // "Port is not initialized." (-1001) when it is not.
    void Uninitialize()
    {
        if (!m_initialized)
            throw Exception("Port is not initialized.", GC_ERR_ERROR);
        m_initialized = false;
    }
    bool IsInitialized() const { return m_initialized; }

    // Of the port as a whole: 0 none, 1 read, 2 write, 3 both (the default).
    void SetAccessMode(std::int32_t accessMode) { m_accessMode = accessMode; }
    std::int32_t GetAccessMode() const { return m_accessMode; }
    // 0 little endian (the default), 1 big endian; answered by PORT_INFO 5 and 6.
    void SetByteOrder(std::int32_t byteOrder) { m_byteOrder = byteOrder; }
    std::int32_t GetByteOrder() const { return m_byteOrder; }

    void Read(std::uint64_t address, void* buffer, std::size_t* size) override
    {
        CheckOpen(false);
        m_registers.Read(address, buffer, size);
    }
    void Write(std::uint64_t address, const void* buffer, std::size_t* size) override
    {
        CheckOpen(true);
        m_registers.Write(address, buffer, size);
    }
    void ReadStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) override
    {
        if (count != nullptr)
            *count = 0;
        CheckOpen(false);
        m_registers.ReadStacked(entries, count);
    }
    void WriteStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) override
    {
        if (count != nullptr)
            *count = 0;
        CheckOpen(true);
        m_registers.WriteStacked(entries, count);
    }

    // PORT_INFO 5 to 10 as Bool8Info; the module answers the other commands
    // and hands these on. "Unsupported info requested." (-1003) otherwise.
    boost::shared_ptr<const Info> GetPortInfo(PORT_INFO_CMD command) override
    {
        if (!m_initialized)
            throw Exception("Module is not available.", GC_ERR_INVALID_HANDLE);
        switch (command) {
        case PORT_INFO_LITTLE_ENDIAN: return Answer(m_byteOrder == 0);
        case PORT_INFO_BIG_ENDIAN: return Answer(m_byteOrder == 1);
        case PORT_INFO_ACCESS_READ: return Answer(IsReadable(m_accessMode));
        case PORT_INFO_ACCESS_WRITE: return Answer(IsWritable(m_accessMode));
        case PORT_INFO_ACCESS_NA:
        case PORT_INFO_ACCESS_NI: return Answer(false);
        default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
        }
    }

    // The slot a module connects, tracked, to the read signal of each of its
    // information registers, bound with one information command: asks the
    // module for the command ("Info not available." (-1014) without an
    // answer), turns a SizeT or Ptr answer into a UInt64Info, and stores it.
    void OnInfoRegisterRead(InfoRegister& reg, std::int32_t command)
    {
        boost::shared_ptr<const Info> value = ModuleInfo(static_cast<T&>(*this), command);
        if (!value)
            throw Exception("Info not available.", GC_ERR_NOT_AVAILABLE);
        if (value->GetDataType() == INFO_DATATYPE_SIZET) {
            const boost::shared_ptr<const SizeTInfo> size = boost::dynamic_pointer_cast<const SizeTInfo>(value);
            if (!size)
                throw Exception("Invalid info retrieved.", GC_ERR_ERROR);
            value.reset(new UInt64Info(size->GetValue()));
        } else if (value->GetDataType() == INFO_DATATYPE_PTR) {
            const boost::shared_ptr<const PtrInfo> pointer = boost::dynamic_pointer_cast<const PtrInfo>(value);
            if (!pointer)
                throw Exception("Invalid info retrieved.", GC_ERR_ERROR);
            value.reset(new UInt64Info(reinterpret_cast<std::uintptr_t>(pointer->GetValue())));
        }
        reg.SetInfo(value);
    }

private:
    static boost::shared_ptr<const Info> Answer(bool value) { return boost::shared_ptr<const Info>(new Bool8Info(value)); }

    void RefuseWhenInitialized() const
    {
        if (m_initialized)
            throw Exception("Port is already initialized.", GC_ERR_ERROR);
    }

    void CheckOpen(bool write) const
    {
        if (!m_initialized)
            throw Exception("Module is not available.", GC_ERR_INVALID_HANDLE);
        if (write && !IsWritable(m_accessMode))
            throw Exception("Write access not permitted.", GC_ERR_ACCESS_DENIED);
        if (!write && !IsReadable(m_accessMode))
            throw Exception("Read access not permitted.", GC_ERR_ACCESS_DENIED);
    }

    bool m_initialized;
    std::int32_t m_accessMode;
    std::int32_t m_byteOrder;
    RegisterMap m_registers;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
