// The USB data stream module: the one GenTL data stream of an opened USB3
// Vision camera. It owns the buffer queue that the camera's stream channel
// fills, the stream's error, new-buffer and feature-invalidate events, and
// the "StreamPort" registers of its built-in description.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/USB/Settings.h"

#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <string>

namespace KPX {
namespace U3VLib {
class StreamChannel;
} // namespace U3VLib
namespace TransportLayer {
namespace USB {

// Every operation runs with the module's mutex held by the caller (the GenTL
// export). Inside, the order is module, stream channel, buffer queue, buffer.
// Buffers are filled on the streaming endpoint's completion thread, which
// reaches the buffer queue and the error queue, never the module.
class DataStream : public KPX::Tools::TrackableObject<Base::BasicPort<Base::DataStream>>,
                   public Base::BasicModule<KPX::Tools::BasicLockable<Base::DataStream>>
{
public:
    using Base::DataStream::GetBufferInfo;
    using Base::DataStream::GetInfo;
    using Base::BasicPort<Base::DataStream>::GetPortInfo;
    using Base::Port::GetPortURLInfo;

    // Initialised and open. "No settings passed.", "No stream channel
    // passed." and "No parent device passed." (-1009).
    static boost::shared_ptr<DataStream> Create(const boost::shared_ptr<const Settings>& settings,
                                                const boost::shared_ptr<KPX::U3VLib::StreamChannel>& streamChannel,
                                                const std::string& deviceID,
                                                const boost::shared_ptr<Base::Device>& parent);
    // Closes an open stream first; a streaming channel stops at once.
    ~DataStream() override;

    // The stream's answers that need no open stream: STREAM_INFO_ID
    // ("<device>_DS_0x<index>") and STREAM_INFO_TLTYPE ("U3V"); any other
    // command "Unsupported info requested." (-1003).
    static boost::shared_ptr<const Base::Info> GetStaticInfo(const std::string& deviceID, std::uint64_t streamIndex,
                                                             std::int32_t command);
    // STREAM_INFO_ID of the one stream of a device, for the device module.
    static boost::shared_ptr<const Base::StringInfo> GetStringInfo(const std::string& deviceID);
    // Multiple of alignment (not 0) at or below value, or at or above it with
    // roundUp ("Rounding up with the given alignment would lead to an
    // overflow.", -1001).
    static std::uint64_t AlignSize(std::uint64_t value, std::uint64_t alignment, bool roundUp);

    bool IsOpen() const;

    // Every operation below on a closed stream: "Data stream not open." (-1006).
    void Close() override;
    boost::shared_ptr<Base::Buffer> AnnounceBuffer(void* memory, std::size_t size, void* userPointer) override;
    boost::shared_ptr<Base::Buffer> AllocAndAnnounceBuffer(std::size_t size, void* userPointer) override;
    boost::shared_ptr<Base::Buffer> GetBufferID(std::uint32_t index) override;
    void QueueBuffer(const boost::shared_ptr<Base::Buffer>& buffer) override;
    void RevokeBuffer(const boost::shared_ptr<Base::Buffer>& buffer, void** memory, void** userPointer) override;
    void StartAcquisition(ACQ_START_FLAGS flags, std::uint64_t count) override;
    // Flags 0 wait for the transfers in flight up to the stop timeout, flags
    // 1 cancel them at once; afterwards no transfer writes into any buffer.
    void StopAcquisition(ACQ_STOP_FLAGS flags) override;
    void FlushQueue(ACQ_QUEUE_TYPE operation) override;
    boost::shared_ptr<const Base::Info> GetInfo(STREAM_INFO_CMD command) override;
    boost::shared_ptr<const Base::Info> GetBufferInfo(const boost::shared_ptr<Base::Buffer>& buffer,
                                                      BUFFER_INFO_CMD command) override;
    std::size_t GetBufferInfo(const boost::shared_ptr<Base::Buffer>& buffer, BUFFER_INFO_CMD command,
                              INFO_DATATYPE* type) override;
    void GetBufferChunkData(const boost::shared_ptr<Base::Buffer>& buffer, SINGLE_CHUNK_DATA* chunks,
                            std::size_t* count) override;
    // "Parent already closed" (-1001) once the device is gone.
    boost::shared_ptr<Base::Device> GetParentDev() override;
    boost::shared_ptr<const Base::Info> GetPortInfo(PORT_INFO_CMD command) override;

private:
    typedef Base::GenericRegister<int> IntRegister;
    typedef Base::GenericRegister<unsigned int> UIntRegister;
    typedef Base::GenericRegister<std::uint64_t> UInt64Register;

    DataStream(const boost::shared_ptr<const Settings>& settings,
               const boost::shared_ptr<KPX::U3VLib::StreamChannel>& streamChannel, const std::string& deviceID,
               const boost::shared_ptr<Base::Device>& parent);
    void Initialize();
    void AddBufferQueue();
    void AddEvents();
    void AddDescription();
    void AddRegisters();
    void CloseInternal();
    void RefuseClosed() const;
    // The refusals of an announcement of size bytes while the channel streams.
    void RefuseAnnounce(std::size_t size);

    // Stops the channel, whose lockable mutex the caller holds; deadline now
    // plus timeout. "Streaming not running." (-1004) when it was not.
    static void StopStreaming(KPX::U3VLib::StreamChannel& channel, std::uint64_t timeoutMicroseconds);

    void OnBufferHandlingModeWrite(const int& value, IntRegister& reg);
    void OnMaxDriverBuffersCountWrite(const unsigned int& value, UIntRegister& reg);
    void OnIsStreamingRead(UIntRegister& reg);
    void OnPayloadSizeModeWrite(const unsigned int& mode, UIntRegister& reg);
    void OnPayloadSizeAlignmentRead(UInt64Register& reg);
    void OnManualPayloadSizeRead(UInt64Register& reg);
    void OnManualPayloadSizeWrite(const std::uint64_t& value, UInt64Register& reg);
    void OnStopTimeoutWrite(const unsigned int& value, UIntRegister& reg);
    // The smallest admissible manual size: the required payload size aligned up.
    std::uint64_t MinimumManualSize();

    const boost::shared_ptr<const Settings> m_settings;
    const std::string m_deviceID;
    const std::uint64_t m_streamIndex;
    const boost::weak_ptr<Base::Device> m_parent;
    // protects (with the module's mutex): all fields below.
    bool m_open;
    boost::shared_ptr<KPX::U3VLib::StreamChannel> m_streamChannel;
    boost::shared_ptr<Base::BasicBufferQueue> m_bufferQueue;
    boost::shared_ptr<Base::BasicEventQueue<Base::ErrorData>> m_errorQueue;
    // The registers the stream's operations read; the max driver buffers
    // count is null while the settings fix the driver buffers.
    boost::shared_ptr<UIntRegister> m_payloadSizeMode;
    boost::shared_ptr<UInt64Register> m_manualPayloadSize;
    boost::shared_ptr<UIntRegister> m_maxDriverBuffers;
    boost::shared_ptr<UIntRegister> m_stopTimeout;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
