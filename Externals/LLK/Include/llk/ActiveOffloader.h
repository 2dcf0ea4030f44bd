// Runs functions on a worker thread of its own and reports them back to active objects.
#pragma once

#include "llk/ActiveScheduler.h"
#include "llk/Function.h"

#include <cstdint>
#include <memory>

namespace llk {

struct tOffloaderCore;

// Thread-safe. A job is a function object for a target active object, with an optional completion
// activity that is posted to the target (function object as argument) once the function has run.
// Each job is reported exactly once to the delegate: JobDone after it ran, JobDropped when it was
// removed unrun (by FlushFor, DropFor or destruction). The posted flag tells whether the completion
// activity reached the target; when it is false the function object stays the delegate's concern.
// Destroying the offloader stops the worker (waiting for the job in hand unless this happens on the
// worker itself). A job whose function calls exit (pThread::ExitsOnThisThread on the worker) counts
// as run from then on: its completion activity is posted, no wait or destruction waits for it, and
// it is never reported to the delegate. Codes: 11 closing, 2 out of memory.
class cActiveOffloader : public pObject
{
public:
    // Told about finished and dropped jobs, on the worker or on the thread that drops them.
    class pDelegate
    {
    public:
        virtual ~pDelegate() = default;
        virtual void JobDone(cFunction* function, bool posted);
        virtual void JobDropped(cFunction* function, bool posted);
    };

    // Decides whether a waiting job of a target is flushed.
    using tFilter = bool (*)(cFunction* function, void* context);

    // New offloader with a started worker (autoreleased), or null (also for a null scheduler).
    // The scheduler is retained, the delegate is not.
    static cActiveOffloader* New(cActiveScheduler* scheduler, pDelegate* delegate);
    // The same, keeping the owner's context word (pObject::Context).
    static cActiveOffloader* New(void* context, cActiveScheduler* scheduler, pDelegate* delegate);

    uint32_t Init() override { return kNotSupported; }
    ~cActiveOffloader() override;
    uint32_t ClassCode() const override { return kClassActiveOffloader; }
    const char* ClassName() const override { return "cActiveOffloader"; }

    // Queues a job without completion activity at priority 0..255 (target and function retained).
    uint32_t Post(pActiveObject* target, cFunction* function, uint8_t priority);
    // Queues a job whose completion activity is posted to the target after the run.
    uint32_t PostData(pActiveObject* target, cFunction* function, const tActivity& activity,
                      uint8_t priority);
    // Removes the target's waiting jobs that the filter accepts (null: all) and reports them dropped;
    // with wait, also returns only once no accepted job of the target is running (one it saw running
    // has then also let go of its target and function). The filter only sees functions that a job
    // still holds.
    uint32_t FlushFor(pActiveObject* target, tFilter filter, void* context, bool wait);
    // As FlushFor for the target's jobs, or only those of the function when one is given.
    uint32_t DropFor(pActiveObject* target, cFunction* function, bool wait);
    // On an offloader's worker whose job in hand never returns (the process ends inside it): the
    // job counts as finished for every wait, the jobs waiting are dropped (reported as by DropFor)
    // and no other job runs; the job keeps its target and function. Nothing elsewhere.
    static void LeaveJobOnThisThread();

private:
    uint32_t Setup(void* context, cActiveScheduler* scheduler, pDelegate* delegate);

    std::shared_ptr<tOffloaderCore> mCore;
};

} // namespace llk
