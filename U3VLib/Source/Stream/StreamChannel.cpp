/*
 * Runs the life of an acquisition: sizes the transfers, allocates the blocks, programs the
 * device's stream registers and winds everything down again. StartStreaming builds m_transferPlan,
 * enters Running and submits the first transfers before it enables the device. Completion
 * callbacks and queued buffers then drive the work until the last block, an error or StopStreaming
 * ends it. SetState carries the side effects of a change, such as disabling the device stream and
 * clearing the lists. Locks are taken in the order buffer queue, state, control channel, and
 * nobody may hold the queue lock while waiting for busy blocks.
 */
#include "Stream/StreamChannel.h"

#include "GenCP/AckException.h"
#include "KPX/System/Allocator.h"
#include "KPX/System/Buffer.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "U3V/ControlChannel.h"
#include "U3V/EndpointHandler.h"
#include "U3V/TechnologyRegisters.h"
#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <limits>
#include <new>
#include <numeric>

namespace KPX {
namespace U3VLib {

using KPX::System::SharedMutexGuard;
using KPX::TransportLayer::Base::Exception;

namespace {

// The status of a stream endpoint that is halted.
constexpr uint16_t kStatusStreamEndpointHalted = 0xA002;

// States in which the device must not send. SetState acts only when crossing into this group, so
// going from Aborted to Finished does not disable the stream a second time.
bool StopsDeviceStream(int32_t state)
{
    return state == StreamChannel::Idle || state == StreamChannel::Cancelling || state == StreamChannel::Aborted ||
           state == StreamChannel::Finished;
}

// States that begin with empty lists and counters. Running is among them, so StartStreaming must
// fill the members after entering it.
bool ResetsAcquisition(int32_t state)
{
    return state == StreamChannel::Idle || state == StreamChannel::Running || state == StreamChannel::Finished;
}

} // namespace

// Refuses empty transfers, which is why StartStreaming adds the two final transfers only when
// their size is not 0.
StreamChannel::TransferDescriptor::TransferDescriptor(int32_t type_, uint64_t offset_, uint64_t size_)
    : type(type_), offset(offset_), size(size_)
{
    if (size == 0)
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
}

StreamChannel::StreamChannel()
    : m_streamInterfaceIndex(0), m_lostBlockCount(0), m_remainingBlocks(0), m_payloadSize(0), m_state(Idle),
      m_nextBlockId(0), m_freeTransferSlots(0), m_outstandingTransfers(0), m_driverBuffers(false)
{
    m_stateMutex.reset(new (std::nothrow) KPX::System::Mutex());
    if (!m_stateMutex)
        throw Exception("Could not allocate mutex.", GC_ERR_ERROR);
}

boost::shared_ptr<StreamChannel> StreamChannel::Create(const boost::shared_ptr<ControlChannel>& controlChannel,
                                                       const boost::shared_ptr<EndpointHandler>& endpointHandler)
{
    boost::shared_ptr<StreamChannel> channel(new (std::nothrow) StreamChannel());
    if (!channel)
        throw Exception("Could not allocate stream channel.", GC_ERR_ERROR);
    if (!controlChannel)
        throw Exception("No control channel passed.", GC_ERR_INVALID_PARAMETER);
    if (!endpointHandler)
        throw Exception("No endpoint handler passed.", GC_ERR_INVALID_PARAMETER);
    if (endpointHandler->GetDirection() != kDirectionIn)
        throw Exception("Endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);
    if (endpointHandler->GetTransferCount() < 1)
        throw Exception("Invalid transfer count found.", GC_ERR_ERROR);
    channel->m_controlChannel = controlChannel;
    channel->m_endpointHandler = endpointHandler;
    // Halting and then clearing puts the endpoint through a full reset before its first use.
    endpointHandler->SetHalt();
    endpointHandler->ClearHalt();
    return channel;
}

StreamChannel::~StreamChannel()
{
    try {
        // A deadline of now gives busy blocks no time to complete: the wait runs out at once,
        // their transfers are cancelled, and the destructor still waits for them to return.
        StopStreaming(boost::posix_time::microsec_clock::universal_time());
    } catch (...) {
        // A destructor cannot report; the transfers were waited for where possible.
    }
}

// Rounds to a multiple of alignment. 1000 with alignment 512 gives 1024 upwards and 512 downwards.
// A value of 0 stays 0 with keepZero and becomes one full alignment without it; an alignment of 0
// counts as 1.
uint64_t StreamChannel::AlignSize(uint64_t value, uint64_t alignment, bool roundUp, bool keepZero)
{
    if (alignment == 0)
        alignment = 1;
    if (value == 0 && !keepZero)
        return alignment;
    const uint64_t rest = value % alignment;
    if (rest == 0)
        return value;
    const uint64_t down = value - rest;
    if (!roundUp)
        return down;
    if (down > std::numeric_limits<uint64_t>::max() - alignment)
        throw Exception("Rounding up with the given alignment would lead to an overflow.", GC_ERR_ERROR);
    return down + alignment;
}

// Checks the arguments, splits the payload into transfers, allocates the blocks, writes the
// registers and only then changes the channel's state. A failure before that change leaves the
// channel's members as they were.
void StreamChannel::StartStreaming(uint32_t driverBuffersCount, uint64_t numberToAcquire,
                                   const boost::shared_ptr<BufferQueue>& bufferQueue,
                                   const boost::shared_ptr<ErrorQueue>& errorQueue, int32_t payloadSizeMode,
                                   uint64_t manualPayloadSize, bool driverBuffers)
{
    if (driverBuffersCount < 1 || driverBuffersCount > 4096)
        throw Exception("Invalid driver buffers count passed.", GC_ERR_INVALID_PARAMETER);
    if (numberToAcquire == 0)
        throw Exception("No images to acquire.", GC_ERR_INVALID_PARAMETER);
    if (!bufferQueue)
        throw Exception("No buffer queue passed.", GC_ERR_INVALID_PARAMETER);
    if (!errorQueue)
        throw Exception("No error queue passed.", GC_ERR_INVALID_PARAMETER);

    SharedMutexGuard queueGuard(bufferQueue->GetMutex());
    SharedMutexGuard stateGuard(m_stateMutex);
    if (m_state != Idle && m_state != Finished)
        throw Exception("Streaming already running.", GC_ERR_RESOURCE_IN_USE);
    SharedMutexGuard controlGuard(m_controlChannel->GetMutex());

    // Both helpers lock the control channel again under controlGuard, so its mutex has to allow
    // nested locking by one thread.
    const uint64_t required = GetRequiredPayloadSize();
    const uint64_t alignment = GetPayloadSizeAlignment();
    const uint64_t smallest = bufferQueue->GetMinimumBufferSize();

    uint64_t payload = 0;
    // Mode 1 takes the size the device requires, mode 2 the caller's size, which must cover that
    // and be aligned. Any other mode uses the size of the smallest buffer.
    if (payloadSizeMode == 1 || payloadSizeMode == 2) {
        if (payloadSizeMode == 1) {
            payload = required;
        } else {
            if (manualPayloadSize < required)
                throw Exception("Manual payload size too small for current payload size.", GC_ERR_BUFFER_TOO_SMALL);
            if (manualPayloadSize % alignment != 0)
                throw Exception("Manual payload size not aligned.", GC_ERR_INVALID_PARAMETER);
            payload = manualPayloadSize;
        }
        if (payload == 0)
            throw Exception("Invalid stream payload size determined.", GC_ERR_ERROR);
        if (smallest < payload)
            throw Exception("One or more buffers are too small for current stream payload size.",
                            GC_ERR_BUFFER_TOO_SMALL);
    } else {
        if (required > smallest)
            throw Exception("One or more buffers are too small for current stream payload size.",
                            GC_ERR_BUFFER_TOO_SMALL);
        payload = smallest;
        if (payload == 0)
            throw Exception("Invalid stream payload size determined.", GC_ERR_ERROR);
    }

    const int32_t packetSize = m_endpointHandler->GetMaxPacketSize();
    if (packetSize <= 0)
        throw Exception("Invalid maximum packet size retrieved.", GC_ERR_ERROR);
    const int32_t maxTransferSize = m_endpointHandler->GetMaxTransferSize();
    if (maxTransferSize <= 0)
        throw Exception("Invalid maximum transfer size retrieved.", GC_ERR_ERROR);
    const uint64_t P = uint64_t(packetSize);
    const uint64_t T = uint64_t(maxTransferSize);
    // The least common multiple of alignment and packet size. Alignment 8 with packets of 1024
    // gives 1024; alignment 4096 gives 4096. Dividing before multiplying keeps the intermediate
    // value small.
    const uint64_t L = (P / std::gcd(alignment, P)) * alignment;
    if (alignment > T)
        throw Exception("Cannot align maximum packet size to endpoint packet size.", GC_ERR_ERROR);
    // The largest multiple of L that one transfer can carry, or 0 if L is larger than T. In that
    // case the whole payload has to fit into the final transfers.
    uint64_t S = AlignSize(T, L, false, true);

    const ControlChannel::StreamInterfaceInfo info = m_controlChannel->GetStreamInterfaceInfo(m_streamInterfaceIndex);
    // Two sizes are kept: the aligned one for the device's register and one rounded up to whole
    // packets for the host's request, since a bulk packet larger than the room left would
    // overflow. A required size of 52 with alignment 8 and packets of 1024 gives 56 and 1024.
    const uint64_t alignedLeader = AlignSize(info.requiredLeaderSize, alignment, true, false);
    const uint64_t leaderLength = AlignSize(alignedLeader, P, true, true);
    const uint64_t alignedTrailer = AlignSize(info.requiredTrailerSize, alignment, true, false);
    const uint64_t trailerLength = AlignSize(alignedTrailer, P, true, true);

    uint64_t N = 0;
    uint64_t remainder = payload;
    if (S == 0 || payload < S) {
        S = 0;
    } else {
        N = payload / S;
        remainder = payload % S;
    }
    uint64_t F1 = 0;
    uint64_t F2 = 0;
    uint64_t sirmF1 = 0;
    uint64_t sirmF2 = 0;
    if (!driverBuffers) {
        // The remainder is split so that F1 ends on a packet boundary inside the application's
        // buffer and the rest goes to the separate buffer. With payload 10000, alignment 8,
        // packets of 1024 and T 4096, S is 4096, N is 2 and the remainder 1808; F1 is 1024, the
        // rest 784 and F2 1024.
        F1 = AlignSize(remainder, L, false, true);
        const uint64_t rest = remainder - F1;
        const uint64_t alignedF2 = AlignSize(rest, alignment, true, true);
        F2 = AlignSize(alignedF2, P, true, true);
        // F1 passes T when the least common multiple of alignment and packet
        // size does (a packet size that is no power of two).
        if (F1 > T || F2 > T)
            throw Exception("Impossible to split the required payload size into stream transfers.", GC_ERR_ERROR);
        sirmF1 = F1;
        sirmF2 = alignedF2;
    } else {
        // The block's own memory has room for the rounding, so one final transfer is enough. The
        // remainder 1808 from the same figures gives an F1 of 2048, while the register gets 1808.
        const uint64_t alignedF1 = AlignSize(remainder, alignment, true, true);
        F1 = AlignSize(alignedF1, P, true, true);
        if (F1 > T)
            throw Exception("Impossible to split the required payload size into stream transfers.", GC_ERR_ERROR);
        sirmF1 = alignedF1;
    }

    // The order of the entries is the order of submission, and OnTransferComplete insists on the
    // same order for completions.
    std::vector<TransferDescriptor> plan;
    plan.emplace_back(TransferDescriptor::Leader, 0, leaderLength);
    for (uint64_t i = 0; i < N; ++i)
        plan.emplace_back(TransferDescriptor::Payload, i * S, S);
    if (F1 != 0)
        plan.emplace_back(TransferDescriptor::FinalTransfer1, N * S, F1);
    if (F2 != 0)
        plan.emplace_back(TransferDescriptor::FinalTransfer2, N * S + F1, F2);
    plan.emplace_back(TransferDescriptor::Trailer, 0, trailerLength);
    // Includes the rounding of the final transfers: 2 * 4096 + 2048 makes 10240 bytes for a
    // payload of 10000 with driver buffers.
    const uint64_t payloadTotal = N * S + F1 + F2;

    const boost::shared_ptr<KPX::System::Allocator> allocator = m_endpointHandler->GetAllocator();
    std::list<boost::shared_ptr<DataBlock>> blocks;
    for (uint32_t i = 0; i < driverBuffersCount; ++i) {
        const boost::shared_ptr<DataBlock> block(new DataBlock(leaderLength, trailerLength, allocator));
        if (driverBuffers)
            block->AllocatePayload(payloadTotal, allocator);
        else
            block->AllocateFinalTransfer2(F2, allocator);
        blocks.push_back(block);
    }

    const uint64_t sirm = m_controlChannel->GetSIRMAddress(m_streamInterfaceIndex);
    // A stream still enabled on the device is interrupted by halting the endpoint before its
    // registers are rewritten; otherwise an existing halt just needs clearing.
    if ((m_controlChannel->ReadUInt32(sirm + SIRM::kControl) & kInterfaceEnable) != 0) {
        m_endpointHandler->SetHalt();
        m_endpointHandler->ClearHalt();
    } else if (m_endpointHandler->IsHalted()) {
        m_endpointHandler->ClearHalt();
    }
    // The registers get the sizes without packet rounding, so the device sends no more than the
    // aligned amounts. The host's larger requests end early with a short packet.
    m_controlChannel->WriteUInt32(sirm + SIRM::kMaxLeaderSize, uint32_t(alignedLeader));
    m_controlChannel->WriteUInt32(sirm + SIRM::kPayloadTransferSize, uint32_t(S));
    m_controlChannel->WriteUInt32(sirm + SIRM::kPayloadTransferCount, uint32_t(N));
    m_controlChannel->WriteUInt32(sirm + SIRM::kPayloadFinalTransfer1Size, uint32_t(sirmF1));
    m_controlChannel->WriteUInt32(sirm + SIRM::kPayloadFinalTransfer2Size, uint32_t(sirmF2));
    m_controlChannel->WriteUInt32(sirm + SIRM::kMaxTrailerSize, uint32_t(alignedTrailer));

    try {
        // Comes first because entering Running clears the very members that are filled below.
        SetState(Running);
        m_driverBuffers = driverBuffers;
        m_freeBlocks.swap(blocks);
        m_freeTransferSlots = uint64_t(m_endpointHandler->GetTransferCount());
        m_remainingBlocks = numberToAcquire;
        m_payloadSize = payload;
        m_transferPlan.swap(plan);
        m_bufferQueue = bufferQueue;
        m_errorQueue = errorQueue;
        KPX::Tools::Signal<void()>::slot_type slot(boost::bind(&StreamChannel::OnBufferQueued, this));
        // Tracking ties the slot to the channel's lifetime: a signal raised after the channel is
        // gone no longer calls it, and one in progress keeps it alive.
        slot.track(shared_from_this());
        m_queueConnection = bufferQueue->GetQueueSignal().Connect(slot);
        // Transfers are waiting on the endpoint before the device is enabled, so the first leader
        // finds a request to go into.
        QueueDataBlocks();
        m_controlChannel->SetStreamEnable(m_streamInterfaceIndex, true);
    } catch (...) {
        try {
            // Disables the device stream and cancels submitted transfers. Their blocks leave
            // m_busyBlocks through the callbacks, which the loop below waits for.
            SetState(Cancelling);
        } catch (...) {
            // The original failure is the one to report.
        }
        m_queueConnection.disconnect();
        controlGuard.Release();
        // The callbacks take the queue lock first; holding it here would keep them from ever
        // emptying m_busyBlocks.
        queueGuard.Release();
        while (!m_busyBlocks.empty())
            m_blocksReturnedCondition.Wait(*m_stateMutex);
        SetState(Idle);
        throw;
    }
}

// Changes the state and does the work that belongs to the change. Callers hold the state lock, and
// may enter Idle or Finished only with no busy block left, because the lists are cleared without
// waiting.
void StreamChannel::SetState(int32_t state)
{
    if (state == m_state)
        return;
    if (StopsDeviceStream(state) && !StopsDeviceStream(m_state)) {
        {
            SharedMutexGuard controlGuard(m_controlChannel->GetMutex());
            try {
                m_controlChannel->SetStreamEnable(m_streamInterfaceIndex, false);
            } catch (const KPX::TransportLayer::Base::GenCP::AckException& error) {
                // If the device could not be told to stop, halting the endpoint stops the data
                // from the host's side. The excepted status says that the endpoint is halted
                // already.
                if (error.GetStatusCode() != kStatusStreamEndpointHalted) {
                    try {
                        m_endpointHandler->SetHalt();
                    } catch (...) {
                    }
                }
            } catch (...) {
                try {
                    m_endpointHandler->SetHalt();
                } catch (...) {
                }
            }
        }
        // Cancelled transfers still come back through OnTransferComplete, and their blocks stay
        // busy until then.
        if (m_outstandingTransfers != 0)
            m_endpointHandler->CancelTransfers();
    }
    // m_payloadSize and m_lostBlockCount are left alone, so both can still be read after the
    // acquisition has finished.
    if (ResetsAcquisition(state)) {
        m_remainingBlocks = 0;
        m_nextBlockId = 0;
        m_freeBlocks.clear();
        m_busyBlocks.clear();
        m_bufferQueue.reset();
        m_errorQueue.reset();
        m_transferPlan.clear();
        m_driverBuffers = false;
        m_freeTransferSlots = 0;
        m_outstandingTransfers = 0;
        m_queueConnection.disconnect();
        // These blocks will not be delivered any more, but the gaps in the block ids seen before
        // them still count as lost.
        while (!m_completedBlocks.empty()) {
            m_lostBlockCount += m_completedBlocks.front()->skippedBlockIds;
            m_completedBlocks.pop_front();
        }
    }
    m_state = state;
    m_stateCondition.NotifyAll();
}

// Waits until no block is busy; a null deadline means without limit. When the deadline passes, the
// transfers are cancelled and the wait goes on, since their memory must stay valid until they are
// back.
void StreamChannel::WaitForBusyBlocks(KPX::System::Mutex& stateMutex, const boost::posix_time::ptime* deadline)
{
    if (deadline != nullptr) {
        while (!m_busyBlocks.empty()) {
            // The list is looked at again after a timeout, as the last block may have returned at
            // the same moment and nothing would be left to cancel.
            if (!m_blocksReturnedCondition.TimedWait(stateMutex, *deadline) && !m_busyBlocks.empty()) {
                SetState(Cancelling);
                break;
            }
        }
    }
    while (!m_busyBlocks.empty())
        m_blocksReturnedCondition.Wait(stateMutex);
}

// Gives up the state lock for a while, because the queue lock has to be taken before it. The
// caller must have left Running already, so that no new block starts in the gap.
void StreamChannel::DisconnectQueue(SharedMutexGuard& stateGuard)
{
    const boost::shared_ptr<BufferQueue> queue = m_bufferQueue;
    if (!queue) {
        m_queueConnection.disconnect();
        return;
    }
    stateGuard.Release();
    {
        SharedMutexGuard queueGuard(queue->GetMutex());
        m_queueConnection.disconnect();
    }
    stateGuard.Protect(m_stateMutex);
}

// Brings the channel to Idle from whatever state it is in. Returns true if this call did it, and
// false if the channel was idle already or another thread completed the stop.
bool StreamChannel::StopStreaming(const boost::posix_time::ptime& deadline)
{
    SharedMutexGuard stateGuard(m_stateMutex);
    bool result = false;
    for (;;) {
        switch (m_state) {
        case Idle:
            return result;
        case Running:
        case Draining:
            // Stopping leaves the device enabled, so blocks already started can still complete
            // until the deadline.
            m_state = Stopping;
            m_stateCondition.NotifyAll();
            // Application buffers are not needed for new blocks any more, so the signal goes
            // first. With driver buffers it stays connected during the wait, so that buffers
            // queued meanwhile can still take completed blocks.
            if (!m_driverBuffers) {
                DisconnectQueue(stateGuard);
                WaitForBusyBlocks(*m_stateMutex, &deadline);
            } else {
                WaitForBusyBlocks(*m_stateMutex, &deadline);
                DisconnectQueue(stateGuard);
            }
            SetState(Idle);
            result = true;
            break;
        case Stopping:
        case Cancelling:
            // Another thread is ending the stream. The loop looks at the state again after each
            // change.
            m_stateCondition.Wait(*m_stateMutex);
            break;
        case Aborted:
            // The device was stopped when Aborted was entered. Cancelling marks this thread as the
            // one to finish, so others wait and FinishWhenIdle does not set Finished in between.
            SetState(Cancelling);
            WaitForBusyBlocks(*m_stateMutex, nullptr);
            SetState(Idle);
            result = true;
            break;
        case Finished:
            SetState(Idle);
            result = true;
            break;
        default:
            throw Exception("Invalid streaming state found.", GC_ERR_ERROR);
        }
    }
}

// Stopping, Cancelling, Draining and Aborted count as streaming too, since blocks may still be on
// their way. The comparison depends on the numeric order of the states.
bool StreamChannel::IsStreaming()
{
    SharedMutexGuard stateGuard(m_stateMutex);
    if (m_state == Idle || m_state == Finished)
        return false;
    if (m_state >= Running && m_state <= Aborted)
        return true;
    throw Exception("Invalid stream state found.", GC_ERR_ERROR);
}

// The size remains available in Finished, until StopStreaming sets Idle.
uint64_t StreamChannel::GetPayloadSize()
{
    SharedMutexGuard stateGuard(m_stateMutex);
    if (m_state == Idle)
        throw Exception("Stream payload size not available at the moment.", GC_ERR_NOT_AVAILABLE);
    if (m_state >= Running && m_state <= Finished)
        return m_payloadSize;
    throw Exception("Invalid stream state found.", GC_ERR_ERROR);
}

uint64_t StreamChannel::GetRequiredPayloadSize()
{
    SharedMutexGuard controlGuard(m_controlChannel->GetMutex());
    const uint64_t size = m_controlChannel->ReadUInt64(m_controlChannel->GetSIRMAddress(m_streamInterfaceIndex) +
                                                       SIRM::kRequiredPayloadSize);
    if (size == 0)
        throw Exception("Invalid payload size found.", GC_ERR_ERROR);
    return size;
}

uint64_t StreamChannel::GetPayloadSizeAlignment()
{
    SharedMutexGuard controlGuard(m_controlChannel->GetMutex());
    const uint32_t exponent =
        m_controlChannel->GetStreamInterfaceInfo(m_streamInterfaceIndex).payloadSizeAlignmentExponent;
    // A shift by 64 or more is undefined for a 64-bit value. An exponent of 3 gives an alignment
    // of 8, and 0 gives 1.
    if (exponent > 63)
        throw Exception("Invalid alignment found.", GC_ERR_ERROR);
    return uint64_t(1) << exponent;
}

// Gaps are added when a block is delivered or dropped, so those of blocks still in progress are
// not included yet.
uint64_t StreamChannel::GetLostBlockCount()
{
    SharedMutexGuard stateGuard(m_stateMutex);
    return m_lostBlockCount;
}

boost::shared_ptr<KPX::System::Allocator> StreamChannel::GetAllocator() const
{
    return m_endpointHandler->GetAllocator();
}

} // namespace U3VLib
} // namespace KPX
