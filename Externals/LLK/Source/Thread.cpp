#include "llk/Thread.h"

#include "llk/AutoreleasePool.h"

#include <cerrno>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace llk {

namespace {

thread_local pThread* tCurrentThread = nullptr;

struct tFifoRange
{
    int lowest;
    int highest;
};

const tFifoRange& FifoRange()
{
    static const tFifoRange range{sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO)};
    return range;
}

} // namespace

uint32_t pThread::Init()
{
    mEnded = Retained(cEvent::New());
    return mEnded ? kOK : kNoMemory;
}

pThread::~pThread()
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> guard(mStateLock);
        thread = mThread;
        mThread = 0;
    }
    if (thread != 0) {
        // Released on its own thread: joining would wait for itself.
        if (pthread_equal(thread, pthread_self()))
            pthread_detach(thread);
        else
            pthread_join(thread, nullptr);
    }
    ReleaseField(mEnded);
}

uint32_t pThread::Start()
{
    std::lock_guard<std::mutex> guard(mStateLock);
    if (mThread != 0)
        return kOK;
    FifoRange();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return kNoMemory;
    if (geteuid() == 0)
        pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    mFlagA = 0;
    mFlagB = 0;
    mEnded->Reset();
    // The running body holds its own reference, so that the owner may let go of the object early.
    Retain();
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, &pThread::ThreadMain, this);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        Release();
        return kNoMemory;
    }
    mThread = thread;
    return kOK;
}

void* pThread::ThreadMain(void* argument)
{
    pThread* self = static_cast<pThread*>(argument);
    // Nothing in the kit cancels threads; keep cancellation off so that no lock is left held.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    {
        // Wait until Start has recorded the identifier.
        std::lock_guard<std::mutex> guard(self->mStateLock);
    }
    // A body that opens no pool of its own still has one; it also takes what the object's
    // destructor may autorelease when the last reference goes here.
    cAutoreleasePool pool;
    tCurrentThread = self;
    self->mRunResult = self->Run();
    self->mEnded->Signal(0);
    tCurrentThread = nullptr;
    pool.Drain();
    self->Release();
    return nullptr;
}

uint32_t pThread::RequestStop(uint32_t)
{
    return kNotSupported;
}

uint32_t pThread::Join(uint32_t timeout)
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> guard(mStateLock);
        thread = mThread;
    }
    if (thread == 0)
        return kOK;
    if (pthread_equal(thread, pthread_self()) || mExiting.load())
        return kBusy;
    const uint32_t rc = mEnded->Wait(timeout, nullptr);
    if (rc != kOK)
        return rc;
    // Woken by the thread's exit, not by the body's end: the thread never ends.
    if (mExiting.load())
        return kBusy;
    std::lock_guard<std::mutex> guard(mStateLock);
    if (mThread != thread)
        return kOK;
    pthread_join(thread, nullptr);
    mThread = 0;
    return kOK;
}

uint32_t pThread::Run()
{
    return kOK;
}

uint32_t pThread::Stop(uint32_t timeout)
{
    const uint32_t rc = RequestStop(timeout);
    if (rc != kOK)
        return rc;
    return Join(timeout);
}

bool pThread::IsAlive()
{
    std::lock_guard<std::mutex> guard(mStateLock);
    return mThread != 0 && pthread_kill(mThread, 0) == 0;
}

bool pThread::HasEnded()
{
    return mEnded->IsSignalled() && !mExiting.load();
}

void pThread::ExitsOnThisThread()
{
    pThread* self = tCurrentThread;
    if (self == nullptr || self->mExiting.exchange(true))
        return;
    // Wakes the joins waiting already; each then finds the thread exiting.
    self->mEnded->Signal(0);
    self->Exiting();
}

int pThread::PriorityForLevel(uint32_t level, int lowest, int highest)
{
    static const float kFractions[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    if (level == 0)
        return lowest;
    if (level >= 6)
        return highest;
    return lowest + static_cast<int>(static_cast<float>(highest - lowest + 1) * kFractions[level - 1]);
}

uint32_t pThread::LevelForPriority(int priority, int lowest, int highest)
{
    const float x = static_cast<float>(priority - lowest) / static_cast<float>(highest + 1 - lowest);
    if (x > 0.9f)
        return 6;
    if (x > 0.7f)
        return 5;
    if (x > 0.5f)
        return 4;
    if (x > 0.3f)
        return 3;
    if (x > 0.1f)
        return 2;
    if (x > 0.0f)
        return 1;
    return 0;
}

uint32_t pThread::SetPriority(uint32_t level)
{
    if (level > 6)
        return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mStateLock);
    if (mThread == 0 || geteuid() != 0)
        return kOK;
    sched_param parameter{};
    parameter.sched_priority = PriorityForLevel(level, FifoRange().lowest, FifoRange().highest);
    return pthread_setschedparam(mThread, SCHED_FIFO, &parameter) == 0 ? kOK : kFailed;
}

uint32_t pThread::GetPriority(uint32_t* level)
{
    std::lock_guard<std::mutex> guard(mStateLock);
    if (mThread == 0)
        return kFailed;
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(mThread, &policy, &parameter) != 0)
        return kFailed;
    if (level)
        *level = LevelForPriority(parameter.sched_priority, FifoRange().lowest, FifoRange().highest);
    return kOK;
}

pthread_t pThread::Handle()
{
    std::lock_guard<std::mutex> guard(mStateLock);
    return mThread;
}

uint32_t pThread::RunResult()
{
    return mRunResult;
}

pThread* pThread::Current()
{
    return tCurrentThread;
}

} // namespace llk
