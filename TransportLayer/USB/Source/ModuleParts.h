// Steps that the USB modules share: finding a register's slot and connecting
// a register handler for as long as the module lives.
#pragma once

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

// The last steps of closing a module: its port stops serving and drops its
// registers and descriptions, its events are unregistered and dropped. Each
// step goes on whatever the one before reported.
template <class PortBase, class ModuleBase>
void CloseModuleBases(PortBase& port, ModuleBase& module)
{
    try {
        if (port.IsInitialized())
            port.Uninitialize();
        port.ClearRegisters();
    } catch (...) {
        // Closing goes on whatever the port reports.
    }
    try {
        try {
            module.Uninitialize();
        } catch (...) {
            // Not initialized: nothing to undo.
        }
        module.UnregisterAllEvents();
    } catch (...) {
        // As above, for the events.
    }
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
