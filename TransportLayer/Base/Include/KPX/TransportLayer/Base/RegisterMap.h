// The registers of one port, and the walk that splits a port access over them.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/TransportLayer/Base/AddressRange.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/Register.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// No lock of its own: the port's lock is held around every call.
class RegisterMap : public virtual ::KPX::System::Object
{
public:
    // "No register passed." (-1009); "Register would overlap an existing
    // register." (-1009).
    void Add(const boost::shared_ptr<Register>& reg);
    // The register covering address; "Register address invalid." (-1009).
    boost::shared_ptr<Register> Get(std::uint64_t address) const;
    // As Get, then "Incompatible register found." (-1001) when it is not an R.
    template <class R>
    boost::shared_ptr<R> Get(std::uint64_t address) const;
    void Clear();

    // The access over every register it covers, in address order: a gap, or
    // bytes that no register covers, is "Invalid address passed." (-1015)
    // before anything is moved. When a register fails part-way the error goes
    // on with *size set to the bytes already moved. For a write, a register's
    // -1009 becomes "Value cannot be written to port." (-1019).
    void Read(std::uint64_t address, void* buffer, std::size_t* size) const;
    void Write(std::uint64_t address, const void* buffer, std::size_t* size) const;
    // Entry by entry with Read or Write; *count (when given) counts the
    // entries completed. A short entry is "Read incomplete." or "Write incomplete." (-1001).
    void ReadStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) const;
    void WriteStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) const;

private:
    struct Piece
    {
        Register* reg;
        std::uint64_t offset;     // inside the register
        std::uint64_t bufferOffset;
        std::size_t length;
    };
    std::vector<Piece> Plan(std::uint64_t address, const void* buffer, std::size_t* size, bool write) const;

    std::map<AddressRange, boost::shared_ptr<Register>> m_registers;
};

template <class R>
boost::shared_ptr<R> RegisterMap::Get(std::uint64_t address) const
{
    const boost::shared_ptr<R> reg = boost::dynamic_pointer_cast<R>(Get(address));
    if (!reg)
        throw Exception("Incompatible register found.", GC_ERR_ERROR);
    return reg;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
