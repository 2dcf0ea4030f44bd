#include "KPX/TransportLayer/Base/GenericEventSlot.h"

#include "KPX/System/SharedMutexGuard.h"

#include <boost/format.hpp>

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

std::string EventTypeName(EVENT_TYPE type)
{
    switch (type) {
    case EVENT_ERROR: return "EVENT_ERROR";
    case EVENT_NEW_BUFFER: return "EVENT_NEW_BUFFER";
    case EVENT_FEATURE_INVALIDATE: return "EVENT_FEATURE_INVALIDATE";
    case EVENT_FEATURE_CHANGE: return "EVENT_FEATURE_CHANGE";
    case EVENT_REMOTE_DEVICE: return "EVENT_REMOTE_DEVICE";
    case EVENT_MODULE: return "EVENT_MODULE";
    // Not std::to_string: its digit table is a unique symbol, which would pin
    // a producer that links this in memory after dlclose.
    default: return (boost::format("event %1%") % static_cast<std::int32_t>(type)).str();
    }
}

} // namespace

GenericEventSlot::GenericEventSlot(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source,
                                   WhileUnregistered mode)
    : m_type(type), m_source(source), m_mode(mode)
{
    if (!source)
        throw Exception("No event source passed.", GC_ERR_INVALID_PARAMETER);
    if (m_mode == WhileUnregistered::Discard) {
        KPX::System::SharedMutexGuard guard(m_source->GetMutex());
        StartDiscarding();
    }
}

GenericEventSlot::~GenericEventSlot()
{
    try {
        // Records are pushed under the source's mutex: once this returns no
        // discard handler runs or starts.
        KPX::System::SharedMutexGuard guard(m_source->GetMutex());
        m_discarding.disconnect();
    } catch (...) {
        // A destructor reports nothing.
    }
}

boost::shared_ptr<GenericEventSlot> GenericEventSlot::Create(EVENT_TYPE type,
                                                             const boost::shared_ptr<EventSource>& source,
                                                             WhileUnregistered mode)
{
    return boost::shared_ptr<GenericEventSlot>(new GenericEventSlot(type, source, mode));
}

void GenericEventSlot::StartDiscarding()
{
    m_source->Flush();
    // The source outlives the connection: the destructor ends it first.
    EventSource* const source = m_source.get();
    m_discarding = m_source->GetSignal().Connect([source] { source->Flush(); });
}

boost::shared_ptr<Event> GenericEventSlot::Register()
{
    if (IsRegistered())
        throw Exception("Event is already registered.", GC_ERR_RESOURCE_IN_USE);
    // One hold of the source's mutex, so no record falls between the end of
    // the discarding and the event's own handler.
    KPX::System::SharedMutexGuard guard(m_source->GetMutex());
    m_event.reset(new GenericEvent(m_type, m_source));
    m_discarding.disconnect();
    return m_event;
}

void GenericEventSlot::Unregister()
{
    if (!m_event)
        return;
    m_event->Unregister();
    m_event.reset();
    if (m_mode == WhileUnregistered::Discard) {
        KPX::System::SharedMutexGuard guard(m_source->GetMutex());
        StartDiscarding();
    }
}

void GenericEventSlot::NameSource(const std::string& module)
{
    KPX::System::SharedMutexGuard guard(m_source->GetMutex());
    m_source->SetOwnerName(module + ", " + EventTypeName(m_type));
}

bool GenericEventSlot::IsRegistered() const
{
    return static_cast<bool>(m_event);
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
