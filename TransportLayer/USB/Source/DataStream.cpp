// The module itself: creation, its buffer queue and events, its description,
// closing and the parent link.
#include "DataStream.h"

#include "ModuleParts.h"
#include "PortDescription.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/GenericEventSlot.h"
#include "Stream/StreamChannel.h"

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

// Only stores the arguments; the stream stays closed until Initialize has finished. A refusal
// thrown here means the destructor does not run, so nothing has to be undone.
DataStream::DataStream(const boost::shared_ptr<const Settings>& settings,
                       const boost::shared_ptr<KPX::U3VLib::StreamChannel>& streamChannel,
                       const std::string& deviceID, const boost::shared_ptr<Base::Device>& parent)
    : m_settings(settings), m_deviceID(deviceID), m_streamIndex(0), m_parent(parent), m_open(false),
      m_streamChannel(streamChannel)
{
    if (!settings)
        throw Exception("No settings passed.", GC_ERR_INVALID_PARAMETER);
    if (!streamChannel)
        throw Exception("No stream channel passed.", GC_ERR_INVALID_PARAMETER);
    if (!parent)
        throw Exception("No parent device passed.", GC_ERR_INVALID_PARAMETER);
}

DataStream::~DataStream()
{
    // Not Close, which throws on a stream that is already closed; an exception leaving a
    // destructor would end the process.
    CloseInternal();
}

boost::shared_ptr<DataStream> DataStream::Create(const boost::shared_ptr<const Settings>& settings,
                                                 const boost::shared_ptr<KPX::U3VLib::StreamChannel>& streamChannel,
                                                 const std::string& deviceID,
                                                 const boost::shared_ptr<Base::Device>& parent)
{
    // The shared pointer owns the stream before Initialize runs, so a failure there destroys it
    // and CloseInternal clears whatever had been set up by then.
    const boost::shared_ptr<DataStream> stream(new DataStream(settings, streamChannel, deviceID, parent));
    stream->Initialize();
    return stream;
}

// The order matters: AddEvents hands the buffer queue to the new-buffer slot, so AddBufferQueue
// has to come first. The base port is initialised once the description and registers have been
// added, and the open flag is set last, so a failure at any step leaves the stream closed.
void DataStream::Initialize()
{
    AddBufferQueue();
    AddEvents();
    AddDescription();
    AddRegisters();
    Base::BasicPort<Base::DataStream>::Initialize();
    m_open = true;
}

void DataStream::AddBufferQueue()
{
    // The BUFFER_INFO ids the stream channel stores for a fill.
    const Base::BasicBufferQueue::InfoIds kChannelInfos = {
        BUFFER_INFO_TIMESTAMP, BUFFER_INFO_SIZE_FILLED,  BUFFER_INFO_WIDTH,         BUFFER_INFO_HEIGHT,
        BUFFER_INFO_XOFFSET,   BUFFER_INFO_YOFFSET,      BUFFER_INFO_XPADDING,      BUFFER_INFO_FRAMEID,
        BUFFER_INFO_IMAGEOFFSET, BUFFER_INFO_PAYLOADTYPE, BUFFER_INFO_PIXELFORMAT, BUFFER_INFO_PIXELFORMAT_NAMESPACE,
        BUFFER_INFO_DELIVERED_IMAGEHEIGHT, BUFFER_INFO_CHUNKLAYOUTID, BUFFER_INFO_CONTAINS_CHUNKDATA,
        KPX::U3VLib::StreamChannel::kInfoExpectedImageSize, KPX::U3VLib::StreamChannel::kInfoResultCode};
    // Held to the end of the method, so the allocator is fetched under the channel's lock. The
    // caller already holds the module's mutex, which keeps the order module, then channel.
    KPX::System::SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    // With a fixed count of driver buffers the queue is made without the channel's allocator; with
    // 0 the allocator is required and its absence fails the creation.
    if (m_settings->driverBuffersCount != 0) {
        m_bufferQueue.reset(new Base::BasicBufferQueue("U3V", kChannelInfos));
    } else {
        // The channel fills these buffers directly: their memory comes from
        // the streaming endpoint's device.
        const boost::shared_ptr<KPX::System::Allocator> allocator = m_streamChannel->GetAllocator();
        if (!allocator)
            throw Exception("Could not get allocator from endpoint handler.", GC_ERR_ERROR);
        m_bufferQueue.reset(new Base::BasicBufferQueue("U3V", kChannelInfos, allocator));
    }
}

