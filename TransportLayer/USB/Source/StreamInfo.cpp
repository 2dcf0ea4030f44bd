// What the stream answers about itself, its buffers and their chunks, and
// its port.
#include "DataStream.h"

#include "StreamChunks.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "Stream/StreamChannel.h"

#include <boost/format.hpp>

#include <algorithm>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using Base::Info;
using KPX::System::SharedMutexGuard;

// Points to the base type, so a caller that needs a certain kind of info must cast it down and
// test the result.
typedef boost::shared_ptr<const Info> Reply;

// Uses no member data, so it takes no lock and makes no open check. Device ID ABC with stream
// index 10 gives ABC_DS_0xA.
Reply DataStream::GetStaticInfo(const std::string& deviceID, std::uint64_t streamIndex, std::int32_t command)
{
    switch (command) {
    case STREAM_INFO_ID:
        return Reply(new Base::StringInfo((boost::format("%1%_%2%_0x%3$X") % deviceID % "DS" % streamIndex).str()));
    case STREAM_INFO_TLTYPE: return Reply(new Base::StringInfo("U3V"));
    default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

// Gives the ID for stream index 0. The cast yields null for another info type, which is refused
// rather than passed on.
boost::shared_ptr<const Base::StringInfo> DataStream::GetStringInfo(const std::string& deviceID)
{
    const Reply info = GetStaticInfo(deviceID, 0, STREAM_INFO_ID);
    if (!info)
        throw Exception("Could not retrieve info.", GC_ERR_ERROR);
    const boost::shared_ptr<const Base::StringInfo> text = boost::dynamic_pointer_cast<const Base::StringInfo>(info);
    if (!text)
        throw Exception("Unexpected info type retrieved.", GC_ERR_ERROR);
    return text;
}

// The outer switch picks the lock a live value needs and the inner one reads it under that lock.
// Fixed answers need no lock, and a command not listed ends in GetStaticInfo, which throws if it
// does not know it either.
Reply DataStream::GetInfo(STREAM_INFO_CMD command)
{
    RefuseClosed();
    switch (command) {
    case STREAM_INFO_NUM_DELIVERED:
    case STREAM_INFO_NUM_ANNOUNCED:
    case STREAM_INFO_NUM_QUEUED:
    case STREAM_INFO_NUM_AWAIT_DELIVERY:
    case STREAM_INFO_NUM_STARTED: {
        SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
        switch (command) {
        case STREAM_INFO_NUM_DELIVERED: return Reply(new Base::UInt64Info(m_bufferQueue->GetNumDelivered()));
        case STREAM_INFO_NUM_ANNOUNCED: return Reply(new Base::SizeTInfo(m_bufferQueue->GetNumInQueue()));
        case STREAM_INFO_NUM_QUEUED: return Reply(new Base::SizeTInfo(m_bufferQueue->GetNumQueued()));
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return Reply(new Base::SizeTInfo(m_bufferQueue->GetNumAwaitDelivery()));
        // Only STREAM_INFO_NUM_STARTED gets here, because the outer labels let no other command
        // in; a label added above needs its own case here.
        default: return Reply(new Base::UInt64Info(m_bufferQueue->GetNumStarted()));
        }
    }
    case STREAM_INFO_NUM_UNDERRUN:
    case STREAM_INFO_PAYLOAD_SIZE:
    case STREAM_INFO_IS_GRABBING:
    case STREAM_INFO_BUF_ALIGNMENT: {
        // These values belong to the channel, so its mutex is taken and not the queue's. The inner
        // default below stands for STREAM_INFO_BUF_ALIGNMENT.
        SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
        switch (command) {
        case STREAM_INFO_NUM_UNDERRUN: return Reply(new Base::UInt64Info(m_streamChannel->GetLostBlockCount()));
        case STREAM_INFO_PAYLOAD_SIZE:
            return Reply(new Base::SizeTInfo(static_cast<std::size_t>(m_streamChannel->GetRequiredPayloadSize())));
        case STREAM_INFO_IS_GRABBING: return Reply(new Base::Bool8Info(m_streamChannel->IsStreaming()));
        default:
            return Reply(new Base::SizeTInfo(static_cast<std::size_t>(m_streamChannel->GetPayloadSizeAlignment())));
        }
    }
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return Reply(new Base::Bool8Info(true));
    case STREAM_INFO_NUM_CHUNKS_MAX:
        throw Exception("Max number of chunks not available.", GC_ERR_NOT_AVAILABLE);
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
        // Must match the value AddRegisters gives StreamAnnounceBufferMinimumReg, which makes the
        // same choice.
        return Reply(new Base::SizeTInfo(m_settings->extendedInitialisation ? 0 : 1));
    default: return GetStaticInfo(m_deviceID, m_streamIndex, command);
    }
}

Reply DataStream::GetBufferInfo(const boost::shared_ptr<Base::Buffer>& buffer, BUFFER_INFO_CMD command)
{
    RefuseClosed();
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    return m_bufferQueue->GetBufferInfo(buffer, command);
}

std::size_t DataStream::GetBufferInfo(const boost::shared_ptr<Base::Buffer>& buffer, BUFFER_INFO_CMD command,
                                      INFO_DATATYPE* type)
{
    RefuseClosed();
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    return m_bufferQueue->GetBufferInfo(buffer, command, type);
}

// Callers can ask twice: with chunks null only *count is set; with an array, *count is its
// capacity on entry and the number of chunks on return. It is written last, so a refused call
// leaves it as passed.
void DataStream::GetBufferChunkData(const boost::shared_ptr<Base::Buffer>& buffer, SINGLE_CHUNK_DATA* chunks,
                                    std::size_t* count)
{
    RefuseClosed();
    if (count == nullptr)
        throw Exception("No number of chunks passed.", GC_ERR_INVALID_PARAMETER);
    // The lock order is queue, then buffer; the queue stays locked until the buffer's own lock is
    // held.
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    // The queue checks the buffer is its own before this lock is taken on it.
    const Reply info = m_bufferQueue->GetBufferInfo(buffer, BUFFER_INFO_CMD(1001));
    // Held to the end: the buffer cannot be requeued and refilled during the walk.
    SharedMutexGuard bufferGuard(buffer->GetMutex());
    if (!info)
        throw Exception("Could not retrieve info.", GC_ERR_ERROR);
    const boost::shared_ptr<const Base::BufferInfo> block = boost::dynamic_pointer_cast<const Base::BufferInfo>(info);
    if (!block)
        throw Exception("Unexpected info type retrieved.", GC_ERR_ERROR);
    // The block and the buffer's lock are in hand, so other threads may use the queue while the
    // chunks are walked.
    queueGuard.Release();

    std::uint8_t bytes[176] = {};
    // At most 176 bytes are copied; a shorter block keeps its smaller length, which ChunkAreaOf
    // then refuses.
    std::size_t length = std::min(block->GetSize(), sizeof bytes);
    block->GetData(bytes, &length);
    const ChunkArea area = ChunkAreaOf(bytes, length);
    const std::vector<SINGLE_CHUNK_DATA> found = WalkChunks(area.base, area.filled);
    if (chunks != nullptr) {
        // Checked before the copy, so nothing is written past the array and no partial list is
        // returned: 3 chunks with room for 2 copy none.
        if (*count < found.size())
            throw Exception("Insufficient chunk data entries passed.", GC_ERR_BUFFER_TOO_SMALL);
        std::copy(found.begin(), found.end(), chunks);
    }
    *count = found.size();
}

// The ID and type go through GetInfo to GetStaticInfo, so neither takes the queue's or the
// channel's lock while the port's own is held.
Reply DataStream::GetPortInfo(PORT_INFO_CMD command)
{
    // GCGetPortInfo holds no lock: the port takes its own.
    SharedMutexGuard guard(GetMutex());
    RefuseClosed();
    switch (command) {
    case PORT_INFO_ID: return GetInfo(STREAM_INFO_ID);
    case PORT_INFO_VENDOR: return Reply(new Base::StringInfo("Norvane"));
    case PORT_INFO_MODEL: return Reply(new Base::StringInfo("USBTL"));
    case PORT_INFO_TLTYPE: return GetInfo(STREAM_INFO_TLTYPE);
    case PORT_INFO_MODULE: return Reply(new Base::StringInfo(GetModuleName()));
    case PORT_INFO_VERSION: return Reply(new Base::StringInfo(m_settings->producerVersion.ToString('.', 0)));
    case PORT_INFO_PORTNAME: return Reply(new Base::StringInfo(GetPortName()));
    default: return Base::BasicPort<Base::DataStream>::GetPortInfo(command);
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
