// The queue of received GenCP events, as the event source of the GenTL
// remote device event, and the parser that answers EventGetDataInfo for its
// entries.
//
// An entry is: byte 0 byte-swap flag (1 when the event's fields are in the
// byte order opposite to the host's), bytes 1-8 the payload length n as a u64
// in host order, bytes 9.. the event command's payload as received (event
// size, event id, timestamp, event data).
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_EVENTQUEUE_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_EVENTQUEUE_H

#include "GenCP/EventChannel.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"
#include "KPX/TransportLayer/Base/DroppedRecordLog.h"
#include "KPX/TransportLayer/Base/EventDataParser.h"

#include <deque>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// Every operation runs with the queue's mutex held (GetMutex): the producer
// core takes it around its calls, the channel around Push.
class EventChannel::EventQueue : public KPX::Tools::BasicLockable<KPX::TransportLayer::Base::EventSource>
{
public:
    class EventDataParser;

    static constexpr uint64_t kHeaderSize = 9;
    // Nobody may be reading the events: beyond this many entries the oldest
    // is dropped for each new one, and logged (rate-limited).
    static constexpr size_t kMaxEntries = 1024;

    explicit EventQueue(uint64_t maxPayloadSize);
    ~EventQueue() override;

    // Appends an entry for an event payload of `length` bytes and raises the
    // new-data signal.
    void Push(const uint8_t* data, uint64_t length, bool byteSwap);

    boost::shared_ptr<KPX::TransportLayer::Base::EventDataParser> GetDataParser() override;
    KPX::Tools::Signal<void()>& GetSignal() override;
    std::size_t GetNumInQueue() override;
    bool IsEmpty() override;
    // Copies the oldest entry to destination (size in: its room, out: the
    // entry's length) and removes it; without a destination only reports the
    // length and keeps the entry (without both it drops the entry).
    void GetData(void* destination, std::size_t* size) override;
    void Flush() override;
    void SetOwnerName(const std::string& owner) override;
    // Entries dropped because the queue was full.
    uint64_t GetNumDropped() const;

private:
    const uint64_t m_MaxPayloadSize;
    boost::shared_ptr<EventDataParser> m_pParser;
    std::deque<std::vector<uint8_t>> m_Entries;
    KPX::TransportLayer::Base::DroppedRecordLog m_Dropped;
    KPX::Tools::BasicSignal<void()> m_Signal;
};

class EventChannel::EventQueue::EventDataParser : public KPX::TransportLayer::Base::EventDataParser
{
public:
    explicit EventDataParser(uint64_t maxPayloadSize);

    // EVENT_DATA_ID (the event id as four hexadecimal digits), EVENT_DATA_VALUE
    // (the payload) and EVENT_DATA_NUMID of one queue entry.
    boost::shared_ptr<const KPX::TransportLayer::Base::Info>
    GetDataInfo(const void* data, std::size_t size, EVENT_DATA_INFO_CMD command) const override;
    bool HasMaxSize() const override;
    std::size_t GetMaxSize() const override;
    bool HasMaxInfoSize() const override;
    std::size_t GetMaxInfoSize() const override;

private:
    const uint64_t m_MaxPayloadSize;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
