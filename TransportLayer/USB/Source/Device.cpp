/*
 * Opens one camera through the driver and gives the consumer its remote device port, its events
 * and at most one data stream. Create builds the object and runs Initialize, which opens the
 * driver's device, takes the control channel from it and sets the open flag only after every part
 * exists. The operations then check that flag before touching the driver's device, which is gone
 * after closing. Close and the destructor share CloseSteps, which takes the parts down from the
 * data stream to the driver's device. The parent interface is held weakly, the data stream
 * strongly.
 */
#include "Device.h"

#include "DataStream.h"
#include "ModuleParts.h"
#include "RemoteDevice.h"

#include "Driver/Interfaces.h"
#include "GenCP/EventChannel.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/DeviceEventData.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/GenericEventSlot.h"
#include "KPX/TransportLayer/Base/Interface.h"
#include "U3V/ControlChannel.h"
#include "U3V/EventChannel.h"

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

Device::Device(const boost::shared_ptr<const Settings>& settings, const boost::shared_ptr<Base::Interface>& parent)
    : m_settings(settings), m_parent(parent), m_open(false), m_inquiry(0)
{
    if (!settings)
        throw Exception("No settings passed.", GC_ERR_INVALID_PARAMETER);
    if (!parent)
        throw Exception("No parent interface passed.", GC_ERR_INVALID_PARAMETER);
}

// CloseSteps rather than Close, since the consumer may have closed the device already and Close
// would then throw.
Device::~Device()
{
    CloseSteps();
}

boost::shared_ptr<Device> Device::Create(const boost::shared_ptr<const Settings>& settings,
                                         const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                                         const std::string& deviceID, DEVICE_ACCESS_FLAGS flags,
                                         const boost::shared_ptr<Base::Interface>& parent)
{
    // Shared ownership has to exist before the device is used: OpenDataStream calls
    // shared_from_this. It also means that a failing Initialize destroys the device and so runs
    // CloseSteps on what was built.
    const boost::shared_ptr<Device> device(new Device(settings, parent));
    device->Initialize(driverHandler, deviceID, flags);
    return device;
}

void Device::Initialize(const boost::shared_ptr<KPX::U3VLib::DriverHandler>& driverHandler,
                        const std::string& deviceID, DEVICE_ACCESS_FLAGS flags)
{
    if (!driverHandler)
        throw Exception("No driver handler passed.", GC_ERR_INVALID_PARAMETER);
    // Both refusals carry the same error code and differ in text only: 1000 gives "Unsupported
    // open flag.", while an unknown value below it, such as 999, reaches the default case and
    // gives "Invalid open flag.".
    if (flags >= 1000)
        throw Exception("Unsupported open flag.", GC_ERR_INVALID_PARAMETER);
    bool readOnly = false;
    switch (flags) {
    case DEVICE_ACCESS_READONLY: readOnly = true; break;
    case DEVICE_ACCESS_EXCLUSIVE: break;
    case DEVICE_ACCESS_CONTROL:
        // Not implemented rather than a bad parameter: consumers then fall
        // back to exclusive access.
        if (!m_settings->emulateAccessModes)
            throw Exception("Invalid open flag.", GC_ERR_NOT_IMPLEMENTED);
        // With emulation, control access leaves readOnly false, so the driver's device is opened
        // exactly as for exclusive access.
        break;
    default: throw Exception("Invalid open flag.", GC_ERR_INVALID_PARAMETER);
    }

    // Stays locked until Initialize returns, so the events, the port and the remote device are
    // also built under the handler's lock.
    KPX::System::SharedMutexGuard handlerGuard(driverHandler->GetMutex());
    m_driverDevice = driverHandler->OpenDevice(deviceID, readOnly);
    if (!m_driverDevice)
        throw Exception("Invalid device retrieved.", GC_ERR_ERROR);
    if (m_driverDevice->HasDriverPath()) {
        m_driverPath = m_driverDevice->GetDriverPath();
        // Each bit tells that the matching text was available: 1 for the driver path, 2 for the
        // location, so a device with both ends at 3 and one with neither stays at 0.
        m_inquiry |= 1;
    }
    if (m_driverDevice->HasDeviceLocation()) {
        m_deviceLocation = m_driverDevice->GetDeviceLocation();
        m_inquiry |= 2;
    }
    const boost::shared_ptr<KPX::U3VLib::ControlChannel> control = m_driverDevice->GetControlChannel();
    if (!control)
        throw Exception("Could not get control channel.", GC_ERR_ERROR);
    // Has to be set before the next steps: AddEvents passes it to every slot, and the remote
    // device is created with it.
    m_deviceID = deviceID;
    AddEvents();
    BuildPort();
    m_remoteDevice = RemoteDevice::Create(m_settings, control, m_deviceID);
    if (!m_remoteDevice)
        throw Exception("Could not allocate remote device.", GC_ERR_ERROR);
    // Last on purpose: if an earlier step throws, the device was never open.
    m_open = true;
}

