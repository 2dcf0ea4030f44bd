/*
 * Tracks announced buffers as they circulate between an application and an acquisition engine. A
 * new buffer starts in the delivered pool, QueueBuffer puts it in the input queue, PopInputBuffer
 * moves it to the used set, BeginAcquisition makes it the single acquiring buffer, EndAcquisition
 * puts it in the output queue, and GetData returns it to the delivered pool. FlushQueue moves
 * whole groups along shortcuts of that path. The announced list keeps every buffer until it is
 * revoked, wherever it currently is. Changes to a buffer's state are made under that buffer's own
 * mutex.
 */
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"

#include "KPX/System/BasicAllocator.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicEventDataParser.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/InternalBuffer.h"

#include <algorithm>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

typedef KPX::System::SharedMutexGuard Guard;

boost::shared_ptr<KPX::System::Allocator> CheckedAllocator(const boost::shared_ptr<KPX::System::Allocator>& allocator)
{
    // Called from the constructor's initialiser list, so a queue without an allocator never comes
    // into being.
    if (!allocator)
        throw Exception("No allocator passed.", GC_ERR_INVALID_PARAMETER);
    return allocator;
}

// The ids a buffer answers from its own fields.
BasicBufferQueue::InfoIds CheckedInfos(const BasicBufferQueue::InfoIds& infos)
{
    static const std::int32_t kInternal[] = {0, 1, 2, 4, 5, 6, 7, 8, 17, 1001};
    // One listed id is enough to refuse the whole set: {3, 1000} passes, {3, 7} throws because of
    // 7.
    for (const std::int32_t id : kInternal)
        if (infos.count(id) != 0)
            throw Exception("Infos that are only for internal use have been passed.", GC_ERR_INVALID_PARAMETER);
    return infos;
}

} // namespace

BasicBufferQueue::BasicBufferQueue(const std::string& tlType, const InfoIds& supportedInfos)
    : BasicBufferQueue(tlType, supportedInfos,
                       boost::shared_ptr<KPX::System::Allocator>(new KPX::System::BasicAllocator()))
{
}

BasicBufferQueue::BasicBufferQueue(const std::string& tlType, const InfoIds& supportedInfos,
                                   const boost::shared_ptr<KPX::System::Allocator>& allocator)
    : m_tlType(tlType), m_supportedInfos(CheckedInfos(supportedInfos)), m_allocator(CheckedAllocator(allocator)),
      m_parser(new BasicEventDataParser<BufferData>()), m_started(0), m_delivered(0), m_producerAllocated(false)
{
}

BasicBufferQueue::~BasicBufferQueue()
{
    // A buffer may outlive the queue in a caller's hands; it must then be
    // unavailable rather than point at memory or at this queue.
    for (const Entry& buffer : m_announced) {
        // The try is inside the loop so that a failure on one buffer does not keep the remaining
        // ones from being reset.
        try {
            Guard guard(buffer->GetMutex());
            buffer->MarkDelivered();
            buffer->Reset();
        } catch (...) {
            // Nothing to report from a destructor.
        }
    }
}

BasicBufferQueue::Entry BasicBufferQueue::Narrow(const boost::shared_ptr<Buffer>& buffer)
{
    if (!buffer)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    // The cast gives null for a buffer of another implementation, which is reported as an invalid
    // buffer, whereas a null argument is an invalid parameter. Ownership is not checked here.
    const Entry internal = boost::dynamic_pointer_cast<InternalBuffer>(buffer);
    if (!internal)
        throw Exception("Invalid buffer passed.", GC_ERR_INVALID_BUFFER);
    return internal;
}

void BasicBufferQueue::Raise(KPX::Tools::BasicSignal<void()>& signal)
{
    // QueueBuffer and EndAcquisition call this while still holding the buffer's mutex, so their
    // listeners run under that lock. FlushQueue calls it after MoveAll has released its locks.
    try {
        signal();
    } catch (...) {
        // The move is done whatever a listener does.
    }
}

