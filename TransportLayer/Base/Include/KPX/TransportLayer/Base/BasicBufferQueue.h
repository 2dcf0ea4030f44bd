// The buffer bookkeeping of one data stream: the announced buffers, the
// GenTL pools between which they move, the counters, and the stream's
// NEW_BUFFER event source, whose records are the filled buffers.
#pragma once

#include "KPX/System/Allocator.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"
#include "KPX/TransportLayer/Base/BasicBuffer.h"
#include "KPX/TransportLayer/Base/EventSource.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <boost/smart_ptr/owner_less.hpp>
#include <set>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Not locked by itself: every caller (the stream's calls, the acquisition
// engine's thread, the NEW_BUFFER event) holds GetMutex() around each call.
// Buffers are locked inside, queue before buffer. The signals are raised with
// the locks held; a slot may call back on the same thread, and an exception
// of a slot is dropped.
class BasicBufferQueue : public KPX::Tools::BasicLockable<EventSource>
{
public:
    class InternalBuffer;
    typedef std::set<std::int32_t> InfoIds;

    // Producer memory from a heap allocator. The supported infos are the
    // BUFFER_INFO ids the acquisition engine may store; the ids the buffer
    // answers itself are refused ("Infos that are only for internal use have
    // been passed.", -1009).
    BasicBufferQueue(const std::string& tlType, const InfoIds& supportedInfos);
    // "No allocator passed." (-1009) for null.
    BasicBufferQueue(const std::string& tlType, const InfoIds& supportedInfos,
                     const boost::shared_ptr<KPX::System::Allocator>& allocator);
    // Every buffer still held becomes unavailable; producer memory goes with
    // its last holder.
    ~BasicBufferQueue() override;

    // The data stream's operations. A stream holds only one kind of memory
    // ("Cannot mix consumer allocated and producer allocated buffers.",
    // -1001) and never one byte twice ("Cannot announce one memory block
    // twice.", -1004).
    boost::shared_ptr<Buffer> AnnounceBuffer(void* base, std::size_t size, void* userPointer);
    boost::shared_ptr<Buffer> AnnounceBuffer(const boost::shared_ptr<KPX::System::Buffer>& block, void* userPointer);
    boost::shared_ptr<Buffer> AllocAndAnnounceBuffer(std::size_t size, void* userPointer);
    // In announcement order; "Buffer index out of range." (-1017).
    boost::shared_ptr<Buffer> GetBufferID(std::uint32_t index);
    // From the delivered pool only ("Buffer is not in the delivered pool.", -1022).
    void QueueBuffer(const boost::shared_ptr<Buffer>& buffer);
    // As QueueBuffer; later buffers move up one index. base receives the
    // memory for consumer memory and null for producer memory.
    void RevokeBuffer(const boost::shared_ptr<Buffer>& buffer, void** base, void** userPointer);
    void FlushQueue(ACQ_QUEUE_TYPE operation);
    // "Buffer doesn't belong to this queue." (-1013) for another queue's buffer.
    boost::shared_ptr<const Info> GetBufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command);
    bool OwnsBuffer(const boost::shared_ptr<Buffer>& buffer);
    // "No buffers available." (-1014) with none announced.
    std::size_t GetMinimumBufferSize();
    void RevokeAllBuffers();
    std::uint64_t GetNumStarted() const;
    std::uint64_t GetNumDelivered() const;
    void ResetNumDelivered();
    std::size_t GetNumAwaitDelivery() const;
    std::size_t GetNumQueued() const;

    // The acquisition engine's operations.
    KPX::Tools::Signal<void()>& GetQueueSignal();
    // The next input buffer, now in the used pool; empty when none is queued.
    boost::shared_ptr<BasicBuffer> PopInputBuffer();
    // A used buffer becomes the one being filled (at most one at a time).
    void BeginAcquisition(const boost::shared_ptr<BasicBuffer>& buffer);
    // The filled buffer goes to the output queue.
    void EndAcquisition(const boost::shared_ptr<BasicBuffer>& buffer);
    // A used buffer that was not filled goes back to the front of the input queue.
    void DeliverBuffer(const boost::shared_ptr<BasicBuffer>& buffer);

    // The NEW_BUFFER event source. GetNumInQueue counts the announced buffers;
    // GetData hands out the first filled buffer as a BufferData record;
    // Flush returns the filled buffers to the delivered pool.
    boost::shared_ptr<EventDataParser> GetDataParser() override;
    KPX::Tools::Signal<void()>& GetSignal() override;
    std::size_t GetNumInQueue() override;
    bool IsEmpty() override;
    void GetData(void* buffer, std::size_t* size) override;
    void Flush() override;

    virtual std::size_t GetBufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command,
                                      INFO_DATATYPE* type);

private:
    typedef boost::shared_ptr<InternalBuffer> Entry;
    typedef std::set<Entry, boost::owner_less<Entry>> Pool;

    static Entry Narrow(const boost::shared_ptr<Buffer>& buffer);
    void SetMode(bool producerMemory);
    boost::shared_ptr<Buffer> AddBuffer(const Entry& buffer);
    Entry OwnedBuffer(const boost::shared_ptr<Buffer>& buffer);
    static void Raise(KPX::Tools::BasicSignal<void()>& signal);

    const std::string m_tlType;
    const InfoIds m_supportedInfos;
    const boost::shared_ptr<KPX::System::Allocator> m_allocator;
    const boost::shared_ptr<EventDataParser> m_parser;
    // protects (with GetMutex(), held by every caller): every field below.
    std::uint64_t m_started;
    std::uint64_t m_delivered;
    bool m_producerAllocated;
    KPX::Tools::BasicSignal<void()> m_outputSignal;
    KPX::Tools::BasicSignal<void()> m_inputSignal;
    std::vector<Entry> m_announced;
    Pool m_deliveredPool;
    std::list<Entry> m_input;
    Pool m_used;
    Entry m_acquiring;
    std::deque<Entry> m_output;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
