// The library, port and system operations.
#include "CallerMemory.h"
#include "CallHelpers.h"

#include "KPX/TransportLayer/Base/Buffer.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "KPX/TransportLayer/Base/Port.h"
#include "KPX/TransportLayer/Base/System.h"

#include <cstring>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

// The library test of GCGetInfo and TLOpen; the guard then holds the library.
void LockOpenLibrary(const boost::shared_ptr<Library>& library, Guard& guard)
{
    // A missing library and a closed one give the same error. The guard comes from the caller so
    // that the lock outlasts this function; the library's open state therefore cannot change under
    // that mutex between this test and the caller's work. The caller's library pointer must
    // outlive the guard.
    if (!library)
        throw Exception("Library not open.", GC_ERR_NOT_INITIALIZED);
    guard.Protect(library->GetMutex());
    if (!library->IsOpen())
        throw Exception("Library not open.", GC_ERR_NOT_INITIALIZED);
}

// Zero-terminated entries, empty ones left out, closed by one more zero.
void CopyURLList(const std::vector<std::string>& urls, char* buffer, std::size_t* size)
{
    // Starts at 1 for the closing zero. The entries "ab", "" and "c" need 1 + 3 + 2 = 6 bytes: a,
    // b, 0, c, 0, 0.
    std::size_t needed = 1;
    for (const std::string& url : urls)
        if (!url.empty())
            needed += url.size() + 1;
    // A list without entries is written as two zeros.
    if (urls.empty())
        needed = 2;
    // With no buffer the caller is asking for the size, so the incoming value of *size is not
    // looked at.
    if (buffer == nullptr) {
        *size = needed;
        return;
    }
    if (*size < needed)
        throw Exception("Size too small.", GC_ERR_BUFFER_TOO_SMALL);
    // Clearing the needed bytes first supplies the terminators, so the loop copies characters and
    // steps over one zero per entry. Bytes beyond the needed size are left alone.
    std::memset(buffer, 0, needed);
    char* out = buffer;
    for (const std::string& url : urls) {
        if (url.empty())
            continue;
        std::memcpy(out, url.data(), url.size());
        out += url.size() + 1;
    }
    *size = needed;
}

} // namespace