void BasicBufferQueue::SetMode(bool producerMemory)
{
    // The first buffer decides who supplies the memory, and later ones must agree. Once the list
    // is empty again, either kind may be announced.
    if (m_announced.empty())
        m_producerAllocated = producerMemory;
    else if (m_producerAllocated != producerMemory)
        throw Exception("Cannot mix consumer allocated and producer allocated buffers.", GC_ERR_ERROR);
}

boost::shared_ptr<Buffer> BasicBufferQueue::AddBuffer(const Entry& buffer)
{
    if (!buffer)
        throw Exception("No internal buffer passed.", GC_ERR_INVALID_PARAMETER);
    try {
        Guard guard(buffer->GetMutex());
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(buffer->GetBase());
        // The bounds are inclusive, so a block ending at the last address does not wrap. A block
        // at 0x1000 of size 0x100 ends at 0x10FF, and a neighbour starting at 0x1100 does not
        // collide with it.
        const std::uintptr_t last = first + (buffer->GetSize() - 1);
        for (const Entry& other : m_announced) {
            Guard otherGuard(other->GetMutex());
            const std::uintptr_t otherFirst = reinterpret_cast<std::uintptr_t>(other->GetBase());
            const std::uintptr_t otherLast = otherFirst + (other->GetSize() - 1);
            // Two blocks overlap when each starts no later than the other ends, so sharing a
            // single byte is enough for refusal.
            if (first <= otherLast && last >= otherFirst)
                throw Exception("Cannot announce one memory block twice.", GC_ERR_RESOURCE_IN_USE);
        }
        m_announced.push_back(buffer);
        m_deliveredPool.insert(buffer);
    } catch (...) {
        // Leaving the try block has already released its guard, so the mutex is taken afresh here.
        // The reset detaches the rejected buffer before the error goes on to the caller.
        Guard guard(buffer->GetMutex());
        buffer->Reset();
        throw;
    }
    return buffer;
}

boost::shared_ptr<Buffer> BasicBufferQueue::AnnounceBuffer(void* base, std::size_t size, void* userPointer)
{
    SetMode(false);
    return AddBuffer(Entry(new InternalBuffer(this, m_tlType, m_supportedInfos, base, size, userPointer)));
}

boost::shared_ptr<Buffer> BasicBufferQueue::AnnounceBuffer(const boost::shared_ptr<KPX::System::Buffer>& block,
                                                           void* userPointer)
{
    SetMode(true);
    return AddBuffer(Entry(new InternalBuffer(this, m_tlType, m_supportedInfos, block, userPointer)));
}

boost::shared_ptr<Buffer> BasicBufferQueue::AllocAndAnnounceBuffer(std::size_t size, void* userPointer)
{
    SetMode(true);
    return AddBuffer(Entry(new InternalBuffer(this, m_tlType, m_supportedInfos, m_allocator, size, userPointer)));
}

boost::shared_ptr<Buffer> BasicBufferQueue::GetBufferID(std::uint32_t index)
{
    // The index follows the order of announcement and is not stable: with A, B and C announced,
    // revoking A makes B index 0.
    if (index >= m_announced.size())
        throw Exception("Buffer index out of range.", GC_ERR_INVALID_INDEX);
    return m_announced[index];
}

void BasicBufferQueue::QueueBuffer(const boost::shared_ptr<Buffer>& buffer)
{
    const Entry internal = Narrow(buffer);
    Guard guard(internal->GetMutex());
    // Membership of the pool stands for several checks at once: a buffer that is already queued,
    // in use, waiting in the output queue or announced to another queue is refused as busy.
    if (m_deliveredPool.count(internal) == 0)
        throw Exception("Buffer is not in the delivered pool.", GC_ERR_BUSY);
    internal->SetState(InternalBuffer::kQueued);
    m_deliveredPool.erase(internal);
    m_input.push_back(internal);
    Raise(m_inputSignal);
}

