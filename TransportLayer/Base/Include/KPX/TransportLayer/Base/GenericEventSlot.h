// A module's place for one event type: makes the event object when the type
// is registered and ends it when the type is unregistered.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/TransportLayer/Base/EventSource.h"
#include "KPX/TransportLayer/Base/GenericEvent.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Callers hold the slot's own mutex around every call (module before slot).
class GenericEventSlot : public KPX::Tools::BasicLockable<KPX::System::Lockable>
{
public:
    // "No event source passed." (-1009).
    static boost::shared_ptr<GenericEventSlot> Create(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source);

    // A new event object; "Event is already registered." (-1004) while one is.
    boost::shared_ptr<Event> Register();
    // The event object stays alive with its holders but refuses work.
    void Unregister();
    bool IsRegistered() const;

private:
    GenericEventSlot(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source);

    const EVENT_TYPE m_type;
    const boost::shared_ptr<EventSource> m_source;
    // protects (with the slot's mutex): m_event.
    boost::shared_ptr<GenericEvent> m_event;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