GC_ERROR BasicTransportLayer::GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Frame("Could not get info.", [&] {
        // The local copy keeps the library alive for the whole call, and being declared before the
        // guard it is released after the mutex.
        const boost::shared_ptr<Library> library = m_library;
        Guard guard;
        // The library is tested before the arguments, so a closed library is reported even when
        // the size is missing too.
        LockOpenLibrary(library, guard);
        CheckType(piType);
        Required(piSize, "No size passed.");
        CopyInfo([&](INFO_DATATYPE* type) { return library->GetInfo(iInfoCmd, type); },
                 [&] { return library->GetInfo(iInfoCmd); }, "Could not get info.", piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    return Frame("Could not read from port.", [&] {
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        // Buffer and size are passed on as given; this call itself deals with the handle and the
        // lock.
        port->Read(iAddress, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    return Frame("Could not write to port.", [&] {
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        port->Write(iAddress, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return Frame("Could not get port URL.", [&] {
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        // The URLs are fetched and written under the port's lock, and the size query and the copy
        // both go through this one call.
        CopyURLList(port->GetPortURLs(), sURL, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return Frame("Could not get number of port URLs.", [&] {
        Required(piNumURLs, "No number of port URLs passed.");
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        *piNumURLs = static_cast<uint32_t>(port->GetPortURLs().size());
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                            void* pBuffer, size_t* piSize)
{
    return Frame("Could not get port info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        // Done by hand rather than with Lookup because the object is needed to choose the error: a
        // live buffer handle gives GC_ERR_NOT_IMPLEMENTED, any other object that is not a port
        // gives GC_ERR_INVALID_HANDLE. The handle is a number carried in a pointer type, hence the
        // cast through uintptr_t.
        const boost::shared_ptr<Handleable> object = Handleable::FromHandle(reinterpret_cast<std::uintptr_t>(hPort));
        const boost::shared_ptr<Port> port = boost::dynamic_pointer_cast<Port>(object);
        if (!port) {
            if (boost::dynamic_pointer_cast<Buffer>(object))
                throw Exception("Buffer does not implement a port.", GC_ERR_NOT_IMPLEMENTED);
            throw Exception("Invalid handle passed.", GC_ERR_INVALID_HANDLE);
        }
        // No lock here: the port's answers lock what they read.
        CopyInfo([&](INFO_DATATYPE* type) { return port->GetPortInfo(iInfoCmd, type); },
                 [&] { return port->GetPortInfo(iInfoCmd); }, "Could not get port info.", piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                               INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Frame("Could not get port URL info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        // The URL index is passed to both callbacks, so size and data describe the same URL as
        // long as the port stays locked.
        CopyInfo([&](INFO_DATATYPE* type) { return port->GetPortURLInfo(iURLIndex, iInfoCmd, type); },
                 [&] { return port->GetPortURLInfo(iURLIndex, iInfoCmd); }, "Could not get port URL info.", piType,
                 pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

namespace {

// The entry count reads 0 after every failure before the port starts.
std::size_t TakeEntryCount(size_t* piNumEntries)
{
    // A null pointer is let through here and reported by RequireEntries, which runs inside Frame
    // where it can become an error code.
    if (piNumEntries == nullptr)
        return 0;
    const std::size_t count = *piNumEntries;
    *piNumEntries = 0;
    return count;
}

// The caller's entries are copied: their count must fit the address space first. A count
// that does not is one whose list cannot be allocated, which fails as GC_ERR_ERROR.
void RequireEntries(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, std::size_t count)
{
    Required(pEntries, "No register stack entries passed.");
    Required(piNumEntries, "No number of register stack entries passed.");
    // This has to precede the pEntries + count arithmetic in the callers, which is meaningful just
    // for a range that exists.
    if (!gentl::FitsAddressSpace(pEntries, count, sizeof(PORT_REGISTER_STACK_ENTRY)))
        throw Exception("Invalid number of register stack entries passed.", GC_ERR_ERROR);
}

} // namespace

GC_ERROR BasicTransportLayer::GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                size_t* piNumEntries)
{
    // Taken outside Frame so that the reset applies to any failure inside it: a caller passing 3
    // entries with an invalid handle gets back 0.
    const std::size_t count = TakeEntryCount(piNumEntries);
    return Frame("Could not read stacked from port.", [&] {
        RequireEntries(pEntries, piNumEntries, count);
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        // The port works on its own list, so changes to the caller's array during the call have no
        // effect. Pointers inside the entries are copied as pointers and still refer to the
        // caller's memory.
        const std::vector<PORT_REGISTER_STACK_ENTRY> entries(pEntries, pEntries + count);
        // The caller's count is already 0 and is passed on for the port to report its progress,
        // while the number requested travels as the vector's size.
        port->ReadStacked(entries, piNumEntries);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                 size_t* piNumEntries)
{
    // Same order as in GCReadPortStacked: save and clear the count first, then enter Frame.
    const std::size_t count = TakeEntryCount(piNumEntries);
    return Frame("Could not write stacked from port.", [&] {
        RequireEntries(pEntries, piNumEntries, count);
        const boost::shared_ptr<Port> port = Lookup<Port>(hPort);
        Guard guard(port->GetMutex());
        // Copied after the range check and the lookup, so an invalid handle costs no allocation.
        const std::vector<PORT_REGISTER_STACK_ENTRY> entries(pEntries, pEntries + count);
        port->WriteStacked(entries, piNumEntries);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLOpen(TL_HANDLE* phTL)
{
    return Frame("Could not open transport layer.", [&] {
        const boost::shared_ptr<Library> library = m_library;
        Guard guard;
        LockOpenLibrary(library, guard);
        // Checked before OpenSystem, so that a system is not opened without a place for its
        // handle.
        Required(phTL, "No transport layer handle passed.");
        // The library stays locked while the system's handle is obtained, which locks the library
        // before the system.
        WriteHandle(phTL, library->OpenSystem(), "Invalid system returned.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLClose(TL_HANDLE hTL)
{
    return Frame("Could not open transport layer.", [&] {
        // This reference keeps the system alive until the guard has released its mutex, whatever
        // Close lets go of.
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        system->Close();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                        size_t* piSize)
{
    return Frame("Could not get transport layer info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        // Both callbacks go to the system, not the library, although the command type is the one
        // GCGetInfo uses.
        CopyInfo([&](INFO_DATATYPE* type) { return system->GetInfo(iInfoCmd, type); },
                 [&] { return system->GetInfo(iInfoCmd); }, "Could not get transport layer info.", piType, pBuffer,
                 piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return Frame("Could not get number of interfaces.", [&] {
        Required(piNumIfaces, "No number of interfaces passed.");
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        *piNumIfaces = system->GetNumInterfaces();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    return Frame("Could not get interface ID.", [&] {
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        // The index is resolved and the ID copied under the system's lock, so an update of the
        // interface list through TLUpdateInterfaceList cannot come between them.
        CopyString(system->GetInterfaceID(iIndex), sID, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Frame("Could not get interface info.", [&] {
        Required(sIfaceID, "No interface ID passed.");
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        // One string serves both callbacks; it must outlive the CopyInfo call because they capture
        // it by reference.
        const std::string id(sIfaceID);
        CopyInfo([&](INFO_DATATYPE* type) { return system->GetInterfaceInfo(id, iInfoCmd, type); },
                 [&] { return system->GetInterfaceInfo(id, iInfoCmd); }, "Could not get interface info.", piType,
                 pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    return Frame("Could not open interface.", [&] {
        Required(sIfaceID, "No interface ID passed.");
        // Both pointers are checked before the system is locked or an interface opened, so a bad
        // argument has no side effects.
        Required(phIface, "No interface handle passed.");
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        // The interface's handle is taken while the system is locked, parent before child, in line
        // with the order that IFGetParentTL relies on.
        WriteHandle(phIface, system->OpenInterface(sIfaceID), "Could not open interface.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout)
{
    return Frame("Could not update interface list.", [&] {
        const boost::shared_ptr<System> system = Lookup<System>(hTL);
        Guard guard(system->GetMutex());
        const bool changed = system->UpdateInterfaceList(iTimeout);
        // A null pbChanged is allowed and drops the outcome, not the update; otherwise the caller
        // gets exactly 1 or 0.
        if (pbChanged != nullptr)
            *pbChanged = changed ? 1 : 0;
        return GC_ERR_SUCCESS;
    });
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
