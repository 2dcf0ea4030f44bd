// The "DevicePort" of the device module and its DEVICE_INFO and PORT_INFO answers.
#include "Device.h"

#include "ModuleParts.h"
#include "PortDescription.h"

#include "Driver/Interfaces.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "U3V/ControlChannel.h"

#include <boost/bind/bind.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using Base::Info;
using namespace boost::placeholders;

// Builds the port from the bottom up: description, info registers, stream registers, inquiry
// registers. It reads m_driverDevice, m_inquiry and the two inquiry texts, so the open steps must
// have filled these in first.
void Device::BuildPort()
{
    typedef Base::VariableInfoRegister<const Base::StringInfo> TextRegister;
    typedef KPX::Tools::Signal<void(TextRegister&)> TextSignal;

    if (!m_settings->deviceXMLFile)
        throw Exception("No device XML file available.", GC_ERR_ERROR);
    AddXMLDescription(PortDescription(m_settings->deviceXMLFile, "Lorix_Device"));

    const struct
    {
        const char* node;
        DEVICE_INFO_CMD command;
    } kInfo[] = {{"DeviceID", DEVICE_INFO_ID},
                 {"DeviceDisplayName", DEVICE_INFO_DISPLAYNAME},
                 {"DeviceVendorName", DEVICE_INFO_VENDOR},
                 {"DeviceModelName", DEVICE_INFO_MODEL}};
    // The registers get no text here. Each read raises the signal, which calls OnInfoRegisterRead
    // with the command bound to that register.
    for (const auto& entry : kInfo) {
        const ModuleRegisterSlot& slot = SlotOf(kDeviceRegisterMap, entry.node);
        const boost::shared_ptr<TextRegister> reg(new TextRegister(slot.address, slot.length));
        TextSignal::ConnectTracked(reg->GetReadSignal(), *this, &Device::OnInfoRegisterRead,
                                   std::int32_t(entry.command));
        AddRegister(reg);
    }

    // The stream layout is settled once, at this point. A camera without a stream channel shows a
    // StreamCount of 0 and gets neither the selector nor the StreamID register.
    const bool streams = m_driverDevice->HasStreamChannel();
    AddRegister(boost::shared_ptr<IntRegister>(
        new IntRegister(SlotOf(kDeviceRegisterMap, "StreamCount").address, streams ? 1 : 0, 1)));
    if (streams) {
        const boost::shared_ptr<IntRegister> selector(
            new IntRegister(SlotOf(kDeviceRegisterMap, "StreamSelectorReg").address, 0, 3));
        // The handler only vets the value: its exception refuses an index that names no stream.
        ConnectTracked(selector->GetWriteSignal(), *this, boost::bind(&Device::OnStreamSelectorWrite, this, _1, _2));
        AddRegister(selector);
        const ModuleRegisterSlot& slot = SlotOf(kDeviceRegisterMap, "StreamID");
        const boost::shared_ptr<Base::StringRegister> id(new Base::StringRegister(slot.address, slot.length, 1));
        ConnectTracked(id->GetReadSignal(), *this, boost::bind(&Device::OnStreamIDRead, this, _1));
        AddRegister(id);
    }
    AddRegister(boost::shared_ptr<IntRegister>(
        new IntRegister(SlotOf(kDeviceRegisterMap, "InquiryReg").address, m_inquiry, 1)));
    const struct
    {
        int bit;
        const char* node;
        const std::string& text;
    } kInquired[] = {{1, "DriverPath", m_driverPath}, {2, "DeviceLocation", m_deviceLocation}};
    // Optional texts get a register only when their bit is set. With m_inquiry at 2, 2 & 1 is 0
    // and skips DriverPath, while 2 & 2 is 2 and adds DeviceLocation.
    for (const auto& entry : kInquired) {
        if ((m_inquiry & entry.bit) == 0)
            continue;
        const ModuleRegisterSlot& slot = SlotOf(kDeviceRegisterMap, entry.node);
        AddRegister(boost::shared_ptr<Base::StringRegister>(
            new Base::StringRegister(slot.address, slot.length, entry.text, 1)));
    }
    // Comes last, so that the base port is initialised with the description and all registers
    // already added.
    Base::BasicPort<Base::Device>::Initialize();
}

void Device::OnStreamSelectorWrite(const int& value, IntRegister&)
{
    // StreamCount is at most 1, so 0 is the one valid index. OnStreamIDRead can therefore ignore
    // the selector.
    if (value != 0)
        throw Exception("Invalid index passed.", GC_ERR_INVALID_PARAMETER);
}

