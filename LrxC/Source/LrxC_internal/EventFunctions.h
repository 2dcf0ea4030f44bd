// The producer's event entry points that event registrations and listener threads call. Filled
// from the producer's entry table; a null entry is a function the producer does not export.
#pragma once

#include "GenTL.h"

namespace lrx {

struct tEventFunctions
{
    PGCRegisterEvent registerEvent = nullptr;
    PGCUnregisterEvent unregisterEvent = nullptr;
    PEventGetData getData = nullptr;
    PEventGetInfo getInfo = nullptr;
    PEventGetDataInfo getDataInfo = nullptr; // module event ids and values
    PEventKill kill = nullptr;
    PEventFlush flush = nullptr;
};

} // namespace lrx
