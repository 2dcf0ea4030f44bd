// The state a producer's event listener shares with its listener threads.
#pragma once

#include "EventFunctions.h"
#include "llk/ActiveScheduler.h"
#include "llk/Mutex.h"
#include "llk/ObjectMap.h"
#include "llk/ObjectPool.h"

namespace lrx {

struct tListenerRecord
{
    // Spare event data blocks kept for reuse.
    static constexpr uint32_t kPoolMaximum = 32;

    ~tListenerRecord()
    {
        llk::ReleaseField(threads);
        llk::ReleaseField(pool);
        llk::ReleaseField(mutex);
        llk::ReleaseField(scheduler);
    }

    llk::cActiveScheduler* scheduler = nullptr; // retained; runs the actors
    tEventFunctions functions;
    llk::cMutex* mutex = nullptr; // protects: pool, threads, ended
    llk::cObjectPool* pool = nullptr;
    // Actor (by address) -> map of listener tag -> llk::cEventThread.
    llk::cObjectMap* threads = nullptr;
    // The listener's threads were ended for good: no event is added any more.
    bool ended = false;
};

} // namespace lrx
