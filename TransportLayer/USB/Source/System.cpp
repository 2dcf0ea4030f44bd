/*
 * Runs the life of the transport layer's top module and answers for the one interface it can
 * offer. Create constructs the object and runs Initialize, which tries to set up the USB driver
 * handler, adds events, description and registers, and marks the system open last. Whether the
 * handler exists decides between one interface and none. Until UpdateInterfaceList has run once,
 * m_listed makes the count and index queries and the interface register handlers refuse. Close and
 * the destructor share one teardown.
 */
#include "System.h"

#include "InterfaceInfo.h"
#include "ModuleParts.h"
#include "PortDescription.h"
#include "TLInfo.h"

#include "Driver/LibUSBDriverHandler.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/GenericEventSlot.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "KPX/TransportLayer/USB/XMLFile.h"

#include <boost/bind/bind.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using Base::Info;
using namespace boost::placeholders;

namespace {

typedef Base::VariableInfoRegister<const Base::StringInfo> ConstTextRegister;
typedef Base::VariableInfoRegister<Base::StringInfo> TextRegister;

} // namespace

System::System(const boost::shared_ptr<const Settings>& settings)
    : m_settings(settings), m_open(false), m_listed(false)
{
    if (!m_settings)
        throw Exception("No settings passed.", GC_ERR_INVALID_PARAMETER);
}

// Runs CloseSteps rather than Close, which throws on a system that is not open; the destructor
// also runs after Close and after a failed Initialize.
System::~System()
{
    CloseSteps();
}

// Initialize runs on an object that already has its shared owner, which OpenInterface later relies
// on for shared_from_this. If it throws, the pointer destroys the half-built system.
boost::shared_ptr<System> System::Create(const boost::shared_ptr<const Settings>& settings)
{
    const boost::shared_ptr<System> system(new System(settings));
    system->Initialize();
    return system;
}

void System::Initialize()
{
    CreateDriverHandler();
    AddEvents();
    AddDescription();
    AddRegisters();
    Base::BasicPort<Base::System>::Initialize();
    // Set last, so a failure in an earlier step leaves the system closed.
    m_open = true;
}

void System::CreateDriverHandler()
{
    try {
        // This throw lands in the catch below, so a wrong backend gives a system without an
        // interface, not a failed creation.
        if (m_settings->backend != 1)
            throw Exception("Invalid backend specified.", GC_ERR_ERROR);
        const std::uint32_t interval = m_settings->enumerationIntervalSet ? m_settings->enumerationInterval : 1000;
        const boost::shared_ptr<KPX::U3VLib::LibUSB::DriverHandler> handler(new KPX::U3VLib::LibUSB::DriverHandler());
        handler->Create("DEV_", m_settings->maxTransferSize, m_settings->maxTransferCount,
                        m_settings->maxTransferCountEventChannel, interval, m_settings->extraReceiveTimeout,
                        m_settings->sendTimeout);
        // Stored only after Create succeeded, since HasInterface takes a non-null pointer to mean
        // that the interface exists.
        m_driverHandler = handler;
    } catch (...) {
        // A System without USB access still answers and lists no interface.
        m_driverHandler.reset();
    }
}

void System::AddEvents()
{
    if (IsModuleInitialized())
        throw Exception("Module is already initialized.", GC_ERR_ERROR);
    const boost::shared_ptr<Base::EventSource> errors(new Base::BasicEventQueue<Base::ErrorData>());
    const boost::shared_ptr<Base::EventSource> changes(new Base::BasicEventQueue<Base::SystemChangeEventData>());
    // A consumer registering late gets only what comes from then on.
    const auto discard = Base::GenericEventSlot::WhileUnregistered::Discard;
    AddEventSlot(EVENT_ERROR, Base::GenericEventSlot::Create(EVENT_ERROR, errors, discard));
    AddEventSlot(EVENT_TYPE(1000), Base::GenericEventSlot::Create(EVENT_TYPE(1000), changes, discard));
    MarkModuleInitialized();
}

// A missing description fails the creation, unlike a missing driver handler.
void System::AddDescription()
{
    const boost::shared_ptr<XMLFile> file = m_settings->systemXMLFile;
    if (!file)
        throw Exception("No system XML file available.", GC_ERR_ERROR);
    AddXMLDescription(PortDescription(file, "Lorix_System"));
}