void Device::AddEvents()
{
    if (IsModuleInitialized())
        throw Exception("Module is already initialized.", GC_ERR_ERROR);
    boost::shared_ptr<Base::EventSource> remote;
    if (m_driverDevice->HasEventChannel()) {
        const boost::shared_ptr<KPX::U3VLib::EventChannel> channel = m_driverDevice->GetEventChannel();
        if (!channel)
            throw Exception("Could not get event channel.", GC_ERR_ERROR);
        // The channel's own queue becomes the event source, so camera events reach the slot
        // without being copied into a queue of this module.
        remote = channel->GetEventQueue();
        if (!remote)
            throw Exception("Could not get event source.", GC_ERR_ERROR);
    } else {
        // Nothing fills it: a read-only open gets no event channel.
        remote.reset(new Base::BasicEventQueue<Base::DeviceEventData<256>>());
    }
    // Pairs each event type with its source so that one loop registers them all; a further event
    // needs only another row.
    const struct
    {
        EVENT_TYPE type;
        boost::shared_ptr<Base::EventSource> source;
    } kSources[] = {
        {EVENT_REMOTE_DEVICE, remote},
        {EVENT_ERROR, boost::shared_ptr<Base::EventSource>(new Base::BasicEventQueue<Base::ErrorData>())},
        {EVENT_FEATURE_INVALIDATE,
         boost::shared_ptr<Base::EventSource>(new Base::BasicEventQueue<Base::FeatureInvalidateData>())},
        {EVENT_FEATURE_CHANGE,
         boost::shared_ptr<Base::EventSource>(new Base::BasicEventQueue<Base::FeatureChangeData>())},
    };
    // A consumer registering late gets only what comes from then on: no
    // camera events from before.
    const auto discard = Base::GenericEventSlot::WhileUnregistered::Discard;
    for (const auto& entry : kSources)
        AddEventSlot(entry.type, Base::GenericEventSlot::Create(entry.type, entry.source, discard), m_deviceID);
    MarkModuleInitialized();
}

bool Device::IsOpen() const
{
    return m_open;
}

void Device::RefuseClosed() const
{
    if (!m_open)
        throw Exception("Device not open.", GC_ERR_INVALID_HANDLE);
}

void Device::Close()
{
    RefuseClosed();
    CloseSteps();
}

