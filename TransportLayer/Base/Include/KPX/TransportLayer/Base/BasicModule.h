// The event registry of a module: one slot per event type it offers.
#pragma once

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Event.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/GenericEventSlot.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// T is the lockable module class (KPX::Tools::BasicLockable<System> and so
// on). Callers hold the module's mutex around every call; each slot's own
// mutex is taken inside (module before slot). The module's builder adds the
// slots and marks the module initialized; closing uninitializes it and then
// unregisters every event.
template <class T>
class BasicModule : public virtual T
{
public:
    BasicModule() : m_moduleInitialized(false) {}

    ~BasicModule() override
    {
        try {
            m_moduleInitialized = false;
            UnregisterAllEvents();
        } catch (...) {
            // A destructor reports nothing.
        }
    }

    // "Module is not available." (-1006) before the builder ran; "An event
    // with the given ID is not implemented." (-1003) for a type not offered.
    boost::shared_ptr<Event> RegisterEvent(EVENT_TYPE type) override
    {
        const boost::shared_ptr<GenericEventSlot> slot = FindSlot(type);
        KPX::System::SharedMutexGuard guard(slot->GetMutex());
        return slot->Register();
    }

    // The checks of RegisterEvent, then "Event is not registered." (-1002).
    void UnregisterEvent(EVENT_TYPE type) override
    {
        const boost::shared_ptr<GenericEventSlot> slot = FindSlot(type);
        KPX::System::SharedMutexGuard guard(slot->GetMutex());
        if (!slot->IsRegistered())
            throw Exception("Event is not registered.", GC_ERR_NOT_INITIALIZED);
        slot->Unregister();
    }

    // "Module is already initialized." (-1001) while initialized; afterwards
    // the module offers no event.
    void UnregisterAllEvents()
    {
        if (m_moduleInitialized)
            throw Exception("Module is already initialized.", GC_ERR_ERROR);
        for (auto& entry : m_slots) {
            if (!entry.second)
                continue;
            KPX::System::SharedMutexGuard guard(entry.second->GetMutex());
            if (entry.second->IsRegistered())
                entry.second->Unregister();
        }
        m_slots.clear();
    }

    // "Module is not initialized." (-1001) when it is not.
    void Uninitialize()
    {
        if (!m_moduleInitialized)
            throw Exception("Module is not initialized.", GC_ERR_ERROR);
        m_moduleInitialized = false;
    }

protected:
    // For the builder. The slot's source names the module, with its ID when
    // given, and the event type in its log lines.
    void AddEventSlot(EVENT_TYPE type, const boost::shared_ptr<GenericEventSlot>& slot,
                      const std::string& id = std::string())
    {
        if (slot)
            slot->NameSource(id.empty() ? this->GetModuleName() : this->GetModuleName() + " " + id);
        m_slots[type] = slot;
    }
    void MarkModuleInitialized() { m_moduleInitialized = true; }
    bool IsModuleInitialized() const { return m_moduleInitialized; }

private:
    boost::shared_ptr<GenericEventSlot> FindSlot(EVENT_TYPE type) const
    {
        if (!m_moduleInitialized)
            throw Exception("Module is not available.", GC_ERR_INVALID_HANDLE);
        const auto found = m_slots.find(type);
        if (found == m_slots.end())
            throw Exception("An event with the given ID is not implemented.", GC_ERR_NOT_IMPLEMENTED);
        if (!found->second)
            throw Exception("Could not access event.", GC_ERR_ERROR);
        return found->second;
    }

    // protects (with the module's mutex): both fields.
    bool m_moduleInitialized;
    std::map<EVENT_TYPE, boost::shared_ptr<GenericEventSlot>> m_slots;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