void BasicBufferQueue::RevokeBuffer(const boost::shared_ptr<Buffer>& buffer, void** base, void** userPointer)
{
    const Entry internal = Narrow(buffer);
    Guard guard(internal->GetMutex());
    if (m_deliveredPool.count(internal) == 0)
        throw Exception("Buffer is not in the delivered pool.", GC_ERR_BUSY);
    // Runs before the containers change, so if it throws the buffer stays announced and in the
    // pool.
    internal->Revoke(base, userPointer);
    m_deliveredPool.erase(internal);
    // The search finds its entry because AddBuffer puts each pooled buffer in the announced list
    // too, and both are left together.
    m_announced.erase(std::find(m_announced.begin(), m_announced.end(), internal));
}

namespace {

// Moves every buffer of from, front to back, to the back of to, each given
// the state under its own lock; true when any moved.
template <class From, class To>
bool MoveAll(From& from, To& to, std::int32_t state)
{
    typedef BasicBufferQueue::InternalBuffer InternalBuffer;
    // Noted before the loop because from is empty by the time the result is returned.
    const bool moved = !from.empty();
    for (const auto& buffer : from) {
        Guard guard(buffer->GetMutex());
        if (state == InternalBuffer::kDelivered)
            buffer->MarkDelivered();
        else
            buffer->SetState(state);
        // For a queue this appends and keeps the order; for the delivered pool the end position is
        // no more than a hint.
        to.insert(to.end(), buffer);
    }
    from.clear();
    return moved;
}

} // namespace

void BasicBufferQueue::FlushQueue(ACQ_QUEUE_TYPE operation)
{
    switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
        // Checked before anything moves, so a refused flush leaves the queues as they were. Used
        // buffers still belong to the input side but cannot be moved while the engine holds them.
        if (!m_used.empty())
            throw Exception("Cannot flush used buffers from input queue.", GC_ERR_NOT_AVAILABLE);
        if (MoveAll(m_input, m_output, InternalBuffer::kOutput))
            Raise(m_outputSignal);
        return;
    case ACQ_QUEUE_OUTPUT_DISCARD: MoveAll(m_output, m_deliveredPool, InternalBuffer::kDelivered); return;
    case ACQ_QUEUE_ALL_TO_INPUT:
    case ACQ_QUEUE_UNQUEUED_TO_INPUT: {
        // Buffers already in the input queue stay ahead, then come those of the delivered pool,
        // and those of the output queue last.
        bool moved = MoveAll(m_deliveredPool, m_input, InternalBuffer::kQueued);
        // MoveAll stands left of the ||, since on the right it would be skipped whenever the pool
        // had moved something. The signal is then raised once for both moves.
        if (operation == ACQ_QUEUE_ALL_TO_INPUT)
            moved = MoveAll(m_output, m_input, InternalBuffer::kQueued) || moved;
        if (moved)
            Raise(m_inputSignal);
        return;
    }
    case ACQ_QUEUE_ALL_DISCARD:
        if (!m_used.empty())
            throw Exception("Cannot flush used buffers from input queue.", GC_ERR_NOT_AVAILABLE);
        // Stricter than the input to output flush: discarding everything also needs the acquiring
        // slot to be empty. RevokeAllBuffers depends on this before it resets buffers.
        if (m_acquiring)
            throw Exception("Cannot flush buffers used for acquisition.", GC_ERR_NOT_AVAILABLE);
        MoveAll(m_input, m_deliveredPool, InternalBuffer::kDelivered);
        MoveAll(m_output, m_deliveredPool, InternalBuffer::kDelivered);
        return;
    default: throw Exception("Invalid operation passed.", GC_ERR_INVALID_PARAMETER);
    }
}

