/*
 * Lists the cameras known to the driver handler, answers questions about them and opens them as
 * Device modules. UpdateDeviceList stores a snapshot in m_deviceList; the device count, the
 * indexed IDs and the selected-device registers depend on it and are refused until it exists.
 * Opening a camera and asking for its access status use a present list instead, since the snapshot
 * may be outdated. The register handlers lead to the same methods as direct calls, so both ways
 * share one state. Callers hold the module's mutex, except for GetPortInfo, which locks it itself.
 */
#include "Interface.h"

#include "Device.h"
#include "InterfaceInfo.h"
#include "ModuleParts.h"
#include "PortDescription.h"

#include "Driver/Interfaces.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/GenericEventSlot.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using Base::Info;
using namespace boost::placeholders;

// Turns the driver handler's device changes into records of event 1001.
class Interface::ChangeEventAdapter : public boost::enable_shared_from_this<ChangeEventAdapter>
{
public:
    typedef Base::BasicEventQueue<ChangeRecord> Queue;

    // Connecting is done here and not in the constructor because the slot tracks the adapter
    // through a weak pointer, which needs a finished object already owned by a shared pointer.
    static boost::shared_ptr<ChangeEventAdapter> Create(const boost::shared_ptr<KPX::U3VLib::DriverHandler>& handler,
                                                        const boost::shared_ptr<Queue>& queue)
    {
        if (!handler)
            throw Exception("No driver handler passed.", GC_ERR_INVALID_PARAMETER);
        if (!queue)
            throw Exception("No interface change queue passed.", GC_ERR_INVALID_PARAMETER);
        const boost::shared_ptr<ChangeEventAdapter> adapter(new ChangeEventAdapter(handler, queue));
        // This is the mutex OnDeviceChanged takes too, so a change arriving on another thread
        // waits until m_connection is stored.
        KPX::System::SharedMutexGuard guard(adapter->m_mutex);
        KPX::U3VLib::DriverHandler::DeviceChangeSignal::slot_type slot(
            boost::bind(&ChangeEventAdapter::OnDeviceChanged, adapter.get(), _1, _2, _3));
        // The slot binds a plain pointer, so the connection does not keep the adapter alive.
        // Tracking makes up for that: the signal holds the adapter during a call and drops the
        // slot once the adapter is gone.
        slot.track(boost::weak_ptr<ChangeEventAdapter>(adapter));
        adapter->m_connection = handler->GetDeviceChangeSignal().Connect(slot);
        return adapter;
    }

    // Disconnects and lets go of the queue under the lock. The lock works even if the driver
    // handler is already gone, because m_mutex is a shared pointer of the adapter's own.
    ~ChangeEventAdapter()
    {
        {
            KPX::System::SharedMutexGuard guard(m_mutex);
            m_connection.disconnect();
            m_queue.reset();
        }
    }

private:
    // The initialiser for m_mutex dereferences the handler, so Create has to reject a null one
    // before it gets here.
    ChangeEventAdapter(const boost::shared_ptr<KPX::U3VLib::DriverHandler>& handler,
                       const boost::shared_ptr<Queue>& queue)
        : m_mutex(handler->GetMutex()), m_handler(handler), m_queue(queue)
    {
        if (!m_mutex)
            throw Exception("Could not get mutex.", GC_ERR_ERROR);
    }

    // On the driver handler's thread; throws nothing back to it.
    void OnDeviceChanged(const std::string& id, std::uint32_t changed, std::uint32_t state)
    {
        try {
            KPX::System::SharedMutexGuard guard(m_mutex);
            if (!m_queue)
                return;
            // The queue's mutex is taken inside the handler's. Code that holds the queue's mutex
            // must not go on to take the handler's, or the two threads could block each other.
            KPX::System::SharedMutexGuard queueGuard(m_queue->GetMutex());
            m_queue->Push(ChangeRecord(id, changed, state));
        } catch (...) {
            // A lost record must not stop the driver handler.
        }
    }

