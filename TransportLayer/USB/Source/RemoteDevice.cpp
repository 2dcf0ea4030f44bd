/*
 * Splits a camera's 64-bit address space between host memory and the control channel. Initialize
 * adds the retrieved registers and descriptions first, then fills the gaps between them with
 * Direct Registers, whose signals lead to the two OnDirectRegister handlers and on to the channel.
 * Shutdown and the destructor both end in Release, which drops the channel and so ends camera
 * access. Where both mutexes are needed, the module's is taken before the channel's.
 */
#include "RemoteDevice.h"

#include "RemoteDeviceDescriptions.h"

#include "GenCP/ControlChannel.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <map>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using namespace boost::placeholders;

RemoteDevice::RemoteDevice(const boost::shared_ptr<const Settings>& settings,
                           const boost::shared_ptr<Base::GenCP::ControlChannel>& control, const std::string& deviceID)
    : m_settings(settings), m_deviceID(deviceID), m_open(false), m_control(control)
{
    // Checked here because Initialize dereferences both pointers without testing them.
    if (!settings)
        throw Exception("No settings passed.", GC_ERR_INVALID_PARAMETER);
    if (!control)
        throw Exception("No control channel passed.", GC_ERR_INVALID_PARAMETER);
}

RemoteDevice::~RemoteDevice()
{
    Release();
}

void RemoteDevice::Release()
{
    // Takes no mutex: Shutdown holds it already, and in the destructor no other owner is left.
    // Nothing may escape, since the destructor calls this too.
    try {
        if (IsInitialized())
            Uninitialize();
        ClearRegisters();
    } catch (...) {
        // The module closes whatever the port reports.
    }
    m_control.reset();
    m_open = false;
}

boost::shared_ptr<RemoteDevice> RemoteDevice::Create(const boost::shared_ptr<const Settings>& settings,
                                                     const boost::shared_ptr<Base::GenCP::ControlChannel>& control,
                                                     const std::string& deviceID)
{
    // Two steps, because Initialize calls shared_from_this, which works only once a shared pointer
    // owns the module. If Initialize throws, that pointer destroys the half-built module, and its
    // destructor cleans up.
    const boost::shared_ptr<RemoteDevice> module(new RemoteDevice(settings, control, deviceID));
    module->Initialize();
    return module;
}

void RemoteDevice::Initialize()
{
    // Held until the module is open, so no other user of the channel who takes its mutex can come
    // between the reads of the retrieval.
    KPX::System::SharedMutexGuard guard(m_control->GetMutex());
    const RemoteDeviceDescriptions found = RemoteDeviceDescriptions::Retrieve(*m_settings, *m_control, m_deviceID);
    if (found.descriptions.empty())
        throw Exception("Could not find any XML descriptions.", GC_ERR_ERROR);

    // The ranges the host serves, in address order.
    std::map<std::uint64_t, std::uint64_t> served;
    for (const boost::shared_ptr<Base::Register>& reg : found.registers) {
        AddRegister(reg);
        // Keyed by start address, so the gap search below meets the ranges in ascending order
        // whatever order they were retrieved in.
        served[reg->GetAddressRange().GetAddress()] = reg->GetAddressRange().GetSize();
    }
    for (const boost::shared_ptr<const Base::XMLDescription>& description : found.descriptions) {
        AddXMLDescription(description);
        // A description without a register of its own reserves no range here; its addresses are
        // left to the other entries or to a Direct Register.
        if (description->GetRegister())
            served[description->GetAddressRange().GetAddress()] = description->GetAddressRange().GetSize();
    }

    if (served.empty()) {
        // A range's size is 64 bits wide: the last address stays out.
        AddDirectRegister(0, ~std::uint64_t(0));
    } else {
        // With one served range at 0x1000 of size 0x200, the loop adds a Direct Register at 0 of
        // size 0x1000 and sets next to 0x1200; the step after the loop covers 0x1200 up to the
        // end. Adjacent ranges leave no gap and add nothing.
        std::uint64_t next = 0; // the first address after the previous range
        bool ended = false;     // the previous range ends at 2^64
        for (const auto& range : served) {
            if (range.first > next)
                AddDirectRegister(next, range.first - next);
            // Unsigned addition wraps: a range at 0xFFFFFFFFFFFFF000 of size 0x1000 gives 0, which
            // means that nothing is left above it.
            next = range.first + range.second;
            ended = next == 0;
        }
        if (!ended)
            AddDirectRegister(next, 0 - next);
    }

    SetAccessMode(m_control->IsReadOnly() ? 1 : 3);
    SetByteOrder(0);
    // Qualified, because the unqualified name would call this very method again.
    Base::BasicPort<Base::RemoteDevice>::Initialize();
    // Set last, so that a module whose set-up failed never counts as open.
    m_open = true;
}