BasicBufferQueue::Entry BasicBufferQueue::OwnedBuffer(const boost::shared_ptr<Buffer>& buffer)
{
    const Entry internal = Narrow(buffer);
    // Asks the buffer for its owner instead of searching the announced list, so the cost does not
    // grow with the number of buffers.
    if (!internal->IsOwnedBy(this))
        throw Exception("Buffer doesn't belong to this queue.", GC_ERR_INVALID_BUFFER);
    return internal;
}

boost::shared_ptr<const Info> BasicBufferQueue::GetBufferInfo(const boost::shared_ptr<Buffer>& buffer,
                                                              BUFFER_INFO_CMD command)
{
    const Entry internal = Narrow(buffer);
    // The lock is taken before the ownership check and held through the query, so a revoke cannot
    // detach the buffer in between.
    Guard guard(internal->GetMutex());
    OwnedBuffer(internal);
    const boost::shared_ptr<const Info> answer = internal->GetInfo(command);
    if (!answer)
        throw Exception("Could not get buffer info.", GC_ERR_ERROR);
    return answer;
}

std::size_t BasicBufferQueue::GetBufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command,
                                            INFO_DATATYPE* type)
{
    const Entry internal = Narrow(buffer);
    Guard guard(internal->GetMutex());
    OwnedBuffer(internal);
    return internal->GetInfo(command, type);
}

bool BasicBufferQueue::OwnsBuffer(const boost::shared_ptr<Buffer>& buffer)
{
    if (!buffer)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    const Entry internal = boost::dynamic_pointer_cast<InternalBuffer>(buffer);
    // A buffer of a foreign type is simply not owned and gives false; only null throws.
    return internal && std::find(m_announced.begin(), m_announced.end(), internal) != m_announced.end();
}

std::size_t BasicBufferQueue::GetMinimumBufferSize()
{
    if (m_announced.empty())
        throw Exception("No buffers available.", GC_ERR_NOT_AVAILABLE);
    // Starts at the largest possible value so that the first buffer replaces it. The empty list
    // was refused above, so this value is never returned.
    std::size_t smallest = static_cast<std::size_t>(-1);
    for (const Entry& buffer : m_announced) {
        Guard guard(buffer->GetMutex());
        smallest = std::min(smallest, buffer->GetSize());
    }
    return smallest;
}

void BasicBufferQueue::RevokeAllBuffers()
{
    // Throws while a buffer is used or acquiring, and then nothing has been revoked. After it,
    // each announced buffer is in the delivered pool.
    FlushQueue(ACQ_QUEUE_ALL_DISCARD);
    for (const Entry& buffer : m_announced) {
        Guard guard(buffer->GetMutex());
        buffer->MarkDelivered();
        buffer->Reset();
    }
    m_announced.clear();
    m_deliveredPool.clear();
}

// The counter goes up in EndAcquisition, so a buffer still being filled, or one handed back
// through DeliverBuffer, is not in it.
std::uint64_t BasicBufferQueue::GetNumStarted() const { return m_started; }
std::uint64_t BasicBufferQueue::GetNumDelivered() const { return m_delivered; }
void BasicBufferQueue::ResetNumDelivered() { m_delivered = 0; }
std::size_t BasicBufferQueue::GetNumAwaitDelivery() const { return m_output.size(); }
// Popped buffers still count as queued, the acquiring one does not. With three queued, a pop
// leaves 2 + 1 = 3, BeginAcquisition makes it 2, and EndAcquisition adds one to those awaiting
// delivery.
std::size_t BasicBufferQueue::GetNumQueued() const { return m_input.size() + m_used.size(); }

KPX::Tools::Signal<void()>& BasicBufferQueue::GetQueueSignal()
{
    return m_inputSignal;
}

boost::shared_ptr<BasicBuffer> BasicBufferQueue::PopInputBuffer()
{
    // An empty queue is a normal result and gives a null pointer, not an exception.
    if (m_input.empty())
        return boost::shared_ptr<BasicBuffer>();
    const Entry buffer = m_input.front();
    m_input.pop_front();
    // Only the container changes; the buffer keeps its queued state until BeginAcquisition, which
    // lets DeliverBuffer put it back without touching the state.
    m_used.insert(buffer);
    return buffer;
}

