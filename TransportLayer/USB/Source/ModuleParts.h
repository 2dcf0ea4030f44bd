// Steps that the USB modules share: finding a register's slot, connecting a
// register handler for as long as the module lives, and the close steps.
#pragma once

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"

#include <GenTL.h>

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace USB {

inline const ModuleRegisterSlot& SlotOf(const ModuleRegisterMap& map, const char* node)
{
    for (std::size_t i = 0; i < map.count; ++i) {
        if (std::strcmp(map.slots[i].node, node) == 0)
            return map.slots[i];
    }
    throw Base::Exception("Unknown register node.", GC_ERR_ERROR);
}

// Connects handler to signal for as long as module (owned by a shared pointer) lives.
template <class Signal, class Module, class Handler>
void ConnectTracked(Signal& signal, Module& module, const Handler& handler)
{
    typename Signal::slot_type slot(handler);
    slot.track(module.shared_from_this());
    signal.Connect(slot);
}

// Closes an open child module under its own lock; what it reports is dropped.
template <class Child>
void CloseChild(const boost::shared_ptr<Child>& child)
{
    try {
        KPX::System::SharedMutexGuard guard(child->GetMutex());
        if (child->IsOpen())
            child->Close();
    } catch (...) {
        // The parent closes whatever its child reports.
    }
}

// The last close steps of a module whose port base is PortBase and whose
// event base is EventBase: the port closed and emptied, then the events
// unregistered. Each step runs whatever the one before reported.
template <class PortBase, class EventBase, class Module>
void ClosePortAndEvents(Module& module)
{
    try {
        if (module.PortBase::IsInitialized())
            module.PortBase::Uninitialize();
        module.ClearRegisters();
    } catch (...) {
        // Closing goes on whatever the port reports.
    }
    try {
        module.EventBase::Uninitialize();
    } catch (...) {
        // Not initialised: nothing to undo.
    }
    try {
        module.UnregisterAllEvents();
    } catch (...) {
        // As above, for the events.
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
