// Buffers and acquisition: when buffers may be announced and revoked, and
// how the stream channel starts and stops.
#include "DataStream.h"

#include "KPX/System/SharedMutexGuard.h"
#include "Stream/StreamChannel.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using KPX::System::SharedMutexGuard;

namespace {

// Used by StopAcquisition when the stop timeout register is absent or has no value yet.
constexpr unsigned int kDefaultStopTimeoutMs = 200;

} // namespace

// Outside acquisition any size passes. While streaming, announcing needs extendedInitialisation
// and a buffer that holds at least one whole payload: with a payload size of 4096, a buffer of
// 4095 bytes is refused. The channel's lock covers both the streaming test and the size query.
void DataStream::RefuseAnnounce(std::size_t size)
{
    RefuseClosed();
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    if (!m_streamChannel->IsStreaming())
        return;
    if (!m_settings->extendedInitialisation)
        throw Exception("Cannot announce buffers during acquisition.", GC_ERR_BUSY);
    if (size < m_streamChannel->GetPayloadSize())
        throw Exception("Cannot announce buffers that are smaller than the stream payload size during acquisition.",
                        GC_ERR_NOT_AVAILABLE);
}

boost::shared_ptr<Base::Buffer> DataStream::AnnounceBuffer(void* memory, std::size_t size, void* userPointer)
{
    // Runs before the queue's lock is taken, and has released the channel's lock again by then.
    RefuseAnnounce(size);
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    return m_bufferQueue->AnnounceBuffer(memory, size, userPointer);
}

boost::shared_ptr<Base::Buffer> DataStream::AllocAndAnnounceBuffer(std::size_t size, void* userPointer)
{
    RefuseAnnounce(size);
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    return m_bufferQueue->AllocAndAnnounceBuffer(size, userPointer);
}

boost::shared_ptr<Base::Buffer> DataStream::GetBufferID(std::uint32_t index)
{
    RefuseClosed();
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    return m_bufferQueue->GetBufferID(index);
}

// There is no streaming test and no channel lock here, so buffers can be queued before as well as
// during acquisition.
void DataStream::QueueBuffer(const boost::shared_ptr<Base::Buffer>& buffer)
{
    RefuseClosed();
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    m_bufferQueue->QueueBuffer(buffer);
}

void DataStream::RevokeBuffer(const boost::shared_ptr<Base::Buffer>& buffer, void** memory, void** userPointer)
{
    RefuseClosed();
    // With extendedInitialisation buffers may be revoked while streaming, so the channel is not
    // asked at all. Otherwise the inner block gives the channel's lock back before the queue's
    // lock is taken.
    if (!m_settings->extendedInitialisation) {
        SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
        if (m_streamChannel->IsStreaming())
            throw Exception("Cannot revoke buffers during acquisition.", GC_ERR_BUSY);
    }
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    m_bufferQueue->RevokeBuffer(buffer, memory, userPointer);
}

void DataStream::FlushQueue(ACQ_QUEUE_TYPE operation)
{
    RefuseClosed();
    SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
    m_bufferQueue->FlushQueue(operation);
}

// Checks the whole configuration under the channel's lock before StartStreaming, so a refused
// start leaves the channel untouched. Modes 0 and 1 pass a manual size of 0, mode 2 takes the size
// from the manual register, and higher modes are refused.
void DataStream::StartAcquisition(ACQ_START_FLAGS flags, std::uint64_t count)
{
    RefuseClosed();
    if (flags != ACQ_START_FLAGS_DEFAULT)
        throw Exception("Unsupported start flags passed.", GC_ERR_INVALID_PARAMETER);
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());

    const unsigned int mode = m_payloadSizeMode->GetValue();
    std::uint64_t manualSize = 0;
    if (mode == 2) {
        const std::uint64_t alignment = m_streamChannel->GetPayloadSizeAlignment();
        const std::uint64_t required = m_streamChannel->GetRequiredPayloadSize();
        // The queue's lock is taken while the channel's is held. Code that needs both must keep
        // this order, since the reverse could deadlock.
        SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
        // With extendedInitialisation buffers may still be announced after the start, so an empty
        // queue is accepted.
        if (!m_settings->extendedInitialisation && m_bufferQueue->GetNumInQueue() == 0)
            throw Exception("Not enough buffers for acquisition.", GC_ERR_NOT_AVAILABLE);
        if (!m_manualPayloadSize)
            throw Exception("Could not get manual stream payload size register.", GC_ERR_ERROR);
        if (!m_manualPayloadSize->IsInitialized())
            throw Exception("No manual stream payload size set.", GC_ERR_ERROR);
        manualSize = m_manualPayloadSize->GetValue();
        // The size must cover the required payload and be a multiple of the alignment. With 1000
        // required and an alignment of 1024, 1024 passes, while 2000 fails with a remainder of
        // 976.
        if (manualSize < required || manualSize % alignment != 0)
            throw Exception("Invalid manual stream payload size passed.", GC_ERR_INVALID_PARAMETER);
    } else if (mode > 2) {
        throw Exception("Invalid stream payload size mode set.", GC_ERR_ERROR);
    }

    // A non-zero count from the settings overrides the register, and the flag tells the channel
    // which of the two sources applied.
    std::uint32_t driverBuffers = m_settings->driverBuffersCount;
    const bool useDriverBuffers = driverBuffers != 0;
    if (!useDriverBuffers)
        driverBuffers = m_maxDriverBuffers->GetValue();
    m_streamChannel->StartStreaming(driverBuffers, count, m_bufferQueue, m_errorQueue, static_cast<std::int32_t>(mode),
                                    manualSize, useDriverBuffers);
}

void DataStream::StopAcquisition(ACQ_STOP_FLAGS flags)
{
    RefuseClosed();
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    switch (flags) {
    // A timeout of 0 puts the deadline at the present moment.
    case ACQ_STOP_FLAGS_KILL: StopStreaming(*m_streamChannel, 0); break;
    case ACQ_STOP_FLAGS_DEFAULT: {
        const unsigned int timeoutMs =
            m_stopTimeout && m_stopTimeout->IsInitialized() ? m_stopTimeout->GetValue() : kDefaultStopTimeoutMs;
        // Milliseconds become microseconds, so the default of 200 gives 200000. Widening first
        // matters: a 32-bit product would wrap from 4294968 ms on.
        StopStreaming(*m_streamChannel, std::uint64_t(timeoutMs) * 1000);
        break;
    }
    default: throw Exception("Invalid stop flags passed.", GC_ERR_INVALID_PARAMETER);
    }
}

void DataStream::StopStreaming(KPX::U3VLib::StreamChannel& channel, std::uint64_t timeoutMicroseconds)
{
    // The timeout becomes an absolute UTC time, fixed before the channel is called, so time spent
    // inside the call counts against it.
    const boost::posix_time::ptime deadline =
        boost::posix_time::microsec_clock::universal_time() +
        boost::posix_time::microseconds(static_cast<std::int64_t>(timeoutMicroseconds));
    // A false result is reported as an acquisition that was not running.
    if (!channel.StopStreaming(deadline))
        throw Exception("Streaming not running.", GC_ERR_RESOURCE_IN_USE);
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