// Children go before what they use: the stream and the remote device work on channels taken from
// the driver's device, so that is released last. Each part is tested first, because the destructor
// also comes here after a Close or a failed Initialize.
void Device::CloseSteps()
{
    if (m_dataStream) {
        try {
            // The stream's operations expect their caller to hold its mutex, and this also keeps
            // the open test and the Close together.
            KPX::System::SharedMutexGuard guard(m_dataStream->GetMutex());
            // The consumer may have closed the stream itself, and a second Close would throw.
            if (m_dataStream->IsOpen())
                m_dataStream->Close();
        } catch (...) {
            // Closing goes on whatever the stream reports.
        }
        // Outside the try block, so the reference is dropped even when closing failed, and after
        // the guard has let go of the stream's mutex.
        m_dataStream.reset();
    }
    if (m_remoteDevice) {
        try {
            m_remoteDevice->Shutdown();
        } catch (...) {
            // As above.
        }
        m_remoteDevice.reset();
    }
    ClosePortAndEvents<Base::BasicPort<Base::Device>, Base::BasicModule<KPX::Tools::BasicLockable<Base::Device>>>(
        *this);
    m_driverDevice.reset();
    m_open = false;
}

boost::shared_ptr<Base::RemoteDevice> Device::GetPort()
{
    RefuseClosed();
    return m_remoteDevice;
}

std::uint32_t Device::GetNumDataStreams()
{
    RefuseClosed();
    // A camera has one stream or none, which is why 0 is the only index GetDataStreamID accepts.
    return m_driverDevice->HasStreamChannel() ? 1 : 0;
}

// Takes the ID from the same function that DataStream offers for it, so the ID listed here and the
// one compared in OpenDataStream cannot drift apart.
std::string Device::StreamID() const
{
    const std::string id = DataStream::GetStringInfo(m_deviceID)->GetValue();
    if (id.empty())
        throw Exception("Could not retrieve ID.", GC_ERR_ERROR);
    return id;
}

std::string Device::GetDataStreamID(std::uint32_t index)
{
    RefuseClosed();
    // Tested before the index: without a stream channel even index 0 gives "not available", while
    // with one index 1 gives "invalid index".
    if (!m_driverDevice->HasStreamChannel())
        throw Exception("Device has no support for streaming.", GC_ERR_NOT_AVAILABLE);
    if (index != 0)
        throw Exception("Invalid index passed.", GC_ERR_INVALID_INDEX);
    return StreamID();
}

boost::shared_ptr<Base::DataStream> Device::OpenDataStream(const std::string& streamID)
{
    RefuseClosed();
    if (!m_driverDevice->HasStreamChannel())
        throw Exception("Device has no support for streaming.", GC_ERR_NOT_AVAILABLE);
    const boost::shared_ptr<KPX::U3VLib::StreamChannel> channel = m_driverDevice->GetStreamChannel();
    if (!channel)
        throw Exception("Could not get stream channel.", GC_ERR_ERROR);
    if (streamID != StreamID())
        throw Exception("Invalid data stream ID passed.", GC_ERR_INVALID_ID);
    // The pointer stays set after the consumer closes the stream, so being set does not mean being
    // in use; a closed stream is simply replaced below. The guard ends with this block, before the
    // new stream is created.
    if (m_dataStream) {
        KPX::System::SharedMutexGuard guard(m_dataStream->GetMutex());
        if (m_dataStream->IsOpen())
            throw Exception("Data stream already open.", GC_ERR_RESOURCE_IN_USE);
    }
    const boost::shared_ptr<DataStream> stream = DataStream::Create(m_settings, channel, m_deviceID, shared_from_this());
    if (!stream)
        throw Exception("Could not allocate data stream.", GC_ERR_ERROR);
    // Assigned only after Create has succeeded, so a failure leaves the earlier state. The device
    // keeps this reference to be able to close the stream in CloseSteps.
    m_dataStream = stream;
    return stream;
}

boost::shared_ptr<Base::Interface> Device::GetParentIF()
{
    RefuseClosed();
    // Locking gives the caller a strong reference, so the interface cannot vanish while it is
    // used; an empty result means it is already destroyed.
    const boost::shared_ptr<Base::Interface> parent = m_parent.lock();
    if (!parent)
        throw Exception("Parent already closed", GC_ERR_ERROR);
    return parent;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