void System::AddRegisters()
{
    // One handler serves the whole table, with the command bound to tell it which text to fetch. A
    // new row needs a node that kSystemRegisterMap knows.
    static const struct
    {
        const char* node;
        TL_INFO_CMD command;
    } kTLInfoRegisters[] = {
        {"TLVendorName", TL_INFO_VENDOR}, {"TLModelName", TL_INFO_MODEL},         {"TLID", TL_INFO_ID},
        {"TLDisplayName", TL_INFO_DISPLAYNAME}, {"TLVersion", TL_INFO_VERSION}, {"TLPath", TL_INFO_PATHNAME},
    };
    for (const auto& entry : kTLInfoRegisters) {
        const ModuleRegisterSlot& slot = SlotOf(kSystemRegisterMap, entry.node);
        const boost::shared_ptr<ConstTextRegister> reg(new ConstTextRegister(slot.address, slot.length));
        KPX::Tools::Signal<void(ConstTextRegister&)>::ConnectTracked(
            reg->GetReadSignal(), *this, &System::OnInfoRegisterRead, std::int32_t(entry.command));
        AddRegister(reg);
    }
    AddRegister(boost::shared_ptr<IntRegister>(new IntRegister(SlotOf(kSystemRegisterMap, "GenTLVersionMajor").address, 1, 1)));
    AddRegister(boost::shared_ptr<IntRegister>(new IntRegister(SlotOf(kSystemRegisterMap, "GenTLVersionMinor").address, 5, 1)));

    // Works like a button: the write signal does the update and the changed signal puts 0 back,
    // ready for the next press.
    const boost::shared_ptr<IntRegister> update(new IntRegister(SlotOf(kSystemRegisterMap, "InterfaceUpdateListReg").address, 0, 3));
    ConnectTracked(update->GetWriteSignal(), *this, boost::bind(&System::OnUpdateListWrite, this, _1, _2));
    ConnectTracked(update->GetChangedSignal(), *this, boost::bind(&System::OnUpdateListChanged, this, _1));
    AddRegister(update);

    m_selector.reset(new IntRegister(SlotOf(kSystemRegisterMap, "InterfaceSelectorReg").address, 0));
    ConnectTracked(m_selector->GetWriteSignal(), *this, boost::bind(&System::OnSelectorWrite, this, _1, _2));
    AddRegister(m_selector);

    m_count.reset(new IntRegister(SlotOf(kSystemRegisterMap, "InterfaceCount").address, 0));
    ConnectTracked(m_count->GetReadSignal(), *this, boost::bind(&System::OnCountRead, this, _1));
    AddRegister(m_count);

    // Order matters: the first register made goes to m_interfaceID and the second to
    // m_interfaceName, and OnInterfaceInfoRead tells them apart by these members.
    const char* const interfaceNodes[] = {"InterfaceID", "InterfaceDisplayName"};
    for (const char* node : interfaceNodes) {
        const ModuleRegisterSlot& slot = SlotOf(kSystemRegisterMap, node);
        const boost::shared_ptr<TextRegister> reg(new TextRegister(slot.address, slot.length));
        ConnectTracked(reg->GetReadSignal(), *this, boost::bind(&System::OnInterfaceInfoRead, this, _1));
        AddRegister(reg);
        (m_interfaceID ? m_interfaceName : m_interfaceID) = reg;
    }

    const boost::shared_ptr<IntRegister> listed(new IntRegister(SlotOf(kSystemRegisterMap, "InterfaceListUpdatedReg").address, 1));
    ConnectTracked(listed->GetReadSignal(), *this, boost::bind(&System::OnListUpdatedRead, this, _1));
    AddRegister(listed);
}

bool System::IsOpen() const
{
    return m_open;
}

bool System::HasInterface() const
{
    return static_cast<bool>(m_driverHandler);
}

void System::RefuseClosed() const
{
    if (!m_open)
        throw Exception("System not open.", GC_ERR_INVALID_HANDLE);
}

// Tests for closed first, so a closed system reports an invalid handle and not a missing list
// update.
void System::RefuseUnlisted() const
{
    RefuseClosed();
    if (!m_listed)
        throw Exception("Invalid without interface list update.", GC_ERR_NOT_AVAILABLE);
}

void System::Close()
{
    RefuseClosed();
    CloseSteps();
}

// The child goes first, since it was created with this system and its driver handler. The port is
// closed before the register members are dropped, and m_open falls last.
void System::CloseSteps()
{
    if (m_interface)
        CloseChild(m_interface);
    m_interface.reset();
    ClosePortAndEvents<Base::BasicPort<Base::System>, Base::BasicModule<KPX::Tools::BasicLockable<Base::System>>>(
        *this);
    m_count.reset();
    m_selector.reset();
    m_interfaceID.reset();
    m_interfaceName.reset();
    // The handler's last owner stops its threads.
    m_driverHandler.reset();
    m_open = false;
}

std::uint32_t System::GetNumInterfaces()
{
    RefuseUnlisted();
    return HasInterface() ? 1 : 0;
}

// Only index 0 is valid, and without an interface even 0 is refused, with GC_ERR_ERROR rather than
// an index error.
std::string System::GetInterfaceID(std::uint32_t index)
{
    RefuseUnlisted();
    RefuseWithoutInterface();
    if (index != 0)
        throw Exception("Invalid index passed.", GC_ERR_INVALID_INDEX);
    return InterfaceID();
}

// Needs an open system but no list update, so a caller who knows the ID can ask right away.
boost::shared_ptr<const Info> System::GetInterfaceInfo(const std::string& interfaceID, INTERFACE_INFO_CMD command)
{
    RefuseClosed();
    RefuseWithoutInterface();
    if (interfaceID != InterfaceID())
        throw Exception("Invalid ID passed.", GC_ERR_INVALID_ID);
    const boost::shared_ptr<const Info> info = InterfaceInfo(command);
    if (!info)
        throw Exception("Could not retrieve info.", GC_ERR_ERROR);
    return info;
}

