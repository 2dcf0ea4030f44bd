// The gate in front of every call into a producer. The exit-time stop closes it once the library's
// own threads have left the producers: the producers' finalisers run next, and a thread of the
// library still running then (a shutdown on another thread, a callback's thread on its way out)
// is answered GC_ERR_NOT_INITIALIZED without entering a finalised producer.
//
// Threads: any. Never destroyed: threads still running at the process's end pass it.
#pragma once

#include "GenTL.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lrx {

class ProducerGate
{
public:
    static ProducerGate& Instance();

    // True when the caller may call into a producer (then Leave); false once closed.
    bool Enter();
    void Leave();
    // Refuses every later call and waits until the calls inside a producer have returned (they
    // wait for no callback of the library).
    void Close();

private:
    ProducerGate() = default;

    std::atomic<uint32_t> mInside{0};
    std::atomic<bool> mClosed{false};
    std::mutex mMutex; // with mLeft, the closing thread's wait for the last call to leave
    std::condition_variable mLeft;
};

// One call into a producer, counted in while it runs.
class ProducerPass
{
public:
    ProducerPass() : mEntered(ProducerGate::Instance().Enter()) {}
    ~ProducerPass()
    {
        if (mEntered)
            ProducerGate::Instance().Leave();
    }
    ProducerPass(const ProducerPass&) = delete;
    ProducerPass& operator=(const ProducerPass&) = delete;
    bool Entered() const { return mEntered; }

private:
    bool mEntered;
};

// The producer's function called through the gate; GC_ERR_NOT_INITIALIZED, uncalled, once closed.
template <typename Function, typename... Args> GC_ERROR ThroughProducerGate(Function function, Args... args)
{
    const ProducerPass pass;
    return pass.Entered() ? function(args...) : GC_ERR_NOT_INITIALIZED;
}

} // namespace lrx