void DataStream::AddEvents()
{
    if (IsModuleInitialized())
        throw Exception("Module is already initialized.", GC_ERR_ERROR);
    // Kept in a member because errors are put into it from outside the event slot; the
    // invalidation queue below is only handed to its slot.
    m_errorQueue.reset(new Base::BasicEventQueue<Base::ErrorData>());
    const boost::shared_ptr<Base::EventSource> invalidations(new Base::BasicEventQueue<Base::FeatureInvalidateData>());
    // Errors come only to a registered consumer; filled buffers wait in the
    // output pool until the consumer registers.
    typedef Base::GenericEventSlot::WhileUnregistered Unregistered;
    AddEventSlot(EVENT_ERROR, Base::GenericEventSlot::Create(EVENT_ERROR, m_errorQueue, Unregistered::Discard),
                 m_deviceID);
    AddEventSlot(EVENT_FEATURE_INVALIDATE,
                 Base::GenericEventSlot::Create(EVENT_FEATURE_INVALIDATE, invalidations, Unregistered::Discard),
                 m_deviceID);
    // The buffer queue is itself the event source, so a filled buffer needs no second queue to be
    // announced.
    AddEventSlot(EVENT_NEW_BUFFER,
                 Base::GenericEventSlot::Create(EVENT_NEW_BUFFER, m_bufferQueue, Unregistered::Keep), m_deviceID);
    // From here on a second AddEvents is refused by the check at its top.
    MarkModuleInitialized();
}

void DataStream::AddDescription()
{
    if (!m_settings->dataStreamXMLFile)
        throw Exception("No device XML file available.", GC_ERR_ERROR);
    AddXMLDescription(PortDescription(m_settings->dataStreamXMLFile, "Lorix_DataStream"));
}

bool DataStream::IsOpen() const
{
    return m_open;
}

void DataStream::RefuseClosed() const
{
    if (!m_open)
        throw Exception("Data stream not open.", GC_ERR_INVALID_HANDLE);
}

void DataStream::Close()
{
    RefuseClosed();
    CloseInternal();
}

// Reached from Close on an open stream and from the destructor in any state, even half initialised
// or already closed, so the channel may be null and is tested first.
void DataStream::CloseInternal()
{
    try {
        if (m_streamChannel) {
            KPX::System::SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
            // StopStreaming throws when nothing runs, hence the test. The timeout of 0 puts the
            // deadline at the present moment, so closing does not wait for transfers in flight.
            if (m_streamChannel->IsStreaming())
                StopStreaming(*m_streamChannel, 0);
        }
    } catch (...) {
        // Closing goes on whatever the channel reports.
    }
    // The port and the event slots go first, while the queues and registers they were built on are
    // still held by this stream.
    ClosePortAndEvents<Base::BasicPort<Base::DataStream>,
                       Base::BasicModule<KPX::Tools::BasicLockable<Base::DataStream>>>(*this);
    m_errorQueue.reset();
    // The channel guard's block has ended by now, so the channel's mutex is no longer held when
    // this reference is dropped.
    m_streamChannel.reset();
    m_bufferQueue.reset();
    m_payloadSizeMode.reset();
    m_manualPayloadSize.reset();
    m_maxDriverBuffers.reset();
    m_stopTimeout.reset();
    m_open = false;
}

boost::shared_ptr<Base::Device> DataStream::GetParentDev()
{
    RefuseClosed();
    // The link is weak because the device holds its stream strongly; a strong one would keep both
    // alive for ever. The lock gives an empty pointer once the device is destroyed.
    const boost::shared_ptr<Base::Device> parent = m_parent.lock();
    if (!parent)
        throw Exception("Parent already closed", GC_ERR_ERROR);
    return parent;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