    // Shared with the driver handler, so that deliveries, connecting and disconnecting exclude one
    // another.
    const boost::shared_ptr<KPX::System::Mutex> m_mutex;
    // Weak: a delivery in progress holds the adapter, and may be its last
    // holder when the interface closes meanwhile; the handler must not go
    // with it on the handler's own thread, whose end its destructor awaits.
    const boost::weak_ptr<KPX::U3VLib::DriverHandler> m_handler;
    boost::shared_ptr<Queue> m_queue; // protected by m_mutex
    boost::signals2::connection m_connection;
};

// Only stores and checks its arguments; events and registers follow in Initialize. The parent is
// held weakly, so an open interface does not keep its system alive.
Interface::Interface(const boost::shared_ptr<const Settings>& settings,
                     const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                     const boost::shared_ptr<Base::System>& parent)
    : m_settings(settings), m_parent(parent), m_open(false), m_driverHandler(driverHandler)
{
    if (!settings)
        throw Exception("No settings passed.", GC_ERR_INVALID_PARAMETER);
    if (!driverHandler)
        throw Exception("No driver handler passed.", GC_ERR_INVALID_PARAMETER);
    if (!parent)
        throw Exception("No parent TL passed.", GC_ERR_INVALID_PARAMETER);
}

Interface::~Interface()
{
    // Not Close, which throws on an interface already closed; an exception leaving a destructor
    // would end the process.
    CloseSteps();
}

boost::shared_ptr<Interface> Interface::Create(const boost::shared_ptr<const Settings>& settings,
                                               const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                                               const boost::shared_ptr<Base::System>& parent)
{
    const boost::shared_ptr<Interface> module(new Interface(settings, driverHandler, parent));
    // If a step throws, the shared pointer destroys the module, and its destructor runs CloseSteps
    // on whatever was built so far.
    module->Initialize();
    return module;
}

void Interface::Initialize()
{
    AddEvents();
    AddDescription();
    AddRegisters();
    Base::BasicPort<Base::Interface>::Initialize();
    // Set last, so that a failed step leaves the interface closed.
    m_open = true;
}

void Interface::AddEvents()
{
    // Checked before anything is added, so a second call cannot add the slots twice.
    if (IsModuleInitialized())
        throw Exception("Module is already initialized.", GC_ERR_ERROR);
    const boost::shared_ptr<Base::EventSource> errors(new Base::BasicEventQueue<Base::ErrorData>());
    const boost::shared_ptr<ChangeEventAdapter::Queue> changes(new ChangeEventAdapter::Queue());
    // A consumer registering late gets only the changes from then on.
    const auto discard = Base::GenericEventSlot::WhileUnregistered::Discard;
    AddEventSlot(EVENT_ERROR, Base::GenericEventSlot::Create(EVENT_ERROR, errors, discard));
    AddEventSlot(EVENT_TYPE(1001), Base::GenericEventSlot::Create(EVENT_TYPE(1001), changes, discard));
    // The adapter pushes into the same queue that the slot for event 1001 was created with. It is
    // connected after the slot exists.
    m_adapter = ChangeEventAdapter::Create(m_driverHandler, changes);
    MarkModuleInitialized();
}

void Interface::AddDescription()
{
    if (!m_settings->interfaceXMLFile)
        throw Exception("No interface XML file available.", GC_ERR_ERROR);
    AddXMLDescription(PortDescription(m_settings->interfaceXMLFile, "Lorix_Interface"));
}

