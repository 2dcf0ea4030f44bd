// A bounded first-in first-out queue of event records of type T.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/BasicSignal.h"
#include "KPX/TransportLayer/Base/BasicEventDataParser.h"
#include "KPX/TransportLayer/Base/DroppedRecordLog.h"
#include "KPX/TransportLayer/Base/EventSource.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Callers hold GetMutex() around every call. A queue nobody reads must not
// grow without end: at capacity, Push drops the oldest record, counts it and
// logs it (rate-limited, see DroppedRecordLog).
template <class T>
class BasicEventQueue : public KPX::Tools::BasicLockable<EventSource>
{
public:
    static const std::size_t kDefaultCapacity = 1024;

    // A capacity of 0 is taken as 1.
    explicit BasicEventQueue(std::size_t capacity = kDefaultCapacity)
        : m_parser(new BasicEventDataParser<T>()), m_capacity(capacity == 0 ? 1 : capacity),
          m_dropped("Event queue")
    {
    }

    // Appends the record and raises the signal; a slot's exception is dropped.
    void Push(const T& record)
    {
        if (m_records.size() >= m_capacity) {
            m_records.pop_front();
            m_dropped.Dropped();
        }
        m_records.push_back(record);
        try {
            m_signal();
        } catch (...) {
            // The record is queued whatever a listener does.
        }
    }

    // Records dropped because the queue was full.
    std::uint64_t GetNumDropped() const { return m_dropped.GetNumDropped(); }

    boost::shared_ptr<EventDataParser> GetDataParser() override { return m_parser; }
    KPX::Tools::Signal<void()>& GetSignal() override { return m_signal; }
    std::size_t GetNumInQueue() override { return m_records.size(); }
    void SetOwnerName(const std::string& owner) override { m_dropped.SetOwner(owner); }
    bool IsEmpty() override { return m_records.empty(); }

    // "No data in the queue." (-1001); with a buffer, "No size passed."
    // (-1009) and "Data size too small." (-1016, below 16 bytes or one record)
    // leave the record; otherwise the record is copied whole. Without a buffer
    // only its size is reported. Either way the record is then removed.
    void GetData(void* buffer, std::size_t* size) override
    {
        if (m_records.empty())
            throw Exception("No data in the queue.", GC_ERR_ERROR);
        if (buffer != nullptr) {
            if (size == nullptr)
                throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
            if (*size < kMinimumEventDataSize || *size < sizeof(T))
                throw Exception("Data size too small.", GC_ERR_BUFFER_TOO_SMALL);
            std::memcpy(buffer, static_cast<const void*>(&m_records.front()), sizeof(T));
            *size = sizeof(T);
        } else if (size != nullptr) {
            *size = sizeof(T);
        }
        m_records.pop_front();
        m_dropped.Taken(m_records.empty());
    }

    void Flush() override
    {
        m_records.clear();
        m_dropped.Taken(true);
    }

private:
    const boost::shared_ptr<EventDataParser> m_parser;
    const std::size_t m_capacity;
    // protects (with GetMutex(), held by the callers): m_records, m_dropped.
    std::deque<T> m_records;
    DroppedRecordLog m_dropped;
    KPX::Tools::BasicSignal<void()> m_signal;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
