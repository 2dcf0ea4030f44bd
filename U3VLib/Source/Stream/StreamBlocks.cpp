// Block assembly: feeding the endpoint, completing blocks and handing the
// buffers on.
#include "Stream/StreamChannel.h"

#include "KPX/System/Allocator.h"
#include "KPX/System/Buffer.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "U3V/EndpointHandler.h"
#include <algorithm>
#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <cstring>
#include <iterator>
#include <limits>

namespace KPX {
namespace U3VLib {

using KPX::System::SharedMutexGuard;
using KPX::TransportLayer::Base::BasicBuffer;
using KPX::TransportLayer::Base::ErrorData;
using KPX::TransportLayer::Base::Exception;

namespace {


// Folds four kinds of failure into one Exception with the caller's message: a thrown bad_alloc, an
// empty result, a buffer without data and one smaller than asked for. Callers can thus use the
// result unchecked.
boost::shared_ptr<KPX::System::Buffer> AllocateOrFail(const boost::shared_ptr<KPX::System::Allocator>& allocator,
                                                      uint64_t size, const char* message)
{
    boost::shared_ptr<KPX::System::Buffer> buffer;
    try {
        buffer = allocator->Allocate(size);
    } catch (const std::bad_alloc&) {
    }
    if (!buffer || buffer->GetData() == nullptr || buffer->GetSize() < size)
        throw Exception(message, GC_ERR_ERROR);
    return buffer;
}

// True while transfers may still be submitted for blocks already begun. New blocks need more than
// this: QueueDataBlocks starts them in Running alone, so Stopping and Draining just complete what
// is under way.
bool IsFeeding(int32_t state)
{
    return state == StreamChannel::Running || state == StreamChannel::Stopping || state == StreamChannel::Draining;
}

} // namespace

// Allocates the leader and trailer buffers once per block; Reset leaves them in place, so a
// recycled block needs no new memory. The payload memory is set up separately, depending on who
// owns it.
StreamChannel::DataBlock::DataBlock(uint64_t leaderSize, uint64_t trailerSize,
                                    const boost::shared_ptr<KPX::System::Allocator>& allocator)
    : ownsPayloadArray(false), payloadBase(nullptr), payloadCapacity(0), submittedTransfers(0),
      completedTransfers(0), dataEnd(0), truncated(false), leaderReceived(false), trailerReceived(false),
      expectedImageSize(0), imagePresent(false), started(false), skippedBlockIds(0), leaderBlockId(0),
      payloadType(0), trailerStatus(0), validPayloadSize(0)
{
    if (leaderSize == 0)
        throw Exception("Invalid leader size passed.", GC_ERR_INVALID_PARAMETER);
    if (trailerSize == 0)
        throw Exception("Invalid trailer size passed.", GC_ERR_INVALID_PARAMETER);
    if (!allocator)
        throw Exception("No allocator passed.", GC_ERR_INVALID_PARAMETER);
    leaderData = AllocateOrFail(allocator, leaderSize, "Could not allocate leader data.");
    trailerData = AllocateOrFail(allocator, trailerSize, "Could not allocate trailer data.");
}

// Used with driver buffers: the block owns its payload memory, and payloadBase and payloadCapacity
// therefore survive Reset.
void StreamChannel::DataBlock::AllocatePayload(uint64_t payloadSize,
                                               const boost::shared_ptr<KPX::System::Allocator>& allocator)
{
    if (payloadSize == 0)
        throw Exception("Invalid payload size passed.", GC_ERR_INVALID_PARAMETER);
    if (!allocator)
        throw Exception("No allocator passed.", GC_ERR_INVALID_PARAMETER);
    payloadArray = AllocateOrFail(allocator, payloadSize, "Could not allocate payload array.");
    ownsPayloadArray = true;
    payloadBase = static_cast<uint8_t*>(payloadArray->GetData());
    payloadCapacity = payloadSize;
}

// Used when payload goes straight into application buffers. A size of 0 means that the plan has no
// FinalTransfer2 entry, so finalTransfer2Data may stay empty.
void StreamChannel::DataBlock::AllocateFinalTransfer2(uint64_t size,
                                                      const boost::shared_ptr<KPX::System::Allocator>& allocator)
{
    ownsPayloadArray = false;
    if (!allocator)
        throw Exception("No allocator passed.", GC_ERR_INVALID_PARAMETER);
    if (size != 0)
        finalTransfer2Data = AllocateOrFail(allocator, size, "Could not allocate final transfer 2 data.");
}

// Makes the block ready for its next use. No transfer of it may be outstanding, since the counters
// that match callbacks to transfers go back to 0.
void StreamChannel::DataBlock::Reset()
{
    submittedTransfers = 0;
    completedTransfers = 0;
    dataEnd = 0;
    truncated = false;
    leaderReceived = false;
    trailerReceived = false;
    imagePresent = false;
    started = false;
    expectedImageSize = 0;
    skippedBlockIds = 0;
    leaderBlockId = 0;
    payloadType = 0;
    trailerStatus = 0;
    validPayloadSize = 0;
    infos.reset();
    // An application buffer is borrowed for one block, so the pointer into it must go together
    // with the reference. StartBlock sets both again.
    if (!ownsPayloadArray) {
        payloadBase = nullptr;
        payloadCapacity = 0;
        applicationBuffer.reset();
    }
}

namespace {

// One info of an application buffer, read under the buffer's lock.
template <class InfoType>
auto BufferInfoValue(const boost::shared_ptr<BasicBuffer>& buffer, BUFFER_INFO_CMD command)
{
    SharedMutexGuard bufferGuard(buffer->GetMutex());
    const boost::shared_ptr<const KPX::TransportLayer::Base::Info> info = buffer->GetInfo(command);
    if (!info)
        throw Exception("Could not retrieve info.", GC_ERR_ERROR);
    const auto value = boost::dynamic_pointer_cast<const InfoType>(info);
    if (!value)
        throw Exception("Unexpected info type retrieved.", GC_ERR_ERROR);
    return value->GetValue();
}

} // namespace

uint8_t* StreamChannel::GetBufferBase(const boost::shared_ptr<BasicBuffer>& buffer)
{
    return static_cast<uint8_t*>(BufferInfoValue<KPX::TransportLayer::Base::PtrInfo>(buffer, BUFFER_INFO_BASE));
}

uint64_t StreamChannel::GetBufferSize(const boost::shared_ptr<BasicBuffer>& buffer)
{
    return BufferInfoValue<KPX::TransportLayer::Base::SizeTInfo>(buffer, BUFFER_INFO_SIZE);
}

// Pops the next application buffer and checks it. An empty result means that none is queued and is
// no error; a buffer that fails a check goes back to the queue before the exception leaves.
boost::shared_ptr<BasicBuffer> StreamChannel::TakeInputBuffer(uint64_t& size, uint8_t*& base)
{
    const boost::shared_ptr<BasicBuffer> buffer = m_bufferQueue->PopInputBuffer();
    if (!buffer)
        return buffer;
    try {
        size = GetBufferSize(buffer);
        // StartStreaming compared the payload size with the smallest buffer known then; a buffer
        // queued later can still be smaller, so each one is checked here.
        if (size < m_payloadSize)
            throw Exception("Buffer too small for current stream payload size.", GC_ERR_ERROR);
        base = GetBufferBase(buffer);
        if (base == nullptr)
            throw Exception("Invalid buffer data found.", GC_ERR_ERROR);
    } catch (...) {
        ReturnBuffer(buffer);
        throw;
    }
    return buffer;
}

void StreamChannel::ReturnBuffer(const boost::shared_ptr<BasicBuffer>& buffer)
{
    try {
        m_bufferQueue->DeliverBuffer(buffer);
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

// Keeps the endpoint supplied: first the rest of the newest busy block, then new blocks as long as
// free blocks, transfer slots and blocks to acquire remain. Needs the state lock, and the queue
// lock as it may pop a buffer.
void StreamChannel::QueueDataBlocks()
{
    if (!IsFeeding(m_state))
        return;
    // Only the last busy block can be partly submitted, because the loop below starts another one
    // just when slots are left over. Finishing it first keeps the transfers in stream order.
    if (!m_busyBlocks.empty())
        SubmitTransfers(m_busyBlocks.back());
    // The state is tested again on each pass because StartBlock changes Running to Draining with
    // the last block.
    while (!m_freeBlocks.empty() && m_freeTransferSlots != 0 && m_state == Running && m_remainingBlocks != 0) {
        const boost::shared_ptr<DataBlock> block = m_freeBlocks.front();
        if (!block)
            throw Exception("Invalid data block found.", GC_ERR_ERROR);
        try {
            // No application buffer is queued; the block stays free and OnBufferQueued tries again
            // when one arrives.
            if (!StartBlock(block))
                return;
        } catch (...) {
            // A block that libusb took any transfer of stays busy until that
            // transfer is back; one that took none is given up here.
            if (block->submittedTransfers == 0)
                ReturnUnstartedBlock(block);
            throw;
        }
    }
}

// Prepares the first free block and submits what the free slots allow. Returns false, with nothing
// changed, when an application buffer is needed and none is queued.
bool StreamChannel::StartBlock(const boost::shared_ptr<DataBlock>& block)
{
    if (m_driverBuffers) {
        block->infos = boost::make_shared<InfoMap>();
        // Counts blocks as they are started, not as they are delivered. With 3 blocks to acquire,
        // the third start brings the counter to 0 and the state to Draining; kUnlimitedBlocks is
        // never counted down.
        if (m_remainingBlocks != kUnlimitedBlocks && --m_remainingBlocks == 0)
            SetState(Draining);
    } else {
        uint64_t size = 0;
        uint8_t* base = nullptr;
        const boost::shared_ptr<BasicBuffer> buffer = TakeInputBuffer(size, base);
        if (!buffer)
            return false;
        // Stored before anything below can throw, so that ReturnUnstartedBlock finds the buffer
        // and hands it back.
        block->applicationBuffer = buffer;
        block->infos = boost::make_shared<InfoMap>();
        if (m_remainingBlocks != kUnlimitedBlocks && --m_remainingBlocks == 0) {
            // The last block has its buffer, so further queued buffers are of no interest. With
            // driver buffers the connection stays, since completed blocks still wait for buffers
            // to be copied into.
            m_queueConnection.disconnect();
            SetState(Draining);
        }
        block->payloadBase = base;
        block->payloadCapacity = size;
    }
    // Busy before the first submission: every transfer libusb accepts must
    // find its block there, even when a later one of the block is refused.
    m_busyBlocks.splice(m_busyBlocks.end(), m_freeBlocks, m_freeBlocks.begin());
    SubmitTransfers(block);
    return true;
}

// Undoes StartBlock for a block without any accepted transfer. The failure may have come before or
// after the move to the busy list, hence the check of the last busy entry.
void StreamChannel::ReturnUnstartedBlock(const boost::shared_ptr<DataBlock>& block)
{
    if (!m_busyBlocks.empty() && m_busyBlocks.back() == block)
        m_freeBlocks.splice(m_freeBlocks.begin(), m_busyBlocks, std::prev(m_busyBlocks.end()));
    if (!m_driverBuffers && block->applicationBuffer)
        ReturnBuffer(block->applicationBuffer);
    block->Reset();
    // A stop may be waiting for the busy list to run empty, and no callback will come for this
    // block to wake it.
    if (m_busyBlocks.empty())
        m_blocksReturnedCondition.NotifyAll();
}

// Submits the block's remaining plan entries in order until the plan or the free slots run out.
// submittedTransfers remembers where to go on, so a later call continues with the next entry.
void StreamChannel::SubmitTransfers(const boost::shared_ptr<DataBlock>& block)
{
    if (!block)
        throw Exception("No data block passed.", GC_ERR_INVALID_PARAMETER);
    if (m_freeTransferSlots == 0)
        return;
    while (block->submittedTransfers < m_transferPlan.size()) {
        const uint64_t index = block->submittedTransfers;
        const TransferDescriptor& entry = m_transferPlan[index];
        void* data = nullptr;
        switch (entry.type) {
        case TransferDescriptor::Leader: data = block->leaderData->GetData(); break;
        // These entries write directly to their final place. FinalTransfer2 gets its own buffer
        // instead, because its size is rounded up to whole packets and could reach past the end of
        // the application's buffer.
        case TransferDescriptor::Payload:
        case TransferDescriptor::FinalTransfer1: data = block->payloadBase + entry.offset; break;
        case TransferDescriptor::FinalTransfer2: data = block->finalTransfer2Data->GetData(); break;
        case TransferDescriptor::Trailer: data = block->trailerData->GetData(); break;
        default: throw Exception("Invalid transfer type found.", GC_ERR_ERROR);
        }
        m_endpointHandler->Submit(
            data, int32_t(entry.size),
            EndpointHandler::Callback(boost::bind(&StreamChannel::OnTransferComplete, this, block, index,
                                                  boost::placeholders::_1, boost::placeholders::_2)));
        // Counted after Submit has returned, so a refused transfer leaves the counters matching
        // what was accepted. A callback on another thread waits for the state lock and sees them
        // updated.
        ++block->submittedTransfers;
        --m_freeTransferSlots;
        ++m_outstandingTransfers;
        if (m_freeTransferSlots == 0)
            return;
    }
}

// Takes the queue lock before the state lock, the same order as StartStreaming; the reverse could
// deadlock. The queue pointer itself is guarded by the state lock, so it is copied under a short
// lock first and compared again once both are held.
bool StreamChannel::LockQueueAndState(SharedMutexGuard& queueGuard, SharedMutexGuard& stateGuard)
{
    boost::shared_ptr<BufferQueue> queue;
    {
        SharedMutexGuard peek(m_stateMutex);
        queue = m_bufferQueue;
    }
    if (!queue)
        return false;
    queueGuard.Protect(queue->GetMutex());
    stateGuard.Protect(m_stateMutex);
    // A reset between the two locks ends this acquisition's work.
    return m_bufferQueue == queue;
}

// Must be called from within a catch handler, since it rethrows the current exception to find its
// type. An Exception is passed to ErrorData whole, others get GC_ERR_ERROR.
ErrorData StreamChannel::CurrentError()
{
    try {
        throw;
    } catch (const Exception& error) {
        return ErrorData(error);
    } catch (const KPX::System::Exception& error) {
        return ErrorData(error.ToString(), GC_ERR_ERROR);
    } catch (...) {
        return ErrorData("Unknown error occurred while streaming.", GC_ERR_ERROR);
    }
}

// Handles one returned transfer under both locks: validates it, books it, evaluates its data,
// refills the endpoint and completes the block when its last transfer is back. Errors end in Abort
// rather than in an exception to the caller.
void StreamChannel::OnTransferComplete(const boost::shared_ptr<DataBlock>& block, uint64_t index,
                                       TransferResult result, int32_t signedLength)
{
    SharedMutexGuard queueGuard;
    SharedMutexGuard stateGuard;
    if (!LockQueueAndState(queueGuard, stateGuard))
        return;
    const uint64_t length = signedLength < 0 ? 0 : uint64_t(signedLength);
    // Checked before the counters change: an index not yet submitted or a callback without an
    // outstanding transfer would otherwise upset the bookkeeping.
    try {
        if (!block)
            throw Exception("Invalid data block found.", GC_ERR_ERROR);
        if (index >= m_transferPlan.size() || index >= block->submittedTransfers)
            throw Exception("Invalid transfer index found.", GC_ERR_ERROR);
        if (m_outstandingTransfers == 0)
            throw Exception("Callback for an unused transfer occurred.", GC_ERR_ERROR);
    } catch (...) {
        Abort(CurrentError());
        return;
    }
    ++m_freeTransferSlots;
    --m_outstandingTransfers;
    const auto found = std::find(m_busyBlocks.begin(), m_busyBlocks.end(), block);
    if (found == m_busyBlocks.end()) {
        Abort(ErrorData("Callback for an unknown data block occurred.", GC_ERR_ERROR));
        return;
    }
    const bool first = found == m_busyBlocks.begin();
    const TransferDescriptor& entry = m_transferPlan[index];

    bool checked = false;
    try {
        if (result != TransferResult::Completed)
            throw Exception(
                (boost::format("Transfer completed unsuccessfully (Transfer status: %1%).") % int32_t(result)).str(),
                GC_ERR_ERROR);
        // Transfers must return in the order of submission, within the oldest busy block. If one
        // transfer of the block is back, the next must have index 1; index 2, or any transfer of a
        // later block, aborts the stream.
        if (block->completedTransfers != index || !first)
            throw Exception("Invalid transfer order found.", GC_ERR_ERROR);
        if (length > entry.size)
            throw Exception("Too much data received during transfer.", GC_ERR_ERROR);
        // The first good transfer marks the block as started. Until then the application buffer
        // has not begun its acquisition, so CompleteBlock can hand it back as unused.
        if (block->completedTransfers == 0) {
            if (!m_driverBuffers)
                m_bufferQueue->BeginAcquisition(block->applicationBuffer);
            block->started = true;
        }
        checked = true;
    } catch (...) {
        // A failed transfer counts as completed too. Without this the two counters would never
        // meet, the block would stay busy and a stop would wait forever.
        ++block->completedTransfers;
        block->truncated = true;
        Abort(CurrentError());
    }

    if (checked) {
        ++block->completedTransfers;
        try {
            switch (entry.type) {
            case TransferDescriptor::Leader: HandleLeader(*block, length); break;
            case TransferDescriptor::Payload:
            case TransferDescriptor::FinalTransfer1:
            case TransferDescriptor::FinalTransfer2:
                // Data counts only up to the first short transfer. With offset 8192, size 4096 and
                // length 1000, dataEnd becomes 9192 and later payload transfers leave it there, as
                // a gap would lie before their data.
                if (!block->truncated) {
                    block->dataEnd = entry.offset + length;
                    if (length < entry.size)
                        block->truncated = true;
                }
                // Brings the separately received tail into the application's buffer, cut to the
                // room left. With offset 4096, capacity 4196 and length 512, the copy takes 100
                // bytes; dataEnd is 4608 and is limited in CompleteBlock.
                if (entry.type == TransferDescriptor::FinalTransfer2 && entry.offset < block->payloadCapacity &&
                    length != 0) {
                    const uint64_t count = std::min(length, block->payloadCapacity - entry.offset);
                    std::memcpy(block->payloadBase + entry.offset, block->finalTransfer2Data->GetData(), count);
                }
                break;
            case TransferDescriptor::Trailer: HandleTrailer(*block, length); break;
            default: throw Exception("Invalid transfer type found.", GC_ERR_ERROR);
            }
        } catch (...) {
            block->truncated = true;
            Abort(CurrentError());
        }
    }

    // The freed slot is used before the block is evaluated, so the endpoint gets its next transfer
    // early. After an abort this call does nothing.
    try {
        QueueDataBlocks();
    } catch (...) {
        Abort(CurrentError());
    }

    if (block->completedTransfers != block->submittedTransfers)
        return;
    // While feeding, equal counters may just mean that slots were short and the rest of the plan
    // is still to be submitted. Once feeding has ended no more will follow, and the block ends
    // with what it has.
    if (block->completedTransfers != m_transferPlan.size() && IsFeeding(m_state))
        return;
    try {
        CompleteBlock(block);
        FinishWhenIdle();
        QueueDataBlocks();
    } catch (...) {
        Abort(CurrentError());
    }
}

// Takes a block whose submitted transfers are all back off the busy list. With driver buffers it
// moves on to m_completedBlocks; otherwise the application buffer gets its infos and is delivered
// here.
void StreamChannel::CompleteBlock(const boost::shared_ptr<DataBlock>& block)
{
    const auto found = std::find(m_busyBlocks.begin(), m_busyBlocks.end(), block);
    if (m_driverBuffers) {
        if (block->started) {
            m_completedBlocks.push_back(block);
            m_busyBlocks.erase(found);
            DeliverCompletedBlocks();
        } else {
            // No transfer of the block succeeded, so there is nothing to deliver and it can be
            // used again at once.
            block->Reset();
            m_freeBlocks.push_back(block);
            m_busyBlocks.erase(found);
        }
        return;
    }
    // Whatever happens to the buffer, the block leaves the busy list, since a
    // stop waits for that without a deadline.
    struct Recycle
    {
        StreamChannel& channel;
        const boost::shared_ptr<DataBlock>& block;
        std::list<boost::shared_ptr<DataBlock>>::iterator found;
        ~Recycle()
        {
            block->Reset();
            channel.m_freeBlocks.push_back(block);
            channel.m_busyBlocks.erase(found);
        }
    } recycle{*this, block, found};

    // BeginAcquisition was not called for this buffer, so it is delivered without the matching
    // EndAcquisition.
    if (!block->started) {
        m_bufferQueue->DeliverBuffer(block->applicationBuffer);
        return;
    }
    m_lostBlockCount += block->skippedBlockIds;
    // The filled size is what arrived, limited by the buffer and then by the trailer's valid size.
    // With dataEnd 4608, capacity 4196 and valid size 4100, it is 4100. A valid size of 4200
    // exceeds the 4196 received, so the size stays 4196 and the buffer is marked incomplete.
    uint64_t size = std::min(block->dataEnd, block->payloadCapacity);
    const uint64_t received = size;
    int32_t code = GC_ERR_ERROR;
    bool incomplete = true;
    if (block->trailerReceived) {
        const uint64_t valid = block->validPayloadSize;
        if (valid <= size)
            size = valid;
        if (valid <= received && block->trailerStatus == 0 && block->leaderReceived &&
            (!block->imagePresent || valid >= block->expectedImageSize)) {
            code = 0;
            incomplete = false;
        }
    }
    SetBufferInfoSizeT(block->infos, BUFFER_INFO_SIZE_FILLED, size);
    SetBufferInfoInt32(block->infos, code);
    const boost::shared_ptr<BasicBuffer> buffer = block->applicationBuffer;
    {
        SharedMutexGuard bufferGuard(buffer->GetMutex());
        buffer->SetInfos(block->infos, incomplete, block->imagePresent);
    }
    m_bufferQueue->EndAcquisition(buffer);
}

// Copies completed driver blocks, oldest first, into application buffers and frees the blocks. It
// stops when no buffer is queued; OnBufferQueued continues from there.
void StreamChannel::DeliverCompletedBlocks()
{
    if (!IsFeeding(m_state))
        return;
    while (!m_completedBlocks.empty()) {
        const boost::shared_ptr<DataBlock> block = m_completedBlocks.front();
        if (block->started) {
            uint64_t bufferSize = 0;
            uint8_t* base = nullptr;
            const boost::shared_ptr<BasicBuffer> buffer = TakeInputBuffer(bufferSize, base);
            if (!buffer)
                break;
            // Cleared as soon as it is counted. If a later step throws, the block stays in the
            // list, and SetState adds the value of every block left there.
            m_lostBlockCount += block->skippedBlockIds;
            block->skippedBlockIds = 0;
            // The application's buffer is a third limit here. With 6144 bytes received and a
            // buffer of 5000, a valid size of 4800 gives a complete buffer, while 5500 gives 5000
            // bytes marked incomplete.
            uint64_t size = std::min({block->dataEnd, block->payloadCapacity, bufferSize});
            int32_t code = GC_ERR_ERROR;
            bool incomplete = true;
            if (block->trailerReceived && block->validPayloadSize <= size) {
                size = block->validPayloadSize;
                if (block->trailerStatus == 0 && block->leaderReceived) {
                    code = 0;
                    incomplete = false;
                }
            }
            SetBufferInfoSizeT(block->infos, BUFFER_INFO_SIZE_FILLED, size);
            SetBufferInfoInt32(block->infos, code);
            {
                SharedMutexGuard bufferGuard(buffer->GetMutex());
                m_bufferQueue->BeginAcquisition(buffer);
                std::memcpy(base, block->payloadBase, size);
                buffer->SetInfos(block->infos, incomplete, block->imagePresent);
            }
            m_bufferQueue->EndAcquisition(buffer);
        }
        block->Reset();
        m_completedBlocks.pop_front();
        m_freeBlocks.push_back(block);
    }
    FinishWhenIdle();
}

// Wakes a waiting stop once no block is busy, and ends an acquisition that was aborted or has
// delivered its last block. In Stopping and Cancelling the waiting thread makes the final change
// itself.
void StreamChannel::FinishWhenIdle()
{
    if (!m_busyBlocks.empty())
        return;
    m_blocksReturnedCondition.NotifyAll();
    if (m_state == Aborted || (m_state == Draining && m_completedBlocks.empty()))
        SetState(Finished);
}

// Slot of the queue's signal. Completed blocks are delivered first because that frees them, and
// QueueDataBlocks can then start them again in the same call.
void StreamChannel::OnBufferQueued()
{
    SharedMutexGuard queueGuard;
    SharedMutexGuard stateGuard;
    if (!LockQueueAndState(queueGuard, stateGuard))
        return;
    try {
        if (m_driverBuffers)
            DeliverCompletedBlocks();
        QueueDataBlocks();
    } catch (...) {
        Abort(CurrentError());
    }
}

// Ends the acquisition after an error. Outside the feeding states it does nothing, so follow-up
// errors from cancelled transfers are not reported again.
void StreamChannel::Abort(const ErrorData& error)
{
    if (!IsFeeding(m_state))
        return;
    try {
        KPX::Tools::Logger::Log((boost::format("Abort streaming due to an error: %1%") % error.message).str());
    } catch (...) {
        // Logging must not keep the acquisition running.
    }
    // Must come before the state change, since entering Finished drops m_errorQueue.
    if (m_errorQueue) {
        SharedMutexGuard errorGuard(m_errorQueue->GetMutex());
        m_errorQueue->Push(error);
    }
    // A thread in StopStreaming is already waiting for the blocks and will set Idle. Cancelling
    // gets the transfers back sooner and leaves that last step to it.
    if (m_state == Stopping) {
        SetState(Cancelling);
        return;
    }
    SetState(Aborted);
    m_queueConnection.disconnect();
    // Without busy blocks no callback will follow to reach Finished, so it is set here.
    if (m_busyBlocks.empty())
        SetState(Finished);
}

} // namespace U3VLib
} // namespace KPX
