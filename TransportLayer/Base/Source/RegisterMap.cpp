/*
 * Maps address ranges to registers and serves reads and writes that may span several adjacent
 * ones. Plan checks the whole request and cuts it into pieces, one per register touched, so a gap
 * or a forbidden access mode throws before any register transfers data. Read and Write then run
 * the pieces in address order and report the transferred bytes through size. The stacked variants
 * do this entry by entry.
 */
#include "KPX/TransportLayer/Base/RegisterMap.h"

#include "CallerMemory.h"

#include <algorithm>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

// The end is inclusive, so a range reaching the top of the 64-bit address space does not wrap to
// 0. The size must not be 0. Address 0x100 with size 0x10 gives 0x10F.
std::uint64_t LastByte(const AddressRange& range)
{
    return range.GetAddress() + (range.GetSize() - 1);
}

} // namespace

void RegisterMap::Add(const boost::shared_ptr<Register>& reg)
{
    if (!reg)
        throw Exception("No register passed.", GC_ERR_INVALID_PARAMETER);
    const AddressRange range = reg->GetAddressRange();
    // The map's ordering has to treat overlapping ranges as equivalent; this test, the one-byte
    // probe in Get and the lower_bound in Plan all depend on it.
    if (m_registers.count(range) != 0)
        throw Exception("Register would overlap an existing register.", GC_ERR_INVALID_PARAMETER);
    m_registers.emplace(range, reg);
}

boost::shared_ptr<Register> RegisterMap::Get(std::uint64_t address) const
{
    const auto found = m_registers.find(AddressRange(address, 1));
    if (found == m_registers.end())
        throw Exception("Register address invalid.", GC_ERR_INVALID_PARAMETER);
    return found->second;
}

void RegisterMap::Clear()
{
    m_registers.clear();
}

std::vector<RegisterMap::Piece> RegisterMap::Plan(std::uint64_t address, const void* buffer, std::size_t* size,
                                                  bool write) const
{
    if (buffer == nullptr)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    if (size == nullptr)
        throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
    // The caller's buffer must exist before any register is asked to fill it.
    if (*size == 0 || !gentl::FitsAddressSpace(buffer, *size, 1))
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    const AddressRange request(address, *size);
    const std::uint64_t last = LastByte(request);

    std::vector<Piece> pieces;
    std::uint64_t covered = 0; // last byte of the registers kept so far
    // Starts at the first register that is not wholly below the request and stops at one that
    // begins after its last byte.
    for (auto it = m_registers.lower_bound(request); it != m_registers.end() && it->first.GetAddress() <= last;
         ++it) {
        const AddressRange& range = it->first;
        const std::int32_t mode = it->second->GetAccessMode();
        if (write && !IsWritable(mode))
            throw Exception("Register not accessible.", GC_ERR_ACCESS_DENIED);
        if (!write && !IsReadable(mode))
            throw Exception("Register not accessible.", GC_ERR_INVALID_PARAMETER);
        // The first register must contain the start address, and each later one must begin right
        // after its predecessor. Comparing with the address minus one avoids computing covered +
        // 1, which could overflow.
        const bool joins = pieces.empty() ? range.Contains(address) : range.GetAddress() - 1 == covered;
        if (!joins)
            throw Exception("Invalid address passed.", GC_ERR_INVALID_ADDRESS);
        // With registers at 0x100 and 0x110, 16 bytes each, a request for 16 bytes at 0x108 gives
        // two pieces of 8 bytes: register offset 8 to buffer offset 0, then register offset 0 to
        // buffer offset 8.
        const std::uint64_t start = std::max(range.GetAddress(), address);
        const std::uint64_t end = std::min(LastByte(range), last);
        // The piece holds a plain pointer without ownership, so the register has to stay alive
        // until the pieces have been run.
        pieces.push_back({it->second.get(), start - range.GetAddress(), start - address,
                          static_cast<std::size_t>(end - start + 1)});
        covered = LastByte(range);
        if (covered >= last)
            return pieces;
    }
    // Reached when no register matches or the last adjoining one ends before the request does.
    throw Exception("Invalid address passed.", GC_ERR_INVALID_ADDRESS);
}

void RegisterMap::Read(std::uint64_t address, void* buffer, std::size_t* size) const
{
    const std::vector<Piece> pieces = Plan(address, buffer, size, false);
    std::size_t total = 0;
    try {
        for (const Piece& piece : pieces) {
            std::size_t length = piece.length;
            piece.reg->Read(piece.offset, static_cast<char*>(buffer) + piece.bufferOffset, &length);
            // Capped so that a register reporting more than it was asked for cannot inflate the
            // total.
            total += std::min(length, piece.length);
            if (length < piece.length)
                throw Exception("Read incomplete.", GC_ERR_ERROR);
        }
    } catch (...) {
        // The failure is reported, never a short success; the caller still
        // learns how many bytes arrived.
        if (total > 0)
            *size = total;
        throw;
    }
    *size = total;
}

void RegisterMap::Write(std::uint64_t address, const void* buffer, std::size_t* size) const
{
    const std::vector<Piece> pieces = Plan(address, buffer, size, true);
    std::size_t total = 0;
    try {
        for (const Piece& piece : pieces) {
            std::size_t length = piece.length;
            piece.reg->Write(piece.offset, static_cast<const char*>(buffer) + piece.bufferOffset, &length);
            total += std::min(length, piece.length);
            if (length < piece.length)
                throw Exception("Write incomplete.", GC_ERR_ERROR);
        }
    } catch (const Exception& e) {
        if (total > 0)
            *size = total;
        // Plan runs outside the try block, so its own parameter errors keep their code; only a
        // register's rejection is turned into an invalid value.
        if (e.GetErrorCode() == GC_ERR_INVALID_PARAMETER)
            throw Exception("Value cannot be written to port.", GC_ERR_INVALID_VALUE);
        throw;
    } catch (...) {
        if (total > 0)
            *size = total;
        throw;
    }
    *size = total;
}

// The count is raised only after an entry is complete and is not zeroed here, so the caller must
// start it at 0. If the second of three entries fails, it stays at 1.
void RegisterMap::ReadStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) const
{
    for (const PORT_REGISTER_STACK_ENTRY& entry : entries) {
        std::size_t size = entry.Size;
        Read(entry.Address, entry.pBuffer, &size);
        if (size < entry.Size)
            throw Exception("Read incomplete.", GC_ERR_ERROR);
        if (count != nullptr)
            ++*count;
    }
}

void RegisterMap::WriteStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) const
{
    for (const PORT_REGISTER_STACK_ENTRY& entry : entries) {
        // Write overwrites its size argument, so it gets a copy and the entry keeps the requested
        // size for the comparison.
        std::size_t size = entry.Size;
        Write(entry.Address, entry.pBuffer, &size);
        if (size < entry.Size)
            throw Exception("Write incomplete.", GC_ERR_ERROR);
        if (count != nullptr)
            ++*count;
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
