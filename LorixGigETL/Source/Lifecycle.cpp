/*
 * Opens and closes the handles of the tree system, interface, device, stream and buffer, with one
 * table record per handle guarded by the producer's lock. Opening checks the parent, reserves a
 * record, lets a maker build the module and then fills the record in. Closing works from the
 * children upwards and removes registered events before the module itself goes. Slow module work
 * runs with the lock dropped and the record's walk raised, so in-use counts and open IDs are
 * checked again once the lock is back.
 */
#include "Lifecycle.h"

#include "EventFunctions.h"
#include "ExportFrame.h"
#include "Module.h"
#include "ModuleMakers.h"
#include "UnionFunctions.h"

#include <LorixGigETLExtensions.h>
#include <llk/NetInterfaces.h>
#include <type_traits>
#include <vector>

namespace gige {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

ModuleRecord* RecordOf(uint64_t key)
{
    return static_cast<ModuleRecord*>(Producer::Get().modules->Find(key));
}

// Reserves a handle of the kind; the record is filled once its module exists.
ModuleRecord* Reserve(HandleKind kind)
{
    uint64_t key = 0;
    if (Producer::Get().modules->Bind(&key, KindBase(kind)) != 0)
        return nullptr;
    ModuleRecord* r = RecordOf(key);
    r->handle = key;
    // Table walks made while the maker runs can meet this record. A null parent keeps it from
    // matching a real parent, and a null module makes IdOpen and UpdateRetrySwitches pass over it.
    r->module = nullptr;
    r->parent = nullptr;
    r->portSelector = 0;
    return r;
}

void Fill(ModuleRecord* r, RecordRole role, pModule* module, ModuleRecord* parent, int32_t selector = 0)
{
    r->role = role;
    r->module = module;
    r->parent = parent;
    r->portSelector = selector;
}

// Releases the handle and leaves the module alone. That suits a failed open, which has no module,
// and a remote port, whose module belongs to its device.
void Unbind(ModuleRecord* r)
{
    Producer::Get().modules->Unbind(r->handle);
}

// A maker's module in a reserved record, or the maker's code with the handle
// released.
template <class Make>
int32_t Create(HandleKind kind, RecordRole role, ModuleRecord* parent, void** handle, Make&& make)
{
    // The caller holds the lock. The handle is written on success only, so a failed open leaves
    // the caller's variable as it was.
    ModuleRecord* r = Reserve(kind);
    if (!r)
        return GC_ERR_ERROR;
    int32_t code = GC_ERR_ERROR;
    pModule* module = nullptr;
    try {
        // A buffer learns its handle before its stream can hand it out.
        if constexpr (std::is_invocable_v<Make, int32_t*, uint64_t>)
            module = make(&code, r->handle);
        else
            module = make(&code);
    } catch (...) {
        // An exception ends like a failed make, so the reserved handle is still released below.
        code = GC_ERR_ERROR;
    }
    if (!module) {
        Unbind(r);
        // A maker that returns no module but leaves the code at 0 must not look like a success.
        return code != 0 ? code : GC_ERR_ERROR;
    }
    Fill(r, role, module, parent);
    *handle = AsHandle(r->handle);
    return 0;
}

// The first record below parent with one of the roles, or null.
ModuleRecord* ChildOf(const ModuleRecord* parent, uint32_t roles)
{
    // The close loops call this afresh after each removal instead of keeping an index, since
    // unbinding a record changes the table being walked.
    Producer& p = Producer::Get();
    for (uint32_t i = 0; auto* r = static_cast<ModuleRecord*>(p.modules->RecordAt(i)); ++i)
        if (r->parent == parent && (roles & RoleBit(RecordRole(r->role))))
            return r;
    return nullptr;
}

// A record whose module reports the ID, among the roles.
bool IdOpen(uint32_t roles, const char* id)
{
    // The whole table is searched, not one parent's children: a device open through one interface
    // also counts as open when asked for through another. Remote ports are skipped because they
    // share the device's module and would answer to its ID.
    Producer& p = Producer::Get();
    for (uint32_t i = 0; auto* r = static_cast<ModuleRecord*>(p.modules->RecordAt(i)); ++i)
        if ((roles & RoleBit(RecordRole(r->role))) && r->role != kRoleRemotePort && r->module &&
            r->module->CompareID(id) == 0)
            return true;
    return false;
}

// Runs the module's slow close work with the lock dropped and the walk raised.
int32_t ShutdownUnlocked(ModuleRecord* r, void** memory, void** userPointer)
{
    Producer& p = Producer::Get();
    RaiseWalk(r);
    // The lock is recursive, so a single unlock frees it only when this thread holds it exactly
    // once; a caller that took it twice would keep other threads blocked during the shutdown. It
    // is taken again before returning, which keeps the caller's lock object correct.
    p.lock.unlock();
    const int32_t result = ExportFrame::Guarded([&] { return r->module->Shutdown(memory, userPointer); });
    p.lock.lock();
    LowerWalk(r);
    return result;
}

void Dispose(ModuleRecord* r)
{
    // The module pointer is copied first because the record must not be read once its handle is
    // released. Unbinding before disposal means a lookup cannot find a module that is being
    // destroyed.
    pModule* module = r->module;
    Unbind(r);
    module->Dispose();
}

int32_t RevokeLocked(ModuleRecord* r, void** memory, void** userPointer)
{
    if (r->inUse != 0)
        return GC_ERR_BUSY;
    if (int32_t result = ShutdownUnlocked(r, memory, userPointer))
        return result;
    // Another thread may have started using the buffer while the lock was down. On this path, as
    // on a failed shutdown, the record stays bound and the handle remains valid for another
    // attempt.
    if (r->inUse != 0)
        return GC_ERR_BUSY;
    Dispose(r);
    return 0;
}

int32_t CloseStreamLocked(ModuleRecord* r)
{
    if (r->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    if (int32_t result = DeleteEventsOf(r->handle))
        return result;
    if (int32_t result = ShutdownUnlocked(r, nullptr, nullptr))
        return result;
    // Buffers go after the stream has shut down. Each successful revoke removes one child, so the
    // loop ends; a failure leaves the stream's handle and its remaining buffers in the table.
    while (ModuleRecord* buffer = ChildOf(r, RoleBit(kRoleBuffer)))
        if (int32_t result = RevokeLocked(buffer, nullptr, nullptr))
            return result;
    if (r->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    Dispose(r);
    return 0;
}

int32_t CloseDeviceLocked(ModuleRecord* r)
{
    if (r->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    // Whatever code a stream's close gives, the caller of the device's close sees the device as in
    // use.
    while (ModuleRecord* stream = ChildOf(r, RoleBit(kRoleStream)))
        if (CloseStreamLocked(stream) != 0)
            return GC_ERR_RESOURCE_IN_USE;
    if (int32_t result = DeleteEventsOf(r->handle))
        return result;
    // Events registered on the remote port go with the device as well.
    if (ModuleRecord* port = ChildOf(r, RoleBit(kRoleRemotePort)))
        if (int32_t result = DeleteEventsOf(port->handle))
            return result;
    if (int32_t result = ShutdownUnlocked(r, nullptr, nullptr))
        return result;
    // The port is looked up again because the shutdown dropped the lock, and GetRemotePort may
    // have created one meanwhile. It is only unbound, as disposing of its module would destroy the
    // device's.
    if (ModuleRecord* port = ChildOf(r, RoleBit(kRoleRemotePort))) {
        if (port->inUse != 0)
            return GC_ERR_RESOURCE_IN_USE;
        Unbind(port);
    }
    if (r->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    Dispose(r);
    return 0;
}

int32_t CloseInterfaceLocked(ModuleRecord* r)
{
    if (r->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    while (ModuleRecord* device = ChildOf(r, RoleBit(kRoleDevice)))
        if (CloseDeviceLocked(device) != 0)
            return GC_ERR_RESOURCE_IN_USE;
    if (int32_t result = DeleteEventsOf(r->handle))
        return result;
    // There is no shutdown step for an interface: with its devices and events gone it is disposed
    // of under the lock.
    Dispose(r);
    return 0;
}

// A close twin's body: the record of that role, then the close under the lock.
template <class Close> int32_t CloseRecord(const void* handle, RecordRole role, Close&& close)
{
    // Taken once here, as ShutdownUnlocked requires. The role must match too, so a stream handle
    // passed to CloseDevice is an invalid handle.
    Lock lock(Producer::Get().lock);
    ModuleRecord* r = FindModule(handle, RoleBit(role));
    if (!r)
        return GC_ERR_INVALID_HANDLE;
    return close(r);
}

} // namespace

void UpdateRetrySwitches(const void* interface)
{
    Producer& p = Producer::Get();
    std::vector<ModuleRecord*> devices;
    {
        // First pass: the interface's devices are collected and held by their walks, so that their
        // modules can be called after this block has released the lock.
        Lock lock(p.lock);
        ModuleRecord* iface = FindModule(interface, RoleBit(kRoleInterface));
        if (!iface)
            return;
        for (uint32_t i = 0; auto* r = static_cast<ModuleRecord*>(p.modules->RecordAt(i)); ++i)
            if (r->parent == iface && r->role == kRoleDevice && r->module) {
                RaiseWalk(r);
                devices.push_back(r);
            }
    }
    for (ModuleRecord* r : devices)
        ExportFrame::Guarded([&] {
            // Retries are on for a device that is still there and off for one that is gone.
            r->module->SetRetryEnable(!r->module->IsGone());
            return 0;
        });
    Lock lock(p.lock);
    for (ModuleRecord* r : devices)
        LowerWalk(r);
}

// Maps the requested access and the device's status to the access to open with. Control and
// exclusive need a read-write status, while read-only also accepts a read-only one: control on a
// read-only device is refused, read-only on a read-write device is granted. Other flags are
// refused, and a refusal leaves *access untouched.
int32_t DeviceAccess(int32_t flags, int32_t status, int32_t* access)
{
    if (flags == LORIX_DEVICE_ACCESS_CONFIGURATION) {
        // A configuration request on a device that is free for read-write becomes ordinary control
        // access. Otherwise the status is tested for the configuration bit, which may be set
        // beside others.
        if (status == DEVICE_ACCESS_STATUS_READWRITE) {
            *access = DEVICE_ACCESS_CONTROL;
            return 0;
        }
        if (status & LORIX_DEVICE_ACCESS_CONFIGURATION) {
            *access = LORIX_DEVICE_ACCESS_CONFIGURATION;
            return 0;
        }
        return GC_ERR_INVALID_PARAMETER;
    }
    bool allowed = false;
    if (status != DEVICE_ACCESS_STATUS_NOACCESS) {
        if (flags == DEVICE_ACCESS_CONTROL || flags == DEVICE_ACCESS_EXCLUSIVE)
            allowed = status == DEVICE_ACCESS_STATUS_READWRITE;
        else if (flags == DEVICE_ACCESS_READONLY)
            allowed = status == DEVICE_ACCESS_STATUS_READWRITE || status == DEVICE_ACCESS_STATUS_READONLY;
    }
    if (!allowed)
        return GC_ERR_INVALID_PARAMETER;
    *access = flags;
    return 0;
}

int32_t OpenSystem(TL_HANDLE* handle)
{
    Producer& p = Producer::Get();
    Lock lock(p.lock);
    // One system at a time. This test precedes the network start-up, so a refused second open
    // leaves the start-up and shutdown calls balanced.
    if (p.system)
        return GC_ERR_RESOURCE_IN_USE;
    if (llk::NetStartup() != 0)
        return GC_ERR_ERROR;
    const int32_t result = Create(kKindSystem, kRoleSystem, nullptr, handle, [](int32_t* code) {
        pModule* system = Makers().system(code);
        if (!system)
            *code = GC_ERR_ERROR;
        return system;
    });
    if (result != 0) {
        llk::NetShutdown();
        return result;
    }
    // The handle is stored beside the module so that Teardown can find the system's record without
    // being given a handle.
    p.systemHandle = HandleKey(*handle);
    p.system = RecordOf(p.systemHandle)->module;
    return 0;
}

int32_t OpenInterface(const void* system, const char* id, IF_HANDLE* handle)
{
    Producer& p = Producer::Get();
    Lock lock(p.lock);
    ModuleRecord* parent = FindModule(system, RoleBit(kRoleSystem));
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    if (IdOpen(RoleBit(kRoleInterface), id))
        return GC_ERR_RESOURCE_IN_USE;
    return Create(kKindInterface, kRoleInterface, parent, handle, [&](int32_t* code) {
        return Makers().interface(parent->module, id, p.modeWord, p.settings.get(), code);
    });
}

int32_t OpenDevice(const void* interface, const char* id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle)
{
    Producer& p = Producer::Get();
    Lock lock(p.lock);
    ModuleRecord* parent = FindModule(interface, RoleBit(kRoleInterface));
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    if (IdOpen(RoleBit(kRoleDevice), id))
        return GC_ERR_RESOURCE_IN_USE;
    // The lookup may wait for the device's first probe answer: not under the
    // global lock, with the interface kept from closing meanwhile.
    tDiscoveredDevice record{};
    RaiseWalk(parent);
    lock.unlock();
    const int32_t found = ExportFrame::Guarded([&] { return Makers().find(parent->module, id, &record); });
    lock.lock();
    LowerWalk(parent);
    if (found != 0)
        return found;
    // The access rules come before the device exists, so that a refused open
    // sends nothing to the camera.
    int32_t access = 0;
    if (int32_t refused = DeviceAccess(flags, record.accessStatus, &access))
        return refused;
    // Asked a second time because another thread may have opened the same device while the lookup
    // ran without the lock.
    if (IdOpen(RoleBit(kRoleDevice), id))
        return GC_ERR_RESOURCE_IN_USE;
    const int32_t result = Create(kKindDevice, kRoleDevice, parent, handle,
                                  [&](int32_t* code) { return Makers().device(parent->module, record, code); });
    if (result != 0)
        return result;
    ModuleRecord* r = RecordOf(HandleKey(*handle));
    // The device is already in the table under its handle, so its walk keeps it from being closed
    // while OpenAccess runs unlocked.
    RaiseWalk(r);
    lock.unlock();
    const int32_t opened = ExportFrame::Guarded([&] { return r->module->OpenAccess(access); });
    lock.lock();
    LowerWalk(r);
    if (opened != 0) {
        // Create has already written the handle, so a refused access must both remove the record
        // and clear the caller's variable.
        Dispose(r);
        *handle = nullptr;
    }
    return opened;
}

int32_t GetRemotePort(const void* device, PORT_HANDLE* handle)
{
    Lock lock(Producer::Get().lock);
    ModuleRecord* parent = FindModule(device, RoleBit(kRoleDevice));
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    // Repeated calls return the same handle, since the port's record is made once and lives until
    // the device closes.
    ModuleRecord* port = ChildOf(parent, RoleBit(kRoleRemotePort));
    if (!port) {
        port = Reserve(kKindRemotePort);
        if (!port)
            return GC_ERR_ERROR;
        // The port has no module of its own: it points to the device's module, and selector 1
        // tells it from the device's record, which has 0.
        Fill(port, kRoleRemotePort, parent->module, parent, 1);
    }
    *handle = AsHandle(port->handle);
    return 0;
}

int32_t OpenStream(const void* device, const char* id, DS_HANDLE* handle)
{
    Producer& p = Producer::Get();
    Lock lock(p.lock);
    ModuleRecord* parent = FindModule(device, RoleBit(kRoleDevice));
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    if (IdOpen(RoleBit(kRoleStream), id))
        return GC_ERR_RESOURCE_IN_USE;
    return Create(kKindStream, kRoleStream, parent, handle, [&](int32_t* code) {
        return Makers().stream(parent->module, id, p.settings.get(), p.modeWord, code);
    });
}

int32_t AnnounceBuffer(const void* stream, void* memory, size_t size, void* userPointer, Announcement how,
                       BUFFER_HANDLE* handle)
{
    Lock lock(Producer::Get().lock);
    ModuleRecord* parent = FindModule(stream, RoleBit(kRoleStream));
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    const bool queue = how == Announcement::kCallerMemoryQueued;
    // For producer memory a pointer passed by the caller is ignored and the maker gets null.
    void* caller = how == Announcement::kProducerMemory ? nullptr : memory;
    // The second parameter of this maker selects the branch of Create that passes the reserved
    // handle.
    return Create(kKindBuffer, kRoleBuffer, parent, handle, [&](int32_t* code, uint64_t key) {
        return Makers().buffer(parent->module, key, caller, size, userPointer, queue, code);
    });
}

int32_t CloseSystem(const void* handle)
{
    // The record only proves the handle valid; Teardown finds the system through the producer's
    // own fields.
    return CloseRecord(handle, kRoleSystem, [](ModuleRecord*) { return Teardown(); });
}

int32_t CloseInterface(const void* handle)
{
    return CloseRecord(handle, kRoleInterface, CloseInterfaceLocked);
}

int32_t CloseDevice(const void* handle)
{
    return CloseRecord(handle, kRoleDevice, CloseDeviceLocked);
}

int32_t CloseStream(const void* handle)
{
    return CloseRecord(handle, kRoleStream, CloseStreamLocked);
}

int32_t RevokeBuffer(const void* stream, const void* buffer, void** memory, void** userPointer)
{
    Lock lock(Producer::Get().lock);
    ModuleRecord* s = FindModule(stream, RoleBit(kRoleStream));
    ModuleRecord* b = FindModule(buffer, RoleBit(kRoleBuffer));
    // Two valid handles are not enough: the buffer must have been announced to this very stream.
    if (!s || !b || b->parent != s)
        return GC_ERR_INVALID_HANDLE;
    return RevokeLocked(b, memory, userPointer);
}

int32_t CloseLibrary()
{
    Producer& p = Producer::Get();
    // The gate is closed before waiting for the lock and opened again whatever the result. The
    // library stays initialised if the teardown fails, so closing can be tried again.
    p.gate->SetOpen(false);
    Lock lock(p.lock);
    const int32_t result = Teardown();
    if (result == 0)
        p.initialised = false;
    p.gate->SetOpen(true);
    return result;
}

// Needs the lock held once, since the closes below drop it. Without an open system it still
// deletes the unions and the events kept under handle 0. The first failure stops it with the
// system still open, and a later call goes on with what is left.
int32_t Teardown()
{
    Producer& p = Producer::Get();
    ModuleRecord* system = p.system ? RecordOf(p.systemHandle) : nullptr;
    if (system && system->inUse != 0)
        return GC_ERR_RESOURCE_IN_USE;
    if (int32_t result = DeleteAllUnions())
        return result;
    if (system) {
        while (ModuleRecord* interface = ChildOf(system, RoleBit(kRoleInterface)))
            if (int32_t result = CloseInterfaceLocked(interface))
                return result;
        if (int32_t result = DeleteEventsOf(p.systemHandle))
            return result;
    }
    if (int32_t result = DeleteEventsOf(0))
        return result;
    if (system) {
        // The producer's fields are cleared before disposal so that they never point to a
        // destroyed system. The network shutdown comes last, after the modules are gone, and pairs
        // with the start-up in OpenSystem.
        p.system = nullptr;
        p.systemHandle = 0;
        Dispose(system);
        llk::NetShutdown();
    }
    return 0;
}

} // namespace gige