// Adds three groups: the interface's own texts, the list controls and the registers of the
// selected device. The count, the selector and the device registers are kept in members as well,
// because UpdateDeviceList changes their access modes later.
void Interface::AddRegisters()
{
    typedef Base::VariableInfoRegister<const Base::StringInfo> ConstTextRegister;
    typedef Base::VariableInfoRegister<Base::StringInfo> TextRegister;
    typedef KPX::Tools::Signal<void(ConstTextRegister&)> ConstTextSignal;

    const struct
    {
        const char* node;
        INTERFACE_INFO_CMD command;
    } kOwnInfo[] = {{"InterfaceID", INTERFACE_INFO_ID}, {"InterfaceDisplayName", INTERFACE_INFO_DISPLAYNAME}};
    for (const auto& entry : kOwnInfo) {
        const ModuleRegisterSlot& slot = SlotOf(kInterfaceRegisterMap, entry.node);
        const boost::shared_ptr<ConstTextRegister> reg(new ConstTextRegister(slot.address, slot.length));
        ConstTextSignal::ConnectTracked(reg->GetReadSignal(), *this, &Interface::OnInfoRegisterRead,
                                        std::int32_t(entry.command));
        AddRegister(reg);
    }

    // Acts as a command: the write handler runs the list update for a non-zero value, and the
    // changed handler puts the register back to 0.
    const boost::shared_ptr<IntRegister> update(new IntRegister(SlotOf(kInterfaceRegisterMap, "DeviceUpdateListReg").address, 0, 3));
    ConnectTracked(update->GetWriteSignal(), *this, boost::bind(&Interface::OnUpdateListWrite, this, _1, _2));
    ConnectTracked(update->GetChangedSignal(), *this, boost::bind(&Interface::OnUpdateListChanged, this, _1));
    AddRegister(update);

    m_count.reset(new IntRegister(SlotOf(kInterfaceRegisterMap, "DeviceCount").address, 0));
    ConnectTracked(m_count->GetReadSignal(), *this, boost::bind(&Interface::OnCountRead, this, _1));
    AddRegister(m_count);

    m_selector.reset(new IntRegister(SlotOf(kInterfaceRegisterMap, "DeviceSelectorReg").address, 0));
    ConnectTracked(m_selector->GetWriteSignal(), *this, boost::bind(&Interface::OnSelectorWrite, this, _1, _2));
    AddRegister(m_selector);

    const struct
    {
        const char* node;
        // Passed on to GetDeviceInfo at a read. A negative value marks the one entry that is not a
        // device info.
        std::int32_t command;
    } kDeviceInfo[] = {{"DeviceID", DEVICE_INFO_ID},
                       {"DeviceDisplayName", DEVICE_INFO_DISPLAYNAME},
                       {"DeviceVendorName", DEVICE_INFO_VENDOR},
                       {"DeviceModelName", DEVICE_INFO_MODEL},
                       {"DeviceAccessStatusReg", DEVICE_INFO_ACCESS_STATUS},
                       {"DeviceListUpdatedReg", -1},
                       {"DeviceDriverPath", 1001},
                       {"DeviceLocation", 1002}};
    for (const auto& entry : kDeviceInfo) {
        const ModuleRegisterSlot& slot = SlotOf(kInterfaceRegisterMap, entry.node);
        if (entry.command < 0) {
            const boost::shared_ptr<IntRegister> listed(new IntRegister(slot.address, 1));
            ConnectTracked(listed->GetReadSignal(), *this, boost::bind(&Interface::OnListUpdatedRead, this, _1));
            AddRegister(listed);
            // Leaves this register out of m_deviceRegisters, so UpdateDeviceList does not alter
            // its access mode. It tells whether a list exists, which must be answerable without
            // one.
            continue;
        }
        boost::shared_ptr<Base::InfoRegister> reg;
        // The access status is a number and needs a register of fixed size; the other infos are
        // texts limited by the length of their slot.
        if (entry.command == DEVICE_INFO_ACCESS_STATUS) {
            const boost::shared_ptr<Base::FixedInfoRegister<Base::Int32Info>> status(
                new Base::FixedInfoRegister<Base::Int32Info>(slot.address));
            ConnectTracked(status->GetReadSignal(), *this,
                           boost::bind(&Interface::OnDeviceInfoRead, this, _1, entry.command));
            reg = status;
        } else {
            const boost::shared_ptr<TextRegister> text(new TextRegister(slot.address, slot.length));
            ConnectTracked(text->GetReadSignal(), *this,
                           boost::bind(&Interface::OnDeviceInfoRead, this, _1, entry.command));
            reg = text;
        }
        // Starts with mode 0, since no device can be selected yet. UpdateDeviceList sets 1 when it
        // finds cameras and 0 again when it finds none.
        reg->SetAccessMode(0);
        AddRegister(reg);
        m_deviceRegisters.push_back(reg);
    }

    // Not among m_deviceRegisters either: its handler itself refuses a read while there is no
    // list.
    const boost::shared_ptr<IntRegister> inquiry(new IntRegister(SlotOf(kInterfaceRegisterMap, "InquiryReg").address, 0, 1));
    ConnectTracked(inquiry->GetReadSignal(), *this, boost::bind(&Interface::OnInquiryRead, this, _1));
    AddRegister(inquiry);
}