void RemoteDevice::AddDirectRegister(std::uint64_t address, std::uint64_t size)
{
    const boost::shared_ptr<Base::CallbackRegister> reg(new Base::CallbackRegister(address, size, 3, true));
    Base::CallbackRegister::ReadSignal::slot_type read(
        boost::bind(&RemoteDevice::OnDirectRegisterRead, this, _1, _2, _3, _4));
    // The slot binds a raw this. Tracking disconnects it once the module is gone and holds the
    // module only weakly, so the register that the port keeps does not keep its own module alive.
    read.track(shared_from_this());
    reg->GetReadSignal().Connect(read);
    Base::CallbackRegister::WriteSignal::slot_type write(
        boost::bind(&RemoteDevice::OnDirectRegisterWrite, this, _1, _2, _3, _4));
    write.track(shared_from_this());
    reg->GetWriteSignal().Connect(write);
    AddRegister(reg);
}

bool RemoteDevice::IsOpen() const
{
    return m_open;
}

void RemoteDevice::Shutdown()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    // Makes a second call harmless.
    if (m_open)
        Release();
}

boost::shared_ptr<Base::GenCP::ControlChannel> RemoteDevice::Channel() const
{
    if (!m_control)
        throw Exception("Module is not available.", GC_ERR_INVALID_HANDLE);
    return m_control;
}

boost::shared_ptr<const Base::Info> RemoteDevice::GetPortInfo(PORT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Base::Info> Answer;
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (!m_open)
        throw Exception("Module is not available.", GC_ERR_INVALID_HANDLE);
    // The local pointer is declared before the guard below, so the channel outlives the lock on
    // its mutex.
    const boost::shared_ptr<Base::GenCP::ControlChannel> control = Channel();
    KPX::System::SharedMutexGuard channelGuard(control->GetMutex());
    switch (command) {
    case PORT_INFO_ID: return Answer(new Base::StringInfo(m_deviceID));
    // Vendor and model come from the channel, which is why its mutex is held here.
    case PORT_INFO_VENDOR: return Answer(new Base::StringInfo(control->GetManufacturerName()));
    case PORT_INFO_MODEL: return Answer(new Base::StringInfo(control->GetModelName()));
    case PORT_INFO_TLTYPE: return Answer(new Base::StringInfo("U3V"));
    case PORT_INFO_MODULE: return Answer(new Base::StringInfo("Device"));
    case PORT_INFO_VERSION: return Answer(new Base::StringInfo(m_settings->producerVersion.ToString('.', 0)));
    case PORT_INFO_PORTNAME: return Answer(new Base::StringInfo(GetPortName()));
    // Commands without a USB-specific answer go to the base port, still under both mutexes.
    default: return Base::BasicPort<Base::RemoteDevice>::GetPortInfo(command);
    }
}

boost::shared_ptr<Base::GenCP::ControlChannel> RemoteDevice::DirectChannel(const void* buffer,
                                                                         const std::size_t* size) const
{
    // The order matters: size is tested for null before it is dereferenced, and a bad argument is
    // reported ahead of a missing channel.
    if (buffer == nullptr)
        throw Exception("Direct Register buffer invalid.", GC_ERR_INVALID_PARAMETER);
    if (size == nullptr)
        throw Exception("Direct Register size buffer invalid.", GC_ERR_INVALID_PARAMETER);
    if (*size == 0)
        throw Exception("Direct Register size invalid.", GC_ERR_INVALID_PARAMETER);
    return Channel();
}

void RemoteDevice::OnDirectRegisterRead(std::uint64_t address, void* buffer, std::size_t* size,
                                        Base::CallbackRegister&)
{
    const boost::shared_ptr<Base::GenCP::ControlChannel> control = DirectChannel(buffer, size);
    KPX::System::SharedMutexGuard guard(control->GetMutex());
    // The register's address is passed on unchanged: port addresses and camera addresses are the
    // same, with no offset to subtract.
    control->ReadMemory(address, buffer, *size);
}

void RemoteDevice::OnDirectRegisterWrite(std::uint64_t address, const void* buffer, std::size_t* size,
                                         Base::CallbackRegister&)
{
    const boost::shared_ptr<Base::GenCP::ControlChannel> control = DirectChannel(buffer, size);
    // Reads and writes lock the same channel mutex, so each transfer finishes before another one
    // starts.
    KPX::System::SharedMutexGuard guard(control->GetMutex());
    control->WriteMemory(address, buffer, *size);
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
