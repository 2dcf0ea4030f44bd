// A thread that waits on up to 64 signalers at once (poll, so descriptor
// numbers of any size are fine) and dispatches each one that became readable
// by its kind and tag. The signaler set may change from any thread; the loop
// picks changes up at its next pass.
#pragma once

#include "Ref.h"
#include "Signaler.h"

#include <cstdint>
#include <llk/Thread.h>
#include <mutex>
#include <vector>

namespace llk::gige {

class pMultiplexer : public llk::pThread
{
public:
    static constexpr size_t kMaxSignalers = 64;

    // 0, or 2 when the thread's record cannot be made.
    uint32_t Init() override { return llk::pThread::Init(); }

    // 0; a signaler already connected is not added twice; a 65th is refused
    // with 2 and a console trace line.
    int32_t Connect(pSignaler* signaler);
    // 0; a signaler not connected changes nothing.
    int32_t Disconnect(pSignaler* signaler);
    void SetTimeout(uint32_t ms);
    uint32_t Timeout();

    // Clears the stop flag and starts the thread: 0, or 2.
    uint32_t Start() override;

    std::recursive_mutex& Mutex() { return mutex_; }

protected:
    pMultiplexer() = default;

    // The thread body: the wait-and-dispatch loop.
    uint32_t Run() override;
    // Runs on the thread before the loop; non-zero skips the loop.
    virtual int32_t OnStart() { return 0; }
    // Runs on the thread after the loop with its result; answers the thread's.
    virtual int32_t OnStop(int32_t result) { return result; }
    // code 0: the signaler of tag and kind fired; 6: the wait timed out; 1: it
    // failed. Non-zero ends the loop.
    virtual int32_t Dispatch(int32_t code, int32_t tag, int32_t kind) = 0;

    // Under the lock.
    bool stopFlag_ = false;

private:
    struct Entry
    {
        pSignaler* signaler;
        int descriptor;
        int32_t tag;
        int32_t kind;
    };

    std::recursive_mutex mutex_; // protects: set_, changed_, timeout_, stopFlag_ and the subclass's state
    std::vector<Ref<pSignaler>> set_;
    bool changed_ = true;
    uint32_t timeout_ = 0;
};

} // namespace llk::gige