void System::RefuseWithoutInterface() const
{
    if (!HasInterface())
        throw Exception("No interface available.", GC_ERR_ERROR);
}

boost::shared_ptr<Base::Interface> System::OpenInterface(const std::string& interfaceID)
{
    RefuseClosed();
    RefuseWithoutInterface();
    if (interfaceID != InterfaceID())
        throw Exception("Invalid interface ID passed.", GC_ERR_INVALID_ID);
    // A closed interface may still be held here and is then replaced. The guard ends with this
    // block, before the assignment can drop the last owner of the mutex it holds.
    if (m_interface) {
        KPX::System::SharedMutexGuard guard(m_interface->GetMutex());
        if (m_interface->IsOpen())
            throw Exception("Interface already open.", GC_ERR_RESOURCE_IN_USE);
    }
    m_interface = Interface::Create(m_settings, m_driverHandler, shared_from_this());
    return m_interface;
}

// Returns true only on the first successful call, when the list becomes known; later calls change
// nothing and return false. The time-out is ignored, as no search is made here.
bool System::UpdateInterfaceList(std::uint64_t)
{
    RefuseClosed();
    if (m_listed)
        return false;
    const bool present = HasInterface();
    // The count gets mode 1 either way, because 0 interfaces is a valid answer; the selector and
    // both text registers are opened only if there is an interface.
    m_count->SetAccessMode(1);
    m_selector->SetAccessMode(present ? 3 : 0);
    m_interfaceID->SetAccessMode(present ? 1 : 0);
    m_interfaceName->SetAccessMode(present ? 1 : 0);
    if (present)
        m_selector->SetValue(0);
    m_listed = true;
    return true;
}

boost::shared_ptr<const Info> System::GetInfo(TL_INFO_CMD command)
{
    RefuseClosed();
    return TLInfo(command, m_settings);
}

boost::shared_ptr<const Info> System::GetPortInfo(PORT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    // GCGetPortInfo holds no lock: the port takes its own.
    KPX::System::SharedMutexGuard guard(GetMutex());
    RefuseClosed();
    switch (command) {
    case PORT_INFO_ID: return GetInfo(TL_INFO_ID);
    case PORT_INFO_VENDOR: return GetInfo(TL_INFO_VENDOR);
    case PORT_INFO_MODEL: return GetInfo(TL_INFO_MODEL);
    case PORT_INFO_TLTYPE: return GetInfo(TL_INFO_TLTYPE);
    case PORT_INFO_VERSION: return GetInfo(TL_INFO_VERSION);
    case PORT_INFO_MODULE: return Answer(new Base::StringInfo(GetModuleName()));
    case PORT_INFO_PORTNAME: return Answer(new Base::StringInfo(GetPortName()));
    default: return Base::BasicPort<Base::System>::GetPortInfo(command);
    }
}

void System::OnCountRead(IntRegister& reg)
{
    if (!m_listed)
        throw Exception("Cannot select interface without interface list update.", GC_ERR_NOT_AVAILABLE);
    reg.SetValue(HasInterface() ? 1 : 0);
}

// Before a list update any write is refused, then any write without an interface; with one, 0 is
// the only index.
void System::OnSelectorWrite(const int& value, IntRegister&)
{
    if (!m_listed)
        throw Exception("Cannot select interface without interface list update.", GC_ERR_NOT_AVAILABLE);
    if (!HasInterface())
        throw Exception("No interface available.", GC_ERR_ERROR);
    if (value != 0)
        throw Exception("Invalid interface selected.", GC_ERR_INVALID_INDEX);
}

// Writing 0 asks for nothing and passes even on a closed system; any other value updates the list,
// and repeats have no further effect.
void System::OnUpdateListWrite(const int& value, IntRegister&)
{
    if (value == 0)
        return;
    RefuseClosed();
    UpdateInterfaceList(GENTL_INFINITE);
}

void System::OnUpdateListChanged(IntRegister& reg)
{
    reg.SetValue(0);
}

void System::OnInterfaceInfoRead(Base::InfoRegister& reg)
{
    if (!m_listed)
        throw Exception("Cannot get interface info without interface list update.", GC_ERR_NOT_AVAILABLE);
    RefuseWithoutInterface();
    // Both text registers share this handler, so the register's address tells which one was read;
    // anything other than m_interfaceName gets the ID.
    const bool name = m_interfaceName && &reg == m_interfaceName.get();
    reg.SetInfo(InterfaceInfo(name ? INTERFACE_INFO_DISPLAYNAME : INTERFACE_INFO_ID));
}

// Does not refuse before an update: a 0 here is how a client learns that the list is not ready
// yet.
void System::OnListUpdatedRead(IntRegister& reg)
{
    reg.SetValue(m_listed ? 1 : 0);
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
