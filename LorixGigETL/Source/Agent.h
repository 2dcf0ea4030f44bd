// The agent framework every module thread is built on. Caller threads hand
// the agent requests (Request) or activities (Perform, Post) and block until
// the agent thread has finished them; the thread wakes through pipes, serves
// them in its handlers and finishes them. Stopping the agent finishes every
// item still queued: callers wake, requests with result 11.
//
// Thread contract: Request, Perform, Post, RequestStop, SetPulsePeriod and
// WaitStarted may be called from any thread; TakeActivity, FinishActivity,
// DropActivity, CompletePostponed and RetryPostponed only on the agent thread.
// Handlers run on the agent thread without the agent's lock held.
#pragma once

#include "Multiplexer.h"
#include "Request.h"
#include "Signal.h"
#include "Timer.h"

#include <condition_variable>
#include <deque>
#include <llk/ObjectWorks.h>
#include <memory>
#include <set>

namespace llk::gige {

class pAgent : public pMultiplexer
{
public:
    // Tags of the agent's own signalers; subclasses use 0 and above.
    static constexpr int32_t kPulseTag = -1;
    static constexpr int32_t kMessageTag = -2;
    static constexpr int32_t kRequestTag = -3;
    static constexpr int32_t kActivityTag = -4;

    // 0, or 2 when a channel cannot be made.
    uint32_t Init() override;
    ~pAgent() override;

    // 0 when the agent finished the request (its result is in the request);
    // 6 when timeoutMs (0 = no limit) passed: a request not yet taken is
    // withdrawn, one in work is waited for; 11 when the agent takes no work.
    int32_t Request(cRequest* request, uint8_t priority, uint32_t timeoutMs);
    // As Request for an activity; 2 when it cannot be kept.
    int32_t Perform(cActivity* activity, uint8_t priority, uint32_t timeoutMs);
    // Hands over an activity nobody waits for; wakes the agent when asked.
    int32_t Post(cActivity* activity, bool wake, uint8_t priority);
    // Wakes the agent for what was posted without waking it.
    void Wake();

    bool TakeActivity(uint32_t key, cActivity** activity);
    // Wakes the activity's waiter; one posted (nobody waits) is let go.
    void FinishActivity(cActivity* activity);
    void DropActivity(cActivity* activity);
    // Finishes the given postponed request (null: the first) with the result.
    void CompletePostponed(int32_t result, cRequest* request);
    // Offers the postponed requests to OnRequest again, first to last, until
    // one stays postponed.
    void RetryPostponed();

    void SetPulsePeriod(uint32_t ms);
    uint32_t PulsePeriod();
    // 0 once the thread has connected its signalers; 6 when timeoutMs passed.
    int32_t WaitStarted(uint32_t timeoutMs);
    // 11 when the thread is not running; else sets the stop flag and wakes it
    // (the timeout is not used).
    uint32_t RequestStop(uint32_t timeout = 0) override;
    // Requests submitted and not yet taken by the agent thread.
    size_t PendingRequests() { return requests_->PendingCount(); }
    // Activities submitted and not yet taken by the agent thread.
    size_t PendingActivities() { return activities_->PendingCount(); }

protected:
    pAgent() = default;

    virtual bool OnRequest(cRequest*) { return true; }
    virtual void OnTimeout() {}
    virtual void OnPulse() {}
    virtual void OnActivity() {}
    virtual void OnData(int32_t) {}
    virtual void OnTick(int32_t) {}
    virtual void OnSignal(int32_t) {}

    int32_t OnStart() override;
    int32_t OnStop(int32_t result) override;
    int32_t Dispatch(int32_t code, int32_t tag, int32_t kind) override;

private:
    void DrainRequests();
    int32_t SubmitActivity(cActivity* activity, uint8_t priority, bool wake, bool awaited);
    void FinishPostponed(cRequest* request);

    bool requestRaised_ = false;
    bool unwoken_ = false; // an activity posted without a wake waits
    bool requestDrain_ = false;
    Ref<llk::cObjectWorks> requests_;
    std::deque<cRequest*> postponed_; // retained
    Ref<cSignal> requestSignal_;
    Ref<cSignal> messageSignal_;
    Ref<llk::cObjectWorks> activities_;
    std::set<cActivity*> pile_; // retained: accepted and not yet given back
    // Of the pile, the activities nobody waits for: once served they leave
    // the works, instead of waiting there for a collector that never comes.
    std::set<cActivity*> posted_;
    Ref<cSignal> activitySignal_;
    Ref<cTimer> pulse_;

    std::mutex startedMutex_; // protects: started_
    std::condition_variable startedChanged_;
    bool started_ = false;
};

} // namespace llk::gige
