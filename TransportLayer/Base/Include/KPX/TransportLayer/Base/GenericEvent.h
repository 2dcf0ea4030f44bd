// The event object of one registered event type over its event source.
#pragma once

#include "KPX/System/Condition.h"
#include "KPX/TransportLayer/Base/Event.h"
#include "KPX/TransportLayer/Base/EventSource.h"

#include <boost/signals2/connection.hpp>

#include <cstddef>
#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Its mutex is the source's, so the producer pushing a record and a waiting
// GetData meet under one lock. Callers hold GetMutex() around every call; a
// wait gives it up completely, so Kill, Flush and pushes go on meanwhile.
class GenericEvent : public virtual Event
{
public:
    using Event::GetDataInfo;
    using Event::GetInfo;

    // Registered from its creation. "No event source passed." (-1009).
    GenericEvent(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source);
    ~GenericEvent() override;

    boost::shared_ptr<KPX::System::Mutex> GetMutex() const override;

    // Ends registration and wakes a waiting GetData, which then fails with
    // "Event is not registered." (-1006).
    void Unregister();

    bool IsRegistered() override;
    void Flush() override;
    // Ends one waiting GetData, the longest, or when none waits the next
    // one, with "Data retrieval has been killed." (-1012). A call that starts
    // after the kill never takes one aimed at a wait.
    void Kill() override;
    // Returns 0 with a record delivered, or GC_ERR_TIMEOUT when a wait of
    // timeout milliseconds (GENTL_INFINITE: no end) ran out; raises -1011
    // "Timeout while getting data." at once for timeout 0 with nothing queued.
    // The wait runs on the monotonic clock.
    GC_ERROR GetData(void* buffer, std::size_t* size, std::uint64_t timeout) override;
    boost::shared_ptr<const Info> GetDataInfo(const void* data, std::size_t size,
                                              EVENT_DATA_INFO_CMD command) override;
    boost::shared_ptr<const Info> GetInfo(EVENT_INFO_CMD command) override;

private:
    class Waiter;

    void RefuseUnregistered() const;

    const EVENT_TYPE m_type;
    const boost::shared_ptr<EventSource> m_source;
    const boost::shared_ptr<KPX::System::Condition> m_arrived;
    boost::signals2::scoped_connection m_connection;
    // protects (with the source's mutex): every field below.
    bool m_registered;
    // The GetData calls waiting now, longest first; each may have a kill aimed at it.
    Waiter* m_waiters;
    // Kills that found every wait killed or none: for the next GetData calls.
    std::uint64_t m_pendingKills;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