bool Interface::IsOpen() const
{
    return m_open;
}

void Interface::RefuseClosed() const
{
    if (!m_open)
        throw Exception("Interface not open.", GC_ERR_INVALID_HANDLE);
}

void Interface::RefuseUnlisted() const
{
    // The closed state is tested first, because CloseSteps does not reset m_deviceList: a stored
    // list alone does not mean that the interface is open.
    RefuseClosed();
    if (!m_deviceList)
        throw Exception("Invalid without device list update.", GC_ERR_NOT_AVAILABLE);
}

void Interface::Close()
{
    // A second Close is therefore refused with "Interface not open.", while CloseSteps itself may
    // run again.
    RefuseClosed();
    CloseSteps();
}

// Takes the module down from the outside in: child devices, then port and events, then the adapter
// and the driver handler. It has to bear a second run after Close and a run on a half-built
// module, so it leaves empty containers and null pointers behind.
void Interface::CloseSteps()
{
    for (const auto& entry : m_devices)
        CloseChild(entry.second);
    m_devices.clear();
    ClosePortAndEvents<Base::BasicPort<Base::Interface>,
                       Base::BasicModule<KPX::Tools::BasicLockable<Base::Interface>>>(*this);
    // The adapter disconnects before the driver handler goes.
    m_adapter.reset();
    m_driverHandler.reset();
    m_count.reset();
    m_selector.reset();
    m_deviceRegisters.clear();
    m_open = false;
}

std::uint32_t Interface::GetNumDevices()
{
    RefuseUnlisted();
    return static_cast<std::uint32_t>(m_deviceList->GetSize());
}

// The index refers to the stored snapshot, so it keeps its meaning until the next
// UpdateDeviceList, even if cameras come and go meanwhile.
std::string Interface::GetDeviceID(std::uint32_t index)
{
    RefuseUnlisted();
    return m_deviceList->GetID(index);
}

// Fetches the present list and leaves m_deviceList as it is, so indexes and selection stay valid.
// The null argument means no change flag is asked for. Callers must check the result for null.
boost::shared_ptr<KPX::U3VLib::DeviceList> Interface::FreshList() const
{
    KPX::System::SharedMutexGuard guard(m_driverHandler->GetMutex());
    return m_driverHandler->GetDeviceList(nullptr);
}