void Device::OnStreamIDRead(Base::StringRegister& reg)
{
    // The ID is formed at each read. If none can be formed, the exception from StreamID passes to
    // the reader.
    reg.SetValue(StreamID());
}

// Answers in two stages. The first switch serves what the module knows itself and rejects unknown
// commands; the remaining ones need the camera's control channel.
boost::shared_ptr<const Info> Device::GetInfo(DEVICE_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    RefuseClosed();
    switch (command) {
    case DEVICE_INFO_ID: return Answer(new Base::StringInfo(m_deviceID));
    case DEVICE_INFO_TLTYPE: return Answer(new Base::StringInfo("U3V"));
    case DEVICE_INFO_VENDOR:
    case DEVICE_INFO_MODEL:
    case DEVICE_INFO_DISPLAYNAME:
    case DEVICE_INFO_ACCESS_STATUS:
    case DEVICE_INFO_USER_DEFINED_NAME:
    case DEVICE_INFO_SERIAL_NUMBER:
    case DEVICE_INFO_VERSION:
    // Command 1000 has no case in the second switch and ends in its default, so it answers the
    // serial number just as DEVICE_INFO_SERIAL_NUMBER does.
    case 1000: break;
    default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
    const boost::shared_ptr<KPX::U3VLib::ControlChannel> control = m_driverDevice->GetControlChannel();
    if (!control)
        throw Exception("Could not access control channel.", GC_ERR_ERROR);
    // Taken inside the module's mutex and held until the answer is built, so both halves of the
    // display name are read under one lock.
    KPX::System::SharedMutexGuard guard(control->GetMutex());
    switch (command) {
    case DEVICE_INFO_VENDOR: return Answer(new Base::StringInfo(control->GetManufacturerName()));
    case DEVICE_INFO_MODEL: return Answer(new Base::StringInfo(control->GetModelName()));
    case DEVICE_INFO_DISPLAYNAME:
        return Answer(new Base::StringInfo(control->GetManufacturerName() + " " + control->GetModelName()));
    case DEVICE_INFO_ACCESS_STATUS:
        return Answer(new Base::Int32Info(control->IsReadOnly() ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                                                : DEVICE_ACCESS_STATUS_OPEN_READWRITE));
    case DEVICE_INFO_USER_DEFINED_NAME: return Answer(new Base::StringInfo(control->GetUserDefinedName()));
    case DEVICE_INFO_VERSION: return Answer(new Base::StringInfo(control->GetDeviceVersion()));
    // Reached by the serial number and 1000 alone. A command newly let through the first switch
    // needs its own case here, or it would answer the serial number.
    default: return Answer(new Base::StringInfo(control->GetSerialNumber()));
    }
}

boost::shared_ptr<const Info> Device::GetPortInfo(PORT_INFO_CMD command)
{
    typedef boost::shared_ptr<const Info> Answer;
    // GCGetPortInfo holds no lock: the module takes its own.
    KPX::System::SharedMutexGuard guard(GetMutex());
    RefuseClosed();
    switch (command) {
    case PORT_INFO_ID:
    case PORT_INFO_VENDOR:
    case PORT_INFO_MODEL:
    // The cast relies on these four port commands having the same values as the device commands of
    // the same name. GetInfo expects the mutex to be held, which the guard above ensures.
    case PORT_INFO_TLTYPE: return GetInfo(DEVICE_INFO_CMD(command));
    case PORT_INFO_MODULE: return Answer(new Base::StringInfo(GetModuleName()));
    // Writable follows from how the camera was opened: a read-write status gives true, a read-only
    // one false. The cast is needed because GetInfo returns the general Info type.
    case PORT_INFO_ACCESS_WRITE: {
        const boost::shared_ptr<const Base::Int32Info> status =
            boost::dynamic_pointer_cast<const Base::Int32Info>(GetInfo(DEVICE_INFO_ACCESS_STATUS));
        if (!status)
            throw Exception("Wrong info type", GC_ERR_ERROR);
        return Answer(new Base::Bool8Info(status->GetValue() == DEVICE_ACCESS_STATUS_OPEN_READWRITE));
    }
    case PORT_INFO_VERSION: return Answer(new Base::StringInfo(m_settings->producerVersion.ToString('.', 0)));
    case PORT_INFO_PORTNAME: return Answer(new Base::StringInfo(GetPortName()));
    default: return Base::BasicPort<Base::Device>::GetPortInfo(command);
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
