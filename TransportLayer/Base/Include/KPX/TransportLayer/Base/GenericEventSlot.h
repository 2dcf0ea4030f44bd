// A module's place for one event type: makes the event object when the type
// is registered and ends it when the type is unregistered.
#pragma once

#include "KPX/Tools/BasicLockable.h"
#include "KPX/TransportLayer/Base/EventSource.h"
#include "KPX/TransportLayer/Base/GenericEvent.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Callers hold the slot's own mutex around every call (module before slot);
// the slot takes the source's mutex inside.
class GenericEventSlot : public KPX::Tools::BasicLockable<KPX::System::Lockable>
{
public:
    // What becomes of records that reach the source while no event is
    // registered: kept for the next registration, or dropped as they come, so
    // that a consumer registering late sees nothing from before.
    enum class WhileUnregistered { Keep, Discard };

    // "No event source passed." (-1009). With Discard the source is emptied
    // here and stays empty until the first registration.
    static boost::shared_ptr<GenericEventSlot>
    Create(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source, WhileUnregistered mode);
    ~GenericEventSlot() override;

    // A new event object; "Event is already registered." (-1004) while one is.
    boost::shared_ptr<Event> Register();
    // The event object stays alive with its holders but refuses work. With
    // Discard the records it left go too, and the source stays empty until
    // the next registration.
    void Unregister();
    bool IsRegistered() const;
    // Gives the source its owner's name: the module, then the event type.
    void NameSource(const std::string& module);

private:
    GenericEventSlot(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source, WhileUnregistered mode);
    // Empties the source and drops each record it is given; the caller holds
    // the source's mutex.
    void StartDiscarding();

    const EVENT_TYPE m_type;
    const boost::shared_ptr<EventSource> m_source;
    const WhileUnregistered m_mode;
    // protects (with the slot's mutex): m_event.
    boost::shared_ptr<GenericEvent> m_event;
    // protects (with the source's mutex): m_discarding.
    boost::signals2::connection m_discarding;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
