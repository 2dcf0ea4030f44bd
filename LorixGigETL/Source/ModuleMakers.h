// Where the module classes plug into the opening steps. Each maker answers a
// new, started module (the producer's reference, given up by Dispose) or null
// with *code set to the GenTL or internal code of the failure.
//
// Called under the producer's global lock (find excepted). The defaults in ModuleMakers.cpp
// are replaced as the modules are built; tests may swap them in-process.
// A module made here is closed through the lifecycle hooks of pModule
// (OpenAccess, IsGone, Shutdown, Dispose): a kit object overrides Dispose to
// stop its agent and release itself.
#pragma once

#include "DiscoveredDevice.h"

#include <GenTL.h>
#include <cstdint>
#include <functional>

namespace llk {
class cXMLBundle;
}

namespace gige {

class pModule;

struct ModuleMakers
{
    // cSystem, initialised and started.
    std::function<pModule*(int32_t* code)> system;
    // cInterface for an interface ID (GC_ERR_INVALID_ID for an unknown one).
    std::function<pModule*(pModule* system, const char* id, uint32_t modeWord, llk::cXMLBundle* settings,
                           int32_t* code)>
        interface;
    // Finds a device ID on the interface: 0 with *record filled (its access
    // status is what the access rules read), else the lookup's code
    // (GC_ERR_INVALID_ID for a device found nowhere). May wait for the
    // device's first probe answer: called without the global lock.
    std::function<int32_t(pModule* interface, const char* id, tDiscoveredDevice* record)> find;
    // cDevice for a device found by find (its agent started, the camera not
    // yet opened).
    std::function<pModule*(pModule* interface, const tDiscoveredDevice& record, int32_t* code)> device;
    // cStream for a stream ID of the device (GC_ERR_INVALID_ID for another).
    std::function<pModule*(pModule* device, const char* id, llk::cXMLBundle* settings, uint32_t modeWord,
                           int32_t* code)>
        stream;
    // cStreamBuffer over the caller's memory (null: the buffer allocates
    // size bytes), told its handle (the reserved key), announced to the
    // stream, and queued when asked. Refuses with GC_ERR_BUSY while the
    // stream acquires (not for a queued announcement) and with
    // GC_ERR_RESOURCE_IN_USE for caller memory that an announced buffer
    // already holds.
    std::function<pModule*(pModule* stream, uint64_t handle, void* memory, size_t size, void* userPointer,
                           bool queue, int32_t* code)>
        buffer;
};

ModuleMakers& Makers();

} // namespace gige