void BasicBufferQueue::BeginAcquisition(const boost::shared_ptr<BasicBuffer>& buffer)
{
    const Entry internal = Narrow(buffer);
    if (m_used.count(internal) == 0)
        throw Exception("Buffer cannot be used for acquisition.", GC_ERR_INVALID_BUFFER);
    // One buffer at a time may be acquiring, so EndAcquisition has to come before the next call.
    if (m_acquiring)
        throw Exception("Already a buffer used for acquisition.", GC_ERR_NOT_AVAILABLE);
    Guard guard(internal->GetMutex());
    internal->SetState(InternalBuffer::kAcquiring);
    m_acquiring = internal;
    m_used.erase(internal);
}

void BasicBufferQueue::EndAcquisition(const boost::shared_ptr<BasicBuffer>& buffer)
{
    const Entry internal = Narrow(buffer);
    Guard guard(internal->GetMutex());
    // With no acquisition running m_acquiring is null, and since Narrow never returns null the
    // comparison fails then as well.
    if (internal != m_acquiring)
        throw Exception("Buffer is not used for acquisition.", GC_ERR_INVALID_PARAMETER);
    internal->SetState(InternalBuffer::kOutput);
    m_acquiring.reset();
    m_output.push_back(internal);
    ++m_started;
    Raise(m_outputSignal);
}

void BasicBufferQueue::DeliverBuffer(const boost::shared_ptr<BasicBuffer>& buffer)
{
    const Entry internal = Narrow(buffer);
    Guard guard(internal->GetMutex());
    if (m_used.count(internal) == 0)
        throw Exception("Buffer is not in the used buffers pool.", GC_ERR_INVALID_PARAMETER);
    m_used.erase(internal);
    // Undoes PopInputBuffer: the unused buffer goes to the front and is the next one popped, so
    // the order of filling is kept. Neither counter changes and no signal is raised.
    m_input.push_front(internal);
}

boost::shared_ptr<EventDataParser> BasicBufferQueue::GetDataParser() { return m_parser; }
KPX::Tools::Signal<void()>& BasicBufferQueue::GetSignal() { return m_outputSignal; }
std::size_t BasicBufferQueue::GetNumInQueue() { return m_announced.size(); }
bool BasicBufferQueue::IsEmpty() { return m_output.empty(); }

void BasicBufferQueue::GetData(void* data, std::size_t* size)
{
    if (m_output.empty() || !m_output.front())
        throw Exception("No buffer in the output queue.", GC_ERR_ERROR);
    const Entry buffer = m_output.front();
    Guard guard(buffer->GetMutex());
    // Without a data pointer the call copies nothing but still takes the buffer off the output
    // queue below.
    if (data != nullptr) {
        if (size == nullptr)
            throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
        // The size checks throw before the buffer moves, so it stays at the head and the call can
        // be repeated with a larger block.
        if (*size < sizeof(BufferData))
            throw Exception("Data size too small.", GC_ERR_BUFFER_TOO_SMALL);
        const std::uint64_t handle = Handleable::GetHandle(buffer);
        void* const user = buffer->GetUserPointer();
        // The record is the 8-byte handle followed by the 8-byte user pointer, copied bytewise so
        // that data needs no particular alignment.
        std::memcpy(data, &handle, 8);
        std::memcpy(static_cast<char*>(data) + 8, &user, 8);
        *size = sizeof(BufferData);
    } else if (size != nullptr) {
        *size = sizeof(BufferData);
    }
    buffer->MarkDelivered();
    m_output.pop_front();
    m_deliveredPool.insert(buffer);
    ++m_delivered;
}

void BasicBufferQueue::Flush()
{
    // Buffers not yet fetched go back to the delivered pool without raising the delivered count.
    FlushQueue(ACQ_QUEUE_OUTPUT_DISCARD);
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
