/*
 * Stores each received event as one self-describing byte block and later decodes such blocks for
 * the consumer. Push puts a 9-byte header in front of the raw payload, GetData hands out whole
 * blocks from the oldest on, and the parser reads ID and payload back from a block the consumer
 * holds. Both sides share the offsets below and the payload limit given at construction. The queue
 * does no locking of its own, whereas the parser uses no queue state and needs no lock.
 */
#include "GenCP/EventQueue.h"

#include "GenCP/FieldAccess.h"
#include "KPX/System/Environment.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <algorithm>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;

// The length follows the flag byte and fills bytes 1 to 8, which ends the header at 9.
constexpr size_t kLengthOffset = 1;
// Nine header bytes plus the 2-byte event size put the event ID at bytes 11 and 12.
constexpr size_t kEventIdOffset = 9 + 2;

} // namespace

// ---- EventQueue -----------------------------------------------------------------

EventChannel::EventQueue::EventQueue(uint64_t maxPayloadSize)
    : m_MaxPayloadSize(maxPayloadSize), m_pParser(boost::make_shared<EventDataParser>(maxPayloadSize)),
      m_Dropped("Camera event queue")
{
}

EventChannel::EventQueue::~EventQueue() {}

void EventChannel::EventQueue::Push(const uint8_t* data, uint64_t length, bool byteSwap)
{
    if (!data) {
        throw BaseException("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    }
    // The upper bound is what makes the parser's GetMaxSize true for every entry.
    if (length < kMinimumPayloadSize || length > m_MaxPayloadSize) {
        throw BaseException("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    }
    // A payload of 20 bytes gives an entry of 29.
    std::vector<uint8_t> entry(length + kHeaderSize, 0);
    entry[0] = byteSwap ? 1 : 0;
    // Stores the payload length alone, 20 in that example, not the entry's size. It is kept in
    // host order whatever byteSwap says, since the flag concerns only the fields inside the
    // payload.
    StoreField<uint64_t>(&entry[kLengthOffset], length, false);
    std::memcpy(&entry[kHeaderSize], data, length);
    // Making room before the append keeps the queue at 1024 entries at most: the 1025th event
    // pushes out the first.
    if (m_Entries.size() >= kMaxEntries) {
        m_Entries.pop_front();
        m_Dropped.Dropped();
    }
    m_Entries.push_back(std::move(entry));
    try {
        // Raised after the append, so the entry is already there to be found, and with the queue's
        // mutex still held by the caller.
        m_Signal();
    } catch (...) {
        // A receiver's failure is not the event's.
    }
}

// The parser keeps nothing but the payload limit, so a caller may go on using it after the queue
// is gone.
boost::shared_ptr<KPX::TransportLayer::Base::EventDataParser> EventChannel::EventQueue::GetDataParser()
{
    return m_pParser;
}

KPX::Tools::Signal<void()>& EventChannel::EventQueue::GetSignal()
{
    return m_Signal;
}

std::size_t EventChannel::EventQueue::GetNumInQueue()
{
    return m_Entries.size();
}

bool EventChannel::EventQueue::IsEmpty()
{
    return m_Entries.empty();
}

void EventChannel::EventQueue::GetData(void* destination, std::size_t* size)
{
    if (m_Entries.empty()) {
        throw BaseException("No data in the queue.", GC_ERR_ERROR);
    }
    const std::vector<uint8_t>& entry = m_Entries.front();
    if (destination) {
        if (!size) {
            throw BaseException("No size passed.", GC_ERR_INVALID_PARAMETER);
        }
        // Throws before anything is changed: the entry stays at the front and *size keeps the
        // caller's value, so the call can be repeated with a larger buffer.
        if (*size < entry.size()) {
            throw BaseException("Data size too small.", GC_ERR_BUFFER_TOO_SMALL);
        }
        std::memcpy(destination, entry.data(), entry.size());
        *size = entry.size();
    } else if (size) {
        // A consumer asks for the size first to size its buffer; the entry
        // must still be there for the call that takes it.
        *size = entry.size();
        return;
    }
    // Must follow the copy and the size report, because entry refers to the element removed here.
    m_Entries.pop_front();
    // Passes on whether this removal emptied the queue; Flush reports the same with a plain true.
    m_Dropped.Taken(m_Entries.empty());
}

uint64_t EventChannel::EventQueue::GetNumDropped() const
{
    return m_Dropped.GetNumDropped();
}

void EventChannel::EventQueue::Flush()
{
    m_Entries.clear();
    m_Dropped.Taken(true);
}

void EventChannel::EventQueue::SetOwnerName(const std::string& owner)
{
    m_Dropped.SetOwner(owner);
}

// ---- EventDataParser ------------------------------------------------------------

EventChannel::EventQueue::EventDataParser::EventDataParser(uint64_t maxPayloadSize)
    : m_MaxPayloadSize(maxPayloadSize)
{
    // The queue creates its parser in its initializer list, so a limit below 12 makes the queue's
    // construction fail as well and reaches the caller of GetEventQueue.
    if (maxPayloadSize < kMinimumPayloadSize) {
        throw BaseException("Size too small for event command data.", GC_ERR_BUFFER_TOO_SMALL);
    }
}

boost::shared_ptr<const KPX::TransportLayer::Base::Info>
EventChannel::EventQueue::EventDataParser::GetDataInfo(const void* data, std::size_t size,
                                                       EVENT_DATA_INFO_CMD command) const
{
    if (!data) {
        throw BaseException("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    }
    // The smallest valid entry has 9 + 12 = 21 bytes, so 20 is refused. Passing this test also
    // keeps the subtraction below from wrapping and the event ID within the data.
    if (size <= kHeaderSize + kMinimumPayloadSize - 1) {
        throw BaseException("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    }
    const auto* entry = static_cast<const uint8_t*>(data);
    const uint64_t length = LoadField<uint64_t>(entry + kLengthOffset, false);
    // The buffer may be larger than the entry but not smaller. With a size of 64, stored lengths
    // from 12 to 55 are accepted.
    if (length < kMinimumPayloadSize || length > size - kHeaderSize) {
        throw BaseException("Event data contains invalid payload size.", GC_ERR_INVALID_PARAMETER);
    }
    if (entry[0] > 1) {
        throw BaseException("Event data contains invalid endianess.", GC_ERR_INVALID_PARAMETER);
    }
    const bool swap = static_cast<int32_t>(entry[0]) != KPX::System::Environment::GetByteOrder();
    const uint16_t eventId = LoadField<uint16_t>(entry + kEventIdOffset, swap);
    switch (command) {
    case EVENT_DATA_ID:
        // Pads with zeros to four upper-case digits, so an ID of 0x2A becomes "002A".
        return boost::make_shared<StringInfo>(boost::str(boost::format("%1$04X") % eventId));
    case EVENT_DATA_VALUE:
        // Leaves out the 9 header bytes but keeps the event size, ID and timestamp in front of the
        // event data. The stored length is used rather than size, so spare room in the caller's
        // buffer is not reported.
        return boost::make_shared<BufferInfo>(entry + kHeaderSize, static_cast<std::size_t>(length));
    case EVENT_DATA_NUMID:
        return boost::make_shared<UInt64Info>(eventId);
    default:
        throw BaseException("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
}

bool EventChannel::EventQueue::EventDataParser::HasMaxSize() const
{
    return true;
}

std::size_t EventChannel::EventQueue::EventDataParser::GetMaxSize() const
{
    // The largest entry Push can build, header included: a limit of 1024 gives 1033.
    return m_MaxPayloadSize + kHeaderSize;
}

bool EventChannel::EventQueue::EventDataParser::HasMaxInfoSize() const
{
    return true;
}

std::size_t EventChannel::EventQueue::EventDataParser::GetMaxInfoSize() const
{
    // The payload for EVENT_DATA_VALUE, the id text with its zero (5) or the
    // numeric id (8).
    return std::max<uint64_t>(m_MaxPayloadSize, 8);
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
