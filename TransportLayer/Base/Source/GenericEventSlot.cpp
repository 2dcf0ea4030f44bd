#include "KPX/TransportLayer/Base/GenericEventSlot.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

GenericEventSlot::GenericEventSlot(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source)
    : m_type(type), m_source(source)
{
    if (!source)
        throw Exception("No event source passed.", GC_ERR_INVALID_PARAMETER);
}

boost::shared_ptr<GenericEventSlot> GenericEventSlot::Create(EVENT_TYPE type,
                                                             const boost::shared_ptr<EventSource>& source)
{
    return boost::shared_ptr<GenericEventSlot>(new GenericEventSlot(type, source));
}

boost::shared_ptr<Event> GenericEventSlot::Register()
{
    if (IsRegistered())
        throw Exception("Event is already registered.", GC_ERR_RESOURCE_IN_USE);
    m_event.reset(new GenericEvent(m_type, m_source));
    return m_event;
}

void GenericEventSlot::Unregister()
{
    if (!m_event)
        return;
    m_event->Unregister();
    m_event.reset();
}

bool GenericEventSlot::IsRegistered() const
{
    return static_cast<bool>(m_event);
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
