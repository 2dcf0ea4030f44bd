// Opening a USB3 Vision device: a record of the opened-device table with its
// device lock, the USB device, the access status, the configuration, the
// interface claims and the channels.
#include "Driver/DeviceData.h"
#include "Driver/DeviceInfoList.h"
#include "Driver/DeviceObjects.h"
#include "Driver/InterfacePlan.h"
#include "KPX/System/MutexGuard.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/Endpoint.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "LibUSB/EndpointHandler.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"
#include "U3V/EventChannel.h"

#include <GenTL.h>
#include <algorithm>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;

namespace {

// Transfers per endpoint handler when Create was given a maximum of 0.
constexpr uint32_t DefaultTransferCount = 31;

// Maps an endpoint descriptor to the endpoint of its claimed interface, by way of the interface
// number. It raises an error for each missing link, so a returned endpoint is not empty.
boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>
GetChannelEndpoint(const InterfacePlan::Claimed& claimed,
                   const boost::shared_ptr<KPX::USBTools::LibUSB::EndpointDescriptor>& descriptor)
{
    if (!descriptor)
        throw Exception("No endpoint descriptor passed.", GC_ERR_INVALID_PARAMETER);
    const auto setting = descriptor->GetInterfaceDescriptor();
    if (!setting)
        throw Exception("Could not get interface descriptor.", GC_ERR_ERROR);
    const InterfacePlan::Claimed::const_iterator interface = claimed.find((*setting)->bInterfaceNumber);
    if (interface == claimed.end() || !interface->second)
        throw Exception("Could not find interface.", GC_ERR_ERROR);
    const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> endpoint =
        interface->second->GetEndpoint((*descriptor)->bEndpointAddress);
    if (!endpoint)
        throw Exception("Could not get endpoint.", GC_ERR_ERROR);
    return endpoint;
}

} // namespace

// The user object of an opened USB device: holds the device lock and, once
// the access status is recorded, gives the status back when the device is
// closed or its opening fails, so that the device can be opened again at once.
class DriverHandler::AccessStatusHold : public KPX::System::Object
{
public:
    // Copies the handler's shared cell and its mutex instead of keeping a reference to the
    // handler: a device may be closed after the handler has gone, and then finds a null in the
    // cell.
    AccessStatusHold(const DriverHandler& handler, const std::string& id,
                     const boost::shared_ptr<KPX::System::Object>& deviceLock)
        : m_pHandler(handler.m_pSelf)
        , m_pHandlerMutex(handler.m_pSelfMutex)
        , m_id(id)
        , m_pDeviceLock(deviceLock)
    {
    }

    ~AccessStatusHold() override
    {
        // The record first: once the status says available, the table is free too.
        m_pDeviceLock.reset();
        // Not armed means the opening failed before the status was changed; freeing the record was
        // all there was to undo.
        if (!m_armed)
            return;
        try {
            // Held during the call as well. The handler's destructor clears the cell under this
            // mutex, so it cannot finish while the status is being restored.
            KPX::System::MutexGuard guard(m_pHandlerMutex.get());
            if (*m_pHandler != nullptr)
                (*m_pHandler)->RestoreAccessStatus(m_id, m_openStatus, m_previousStatus);
        } catch (...) {
            // The next enumeration pass rebuilds the status in any case.
        }
    }

    // Called under the device list mutex, just before the published status changes. From then on,
    // destruction puts previousStatus back.
    void Arm(uint32_t openStatus, uint32_t previousStatus)
    {
        m_openStatus = openStatus;
        m_previousStatus = previousStatus;
        m_armed = true;
    }

private:
    const boost::shared_ptr<DriverHandler*> m_pHandler;
    const boost::shared_ptr<KPX::System::Mutex> m_pHandlerMutex; // protects: *m_pHandler
    const std::string m_id;
    // Not const like its neighbours, because the destructor has to release it ahead of the status.
    boost::shared_ptr<KPX::System::Object> m_pDeviceLock;
    bool m_armed = false;
    uint32_t m_openStatus = 0;
    uint32_t m_previousStatus = 0;
};