// Looks in the snapshot first and falls back to the present list, so it also works before any
// UpdateDeviceList and for cameras plugged in since. Apart from the access status, a listed camera
// is answered from the snapshot even after it has gone.
boost::shared_ptr<const Info> Interface::GetDeviceInfo(const std::string& deviceID, DEVICE_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    RefuseClosed();
    std::string id;
    boost::shared_ptr<KPX::U3VLib::DeviceInfo> info;
    // The given ID may be an alias; the call puts the list's own ID into id, and that is what the
    // lookups below and DEVICE_INFO_ID use.
    if (m_deviceList && m_deviceList->FindDeviceID(deviceID, id)) {
        info = m_deviceList->GetDeviceInfo(id);
    } else {
        const boost::shared_ptr<KPX::U3VLib::DeviceList> fresh = FreshList();
        if (!fresh || !fresh->FindDeviceID(deviceID, id) || !(info = fresh->GetDeviceInfo(id)))
            throw Exception("No device available with the given ID.", GC_ERR_INVALID_ID);
    }
    // Catches the snapshot branch, where the ID was found but no info came back; the other branch
    // has already checked this.
    if (!info)
        throw Exception("No device available with the given ID.", GC_ERR_INVALID_ID);
    // Switched as a plain integer, because 1000 to 1002 are handled beside the named commands.
    switch (static_cast<std::int32_t>(command)) {
    case DEVICE_INFO_ID: return Answer(new Base::StringInfo(id));
    case DEVICE_INFO_VENDOR: return Answer(new Base::StringInfo(info->GetVendorName()));
    case DEVICE_INFO_MODEL: return Answer(new Base::StringInfo(info->GetModelName()));
    case DEVICE_INFO_TLTYPE: return Answer(new Base::StringInfo("U3V"));
    case DEVICE_INFO_DISPLAYNAME:
        return Answer(new Base::StringInfo(info->GetVendorName() + " " + info->GetModelName()));
    case DEVICE_INFO_ACCESS_STATUS: {
        // The present state, not the snapshot's.
        const boost::shared_ptr<KPX::U3VLib::DeviceList> fresh = FreshList();
        std::string current;
        // A camera that is in the snapshot but no longer present is not an error here: it is
        // reported as not accessible.
        if (!fresh || !fresh->FindDeviceID(deviceID, current))
            return Answer(new Base::Int32Info(DEVICE_ACCESS_STATUS_NOACCESS));
        const boost::shared_ptr<KPX::U3VLib::DeviceInfo> now = fresh->GetDeviceInfo(current);
        if (!now)
            throw Exception("No device available with the given ID.", GC_ERR_INVALID_ID);
        return Answer(new Base::Int32Info(static_cast<std::int32_t>(now->GetAccessStatus())));
    }
    // This and the following infos are optional for a camera. A missing one is refused as not
    // available, so a caller can tell it from an empty text.
    case DEVICE_INFO_USER_DEFINED_NAME:
        if (!info->HasUserDefinedName())
            throw Exception("No user defined name available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new Base::StringInfo(info->GetUserDefinedName()));
    case DEVICE_INFO_SERIAL_NUMBER:
    case 1000:
        if (!info->HasSerialNumber())
            throw Exception("No serial number available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new Base::StringInfo(info->GetSerialNumber()));
    case 1001:
        if (!info->HasDriverPath())
            throw Exception("No driver path available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new Base::StringInfo(info->GetDriverPath()));
    case 1002:
        if (!info->HasDeviceLocation())
            throw Exception("No device location available.", GC_ERR_NOT_AVAILABLE);
        return Answer(new Base::StringInfo(info->GetDeviceLocation()));
    default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

// Forgets devices that were closed on their own and not through this interface. Without this their
// IDs would stay occupied and they could not be opened again.
void Interface::PurgeClosedDevices()
{
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (!it->second) {
            ++it;
            continue;
        }
        // IsOpen reads a field protected by the device's mutex. Taking it here keeps the lock
        // order, as the interface's mutex is already held.
        KPX::System::SharedMutexGuard guard(it->second->GetMutex());
        // Both branches yield the following element; erase returns it because the erased iterator
        // is no longer valid.
        it = it->second->IsOpen() ? std::next(it) : m_devices.erase(it);
    }
}

boost::shared_ptr<Base::Device> Interface::OpenDevice(const std::string& deviceID, DEVICE_ACCESS_FLAGS flags)
{
    RefuseClosed();
    // Held until the device is made: the device the list names is the one
    // that gets opened.
    KPX::System::SharedMutexGuard guard(m_driverHandler->GetMutex());
    // The present list, not the stored snapshot: an alias (serial number,
    // GUID, location, user-defined name) opens the device it names now.
    std::string id;
    const boost::shared_ptr<KPX::U3VLib::DeviceList> fresh = m_driverHandler->GetDeviceList(nullptr);
    if (!fresh || !fresh->FindDeviceID(deviceID, id))
        throw Exception("No device available with the given ID.", GC_ERR_INVALID_ID);
    // Must come before the check below, or a device the consumer has already closed would still be
    // reported as in use.
    PurgeClosedDevices();
    // Compares the resolved ID, so a camera opened by its ID is also recognised when asked for
    // again by its serial number.
    if (m_devices.count(id) != 0)
        throw Exception("The requested device is already open.", GC_ERR_RESOURCE_IN_USE);
    // shared_from_this needs an interface owned by a shared pointer, which Create ensures. If
    // opening throws, m_devices stays without an entry for this ID.
    const boost::shared_ptr<Device> device = Device::Create(m_settings, m_driverHandler, id, flags, shared_from_this());
    m_devices[id] = device;
    return device;
}

// The timeout is ignored. The result tells whether the driver handler reported a change of the
// list.
bool Interface::UpdateDeviceList(std::uint64_t)
{
    RefuseClosed();
    PurgeClosedDevices();
    KPX::System::SharedMutexGuard guard(m_driverHandler->GetMutex());
    bool changed = false;
    // Replaces the snapshot at once. If null comes back the former one is lost as well, and
    // indexed calls are refused until an update succeeds.
    m_deviceList = m_driverHandler->GetDeviceList(&changed);
    if (!m_deviceList)
        throw Exception("No device list retrieved.", GC_ERR_ERROR);
    const bool any = m_deviceList->GetSize() > 0;
    // The count can be read even for an empty list, where it is 0. The selector and the device
    // registers depend on a camera being there: with two cameras they get modes 3 and 1, with none
    // both get 0.
    m_count->SetAccessMode(1);
    m_selector->SetAccessMode(any ? 3 : 0);
    for (const boost::shared_ptr<Base::InfoRegister>& reg : m_deviceRegisters)
        reg->SetAccessMode(any ? 1 : 0);
    // An earlier selection may lie beyond the new list, such as index 4 when only two cameras are
    // left, so it goes back to the first.
    if (any)
        m_selector->SetValue(0);
    return changed;
}

boost::shared_ptr<const Info> Interface::GetInfo(INTERFACE_INFO_CMD command)
{
    RefuseClosed();
    const boost::shared_ptr<const Info> info = InterfaceInfo(command);
    // An unsupported command is logged and answered with null, not with an exception, so callers
    // have to check the result.
    if (!info)
        KPX::Tools::Logger::Log((boost::format("Unsupported info (%1%) requested.") % command).str());
    return info;
}

boost::shared_ptr<Base::System> Interface::GetParentTL()
{
    RefuseClosed();
    // The lock fails once the system is gone. On success the returned pointer keeps the system
    // alive for the caller.
    const boost::shared_ptr<Base::System> parent = m_parent.lock();
    if (!parent)
        throw Exception("Parent already closed", GC_ERR_ERROR);
    return parent;
}

boost::shared_ptr<const Info> Interface::GetPortInfo(PORT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    // GCGetPortInfo holds no lock: the port takes its own.
    KPX::System::SharedMutexGuard guard(GetMutex());
    RefuseClosed();
    switch (command) {
    case PORT_INFO_ID: return GetInfo(INTERFACE_INFO_ID);
    case PORT_INFO_VENDOR: return Answer(new Base::StringInfo("Norvane"));
    case PORT_INFO_MODEL: return Answer(new Base::StringInfo("USBTL"));
    case PORT_INFO_TLTYPE: return GetInfo(INTERFACE_INFO_TLTYPE);
    case PORT_INFO_MODULE: return Answer(new Base::StringInfo(GetModuleName()));
    case PORT_INFO_VERSION: return Answer(new Base::StringInfo(m_settings->producerVersion.ToString('.', 0)));
    case PORT_INFO_PORTNAME: return Answer(new Base::StringInfo(GetPortName()));
    default: return Base::BasicPort<Base::Interface>::GetPortInfo(command);
    }
}

void Interface::OnUpdateListWrite(const int& value, IntRegister&)
{
    // Writing 0 does nothing, so it cannot start an update.
    if (value != 0)
        UpdateDeviceList(GENTL_INFINITE);
}

void Interface::OnUpdateListChanged(IntRegister& reg)
{
    reg.SetValue(0);
}

void Interface::OnCountRead(IntRegister& reg)
{
    if (!m_deviceList)
        throw Exception("Device list not updated.", GC_ERR_ACCESS_DENIED);
    // Taken from the snapshot at each read, so it agrees with the range that OnSelectorWrite
    // accepts.
    reg.SetValue(static_cast<int>(m_deviceList->GetSize()));
}

void Interface::OnSelectorWrite(const int& value, IntRegister&)
{
    if (!m_deviceList)
        throw Exception("Device list not updated.", GC_ERR_ACCESS_DENIED);
    // With two cameras listed, 0 and 1 pass and 2 is refused. The negative test comes before the
    // conversion to unsigned.
    if (value < 0 || static_cast<std::uint64_t>(value) >= m_deviceList->GetSize())
        throw Exception("Invalid device selected.", GC_ERR_INVALID_PARAMETER);
}

void Interface::OnListUpdatedRead(IntRegister& reg)
{
    // Answers 0 instead of throwing when there is no list, so a consumer can ask whether an update
    // is needed.
    reg.SetValue(m_deviceList ? 1 : 0);
}

std::string Interface::SelectedDeviceID() const
{
    if (!m_deviceList)
        throw Exception("Device list not updated.", GC_ERR_ACCESS_DENIED);
    const int index = m_selector->GetValue();
    // Tested before the cast below, which would turn -1 into a huge index.
    if (index < 0)
        throw Exception("Invalid device index set.", GC_ERR_INVALID_PARAMETER);
    return m_deviceList->GetID(static_cast<std::uint64_t>(index));
}

// Fills the register just before it is read: the selector gives an index, the snapshot its ID, and
// GetDeviceInfo the info for the bound command. A failure on the way reaches the reader as an
// exception.
void Interface::OnDeviceInfoRead(Base::InfoRegister& reg, std::int32_t command)
{
    const boost::shared_ptr<const Info> info = GetDeviceInfo(SelectedDeviceID(), DEVICE_INFO_CMD(command));
    if (!info)
        throw Exception("Info not available.", GC_ERR_ERROR);
    reg.SetInfo(info);
}

void Interface::OnInquiryRead(IntRegister& reg)
{
    RefuseClosed();
    const std::string id = SelectedDeviceID();
    // The ID comes from the snapshot but the properties from the present list, so a selected
    // camera that has since been unplugged is refused.
    const boost::shared_ptr<KPX::U3VLib::DeviceList> fresh = FreshList();
    const boost::shared_ptr<KPX::U3VLib::DeviceInfo> info = fresh ? fresh->GetDeviceInfo(id) : nullptr;
    if (!info)
        throw Exception("No device available with the given ID.", GC_ERR_INVALID_ID);
    // Bit 0 stands for the driver path and bit 1 for the location: a camera with both gives 1 | 2
    // = 3, one with only a location gives 2.
    reg.SetValue((info->HasDriverPath() ? 1 : 0) | (info->HasDeviceLocation() ? 2 : 0));
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