// Works in stages, each undone by unwinding if a later one fails: a table record, the device lock,
// the USB device, the access status, then configuration, claims and channels. The hold ties the
// record and the status to the USB device, so closing that device later undoes the same two things
// as a failed opening.
boost::shared_ptr<KPX::U3VLib::Device> DriverHandler::OpenDevice(const std::string& id, bool readOnly)
{
    DeviceInfoList& list = *m_pDeviceInfoList;
    // Kept until the function returns. A pass replaces the details map under this mutex, so the
    // reference to the details taken below stays valid, and two openings cannot pick the same
    // record.
    const boost::shared_ptr<MutexLock> enumeration = DeviceInfoList::LockEnumeration(&list);
    if (!enumeration)
        throw Exception("Could not get enumeration lock.", GC_ERR_ERROR);

    const DetailsByID::const_iterator found = m_detailsByID.find(id);
    if (found == m_detailsByID.end() || !found->second)
        throw Exception("Could not find device with given ID.", GC_ERR_INVALID_ID);
    const DeviceDetails& details = *found->second;
    const boost::shared_ptr<DeviceData> data = details.GetDeviceData();
    if (!data)
        throw Exception("Could not get device data.", GC_ERR_ERROR);
    const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo> usbDevice = data->GetDeviceInfo();
    if (!usbDevice)
        throw Exception("Could not get device info.", GC_ERR_ERROR);

    // Done before the search, so that a record it frees can be taken below. The search ends at
    // RecordCount when each record is in use.
    list.CleanStaleRecords();
    int index = 0;
    while (index < DeviceInfoList::RecordCount && (list.GetRecord(index).flags & DeviceInfoStruct::InUse))
        ++index;
    if (index == DeviceInfoList::RecordCount)
        throw Exception("Maximum number of opened devices reached.", GC_ERR_ERROR);

    boost::shared_ptr<DeviceInfoList::DeviceLock> deviceLock;
    DeviceInfoStruct& record = list.GetRecord(index);
    try {
        record.busNumber = libusb_get_bus_number(usbDevice->GetDevice());
        record.deviceAddress = libusb_get_device_address(usbDevice->GetDevice());
        CopyToRecordField(record.modelName, details.GetModelName());
        CopyToRecordField(record.vendorName, details.GetVendorName());
        // Pairs each optional text with its field and flag. An absent text leaves its flag unset,
        // which tells a reader of the table that the field holds nothing. Flags are only added
        // here, so a free record must come with its flags cleared.
        const struct
        {
            const DeviceDetails::Text& text;
            char (&field)[DeviceInfoStruct::FieldSize];
            uint32_t flag;
        } optional[] = {{details.GuidText(), record.guid, DeviceInfoStruct::HasGUID},
                        {details.GetFamilyName(), record.familyName, DeviceInfoStruct::HasFamilyName},
                        {details.GetDeviceVersion(), record.deviceVersion, DeviceInfoStruct::HasDeviceVersion},
                        {details.GetManufacturerInfo(), record.manufacturerInfo, DeviceInfoStruct::HasManufacturerInfo},
                        {details.SerialNumberText(), record.serialNumber, DeviceInfoStruct::HasSerialNumber},
                        {details.UserDefinedNameText(), record.userDefinedName, DeviceInfoStruct::HasUserDefinedName}};
        for (const auto& entry : optional) {
            if (entry.text) {
                CopyToRecordField(entry.field, *entry.text);
                record.flags |= entry.flag;
            }
        }
        // The mutex has to be initialised before the device lock acquires it. The record is marked
        // as in use after its fields are filled.
        InitSharedMutex(record.deviceMutex);
        record.flags |= DeviceInfoStruct::InUse;
        deviceLock.reset(new DeviceInfoList::DeviceLock(m_pDeviceInfoList, index));
        deviceLock->Acquire();
    } catch (...) {
        // The lock refers to this record, so it is let go before the record is wiped.
        deviceLock.reset();
        DeviceInfoList::CleanupDeviceInfo(record);
        throw;
    }

    // From here on the record is released by the device lock's destruction.
    const boost::shared_ptr<AccessStatusHold> hold(new AccessStatusHold(*this, id, deviceLock));
    // Leaves the hold as the owner of the lock. A second reference here would keep the record
    // occupied until this function ends, even after the hold has gone.
    deviceLock.reset();
    boost::shared_ptr<KPX::USBTools::LibUSB::Device> device;
    // An exception and an empty result are reported alike, as a resource in use.
    try {
        device = usbDevice->Open(hold);
    } catch (...) {
    }
    if (!device)
        throw Exception("Could not open device device.", GC_ERR_RESOURCE_IN_USE);

    {
        KPX::System::SharedMutexGuard guard(m_pDeviceListMutex);
        const PublishedDevices::const_iterator published = m_publishedDevices.find(id);
        // An error here destroys the hold unarmed, so the status recorded by an earlier opening of
        // the same ID stays as it is.
        if (m_accessStatus.count(id) != 0 || published == m_publishedDevices.end() || !published->second)
            throw Exception("Could not open unknown device or device is already open", GC_ERR_ERROR);
        const uint32_t status = readOnly ? DEVICE_ACCESS_STATUS_OPEN_READONLY : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
        // Armed before the first change, so that a failing map insertion is rolled back too. The
        // guard belongs to this inner block and is released before the hold can be destroyed;
        // otherwise RestoreAccessStatus would wait for a mutex this thread already holds.
        hold->Arm(status, published->second->GetAccessStatus());
        published->second->SetAccessStatus(status);
        m_accessStatus[id] = status;
    }

    if (!data->GetControlIn())
        throw Exception("No control channel input endpoint available for this device.", GC_ERR_ERROR);
    if (!data->GetControlOut())
        throw Exception("No control channel output endpoint available for this device.", GC_ERR_ERROR);
    // The control endpoints are required, while event and stream may be empty and are then left
    // out. The plan gets them together because one configuration has to serve them all, and it
    // must be selected before an interface is claimed.
    InterfacePlan::Endpoints endpoints;
    for (const DeviceData::Endpoint& endpoint :
         {data->GetControlIn(), data->GetControlOut(), data->GetEvent(), data->GetStream()})
        if (endpoint)
            endpoints.insert(endpoint);
    const InterfacePlan plan(endpoints);
    if (!plan.GetConfigurationValue())
        throw Exception("No config descriptor found.", GC_ERR_ERROR);
    plan.SelectConfiguration(*device);
    InterfacePlan::Claimed claimed;
    // Whatever the cause, a failed claim is reported as a resource in use.
    try {
        claimed = plan.Claim(*device);
    } catch (...) {
        throw Exception("Could not claim interface.", GC_ERR_RESOURCE_IN_USE);
    }

    const int32_t count = static_cast<int32_t>(m_maxTransferCount != 0 ? m_maxTransferCount : DefaultTransferCount);
    // Builds the handler for one channel. The transfer count is common to the channels, but the
    // size is worked out for each endpoint, since it depends on that endpoint's packet size.
    const auto makeHandler = [&](const DeviceData::Endpoint& descriptor, const char* noEndpoint,
                                 const char* noHandler) {
        const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> endpoint = GetChannelEndpoint(claimed, descriptor);
        if (!endpoint)
            throw Exception(noEndpoint, GC_ERR_ERROR);
        const boost::shared_ptr<EndpointHandler> handler =
            EndpointHandler::Create(endpoint, count, static_cast<int32_t>(GetTransferSize(descriptor)));
        if (!handler)
            throw Exception(noHandler, GC_ERR_ERROR);
        return handler;
    };
    const boost::shared_ptr<EndpointHandler> input =
        makeHandler(data->GetControlIn(), "Could not get control channel input endpoint.",
                    "Could not allocate control channel input endpoint handler.");
    const boost::shared_ptr<EndpointHandler> output =
        makeHandler(data->GetControlOut(), "Could not open control channel output endpoint.",
                    "Could not allocate control channel output endpoint handler.");
    // Made first, because the event and stream channels are built on it and its answers decide
    // whether they are made at all.
    const boost::shared_ptr<ControlChannel> control =
        ControlChannel::Create(input, output, static_cast<int32_t>(m_extraReceiveTimeout),
                               static_cast<int32_t>(m_sendTimeout), readOnly);
    if (!control)
        throw Exception("Could not allocate control channel.", GC_ERR_ERROR);

    boost::shared_ptr<EventChannel> event;
    // A read-only opening gets no event channel, even where the device has an event endpoint. The
    // capabilities are read before the question that follows.
    if (!readOnly && data->GetEvent()) {
        control->ReadCapabilities();
        if (control->IsEIRMAvailable()) {
            const boost::shared_ptr<EndpointHandler> handler =
                makeHandler(data->GetEvent(), "Could not get event channel endpoint.",
                            "Could not allocate event channel endpoint handler.");
            // No more than the handler's own count: with 31 transfers, a maximum of 8 stays 8 and
            // one of 40 becomes 31.
            event = EventChannel::Create(
                control, handler, std::min<uint32_t>(m_maxTransferCountEventChannel, static_cast<uint32_t>(count)));
            if (!event)
                throw Exception("Could not allocate event channel.", GC_ERR_ERROR);
        }
    }
    // A device that reports no stream channel, or more than this producer
    // drives, keeps its stream interface claimed but gets no channel.
    boost::shared_ptr<StreamChannel> stream;
    // Tested from left to right, so a device without a stream endpoint is not asked about its
    // stream channels.
    if (data->GetStream() && control->IsSBRMSupported() && control->GetStreamChannelCount() == 1) {
        const boost::shared_ptr<EndpointHandler> handler =
            makeHandler(data->GetStream(), "Could not get stream channel endpoint.",
                        "Could not allocate stream channel endpoint handler.");
        stream = StreamChannel::Create(control, handler);
        if (!stream)
            throw Exception("Could not allocate stream channel.", GC_ERR_ERROR);
    }

    // Takes the channels, of which event and stream may be empty. The USB device and the claims
    // are locals of this function and are not passed on.
    const boost::shared_ptr<KPX::U3VLib::Device> result(new Device(control, event, stream,
                                                                   details.DeviceLocationText(),
                                                                   details.SerialNumberText(),
                                                                   details.UserDefinedNameText()));
    return result;
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
