/*
 * Passes work from caller threads to one agent thread and back. Request and SubmitActivity file an
 * item with a tracker under the agent's lock and raise a signal; the agent thread wakes in
 * Dispatch, which drains requests into OnRequest or calls the handler for an activity, data or a
 * timer. Finishing an item at its tracker ends the caller's wait. A request that OnRequest turns
 * down stays in postponed_ until CompletePostponed, RetryPostponed or OnStop settles it. The
 * containers and wake flags are shared between threads and change only under the lock. Init comes
 * first, since it makes the trackers and signals.
 */
#include "Agent.h"

#include <chrono>

namespace llk::gige {

uint32_t pAgent::Init()
{
    if (uint32_t r = pMultiplexer::Init())
        return r;
    // A null from New is left to the single check below, which covers all six objects. Dispatch
    // tells the signalers apart by the tags given here.
    requests_ = Ref<llk::cObjectWorks>::Share(llk::cObjectWorks::New(4, nullptr));
    activities_ = Ref<llk::cObjectWorks>::Share(llk::cObjectWorks::New(4, nullptr));
    requestSignal_ = Ref<cSignal>::Share(cSignal::New(kRequestTag, false));
    messageSignal_ = Ref<cSignal>::Share(cSignal::New(kMessageTag, false));
    activitySignal_ = Ref<cSignal>::Share(cSignal::New(kActivityTag, false));
    pulse_ = Ref<cTimer>::Share(cTimer::New(kPulseTag));
    if (!requests_ || !activities_ || !requestSignal_ || !messageSignal_ || !activitySignal_ || !pulse_)
        return 2;
    return 0;
}

pAgent::~pAgent()
{
    // Both containers hold references. OnStop empties them, so these loops find something only if
    // it has not run or if items were accepted after it.
    for (cRequest* r : postponed_)
        r->Release();
    for (cActivity* a : pile_)
        a->Release();
}

int32_t pAgent::Request(cRequest* request, uint8_t priority, uint32_t timeoutMs)
{
    // Set before the tracker sees the request, so that one ended without being served reports 11.
    request->SetResult(11);
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        if (int32_t r = int32_t(requests_->Submit(request, priority)))
            return r;
        // The raise is skipped only while a drain is running and has already been signalled since
        // it began: the first request during a drain finds requestRaised_ false and raises, the
        // second finds both flags true and does not. Submit and this test share one lock with the
        // end of the drain; otherwise a request could slip in just as the drain ends and wait
        // without a wake.
        if (!requestRaised_ || !requestDrain_) {
            requestSignal_->Raise();
            requestRaised_ = true;
        }
    }
    int32_t r = int32_t(requests_->WaitFor(request, timeoutMs));
    if (r == 6) {
        requests_->Cancel(request, 0);
        return 6;
    }
    return r;
}

int32_t pAgent::SubmitActivity(cActivity* activity, uint8_t priority, bool wake, bool awaited)
{
    activity->SetUInt32("_key", 0);
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // The signal is raised only when the tracker was idle: the agent serves
    // everything pending once woken.
    const bool idle = activities_->PendingCount() == 0;
    // The entries in pile_ and posted_ are made before Submit and under the lock, so
    // FinishActivity cannot look for them too early.
    if (pile_.insert(activity).second)
        activity->Retain();
    if (!awaited)
        posted_.insert(activity);
    if (int32_t r = int32_t(activities_->Submit(activity, priority))) {
        posted_.erase(activity);
        if (pile_.erase(activity))
            activity->Release();
        return r;
    }
    // A wake is also due when earlier activities were posted silently. Post(a, false) leaves
    // unwoken_ true; Post(b, true) then finds one activity pending, so idle is false, and only
    // unwoken_ makes it raise the signal that serves both.
    if (wake && (idle || unwoken_)) {
        unwoken_ = false;
        activitySignal_->Raise();
    } else if (!wake) {
        unwoken_ = true;
    }
    return 0;
}

int32_t pAgent::Perform(cActivity* activity, uint8_t priority, uint32_t timeoutMs)
{
    if (int32_t r = SubmitActivity(activity, priority, true, true))
        return r;
    int32_t r = int32_t(activities_->WaitFor(activity, timeoutMs));
    if (r == 6)
        activities_->Cancel(activity, 0);
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // Whoever removes the pile_ entry releases its reference, so it is dropped once. After a
    // normal finish FinishActivity has already done so and nothing is found here; after a timeout
    // this call does it.
    if (pile_.erase(activity))
        activity->Release();
    return r;
}

int32_t pAgent::Post(cActivity* activity, bool wake, uint8_t priority)
{
    return SubmitActivity(activity, priority, wake, false);
}

void pAgent::Wake()
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    unwoken_ = false;
    activitySignal_->Raise();
}

bool pAgent::TakeActivity(uint32_t key, cActivity** activity)
{
    llk::pObject* item = nullptr;
    if (activities_->TakeNext(&item) != 0)
        return false;
    *activity = static_cast<cActivity*>(item);
    (*activity)->SetUInt32("_key", key);
    return true;
}

void pAgent::FinishActivity(cActivity* activity)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // An activity missing from pile_ was already given back, for instance by Perform after a
    // timeout, and is left alone. Otherwise the reference is released last, because the tracker
    // call still uses the activity.
    auto it = pile_.find(activity);
    if (it == pile_.end())
        return;
    pile_.erase(it);
    if (posted_.erase(activity))
        activities_->Discard(activity);
    else
        activities_->Finish(activity);
    activity->Release();
}

void pAgent::DropActivity(cActivity* activity)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    auto it = pile_.find(activity);
    if (it == pile_.end())
        return;
    pile_.erase(it);
    posted_.erase(activity);
    // Unlike FinishActivity, this discards awaited activities as well as posted ones.
    activities_->Discard(activity);
    activity->Release();
}

void pAgent::FinishPostponed(cRequest* request)
{
    // Postponed requests stay in progress with the tracker until finished.
    requests_->Finish(request);
    request->Release();
}

void pAgent::CompletePostponed(int32_t result, cRequest* request)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    auto it = postponed_.begin();
    if (request)
        while (it != postponed_.end() && *it != request)
            ++it;
    if (it == postponed_.end())
        return;
    cRequest* r = *it;
    postponed_.erase(it);
    // The result must be in place before the request is finished, because the woken caller reads
    // it at once.
    r->SetResult(result);
    FinishPostponed(r);
}

void pAgent::RetryPostponed()
{
    for (;;) {
        cRequest* first;
        {
            std::lock_guard<std::recursive_mutex> lock(Mutex());
            if (postponed_.empty())
                return;
            first = postponed_.front();
        }
        // The request keeps its place at the front while the handler runs without the lock; if it
        // is turned down again, the order is unchanged.
        if (!OnRequest(first))
            return;
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // OnRequest may itself have settled the request through CompletePostponed, so it is
        // finished here only if it is still at the front.
        if (!postponed_.empty() && postponed_.front() == first) {
            postponed_.pop_front();
            FinishPostponed(first);
        }
    }
}

void pAgent::SetPulsePeriod(uint32_t ms)
{
    if (pulse_->IsRunning()) {
        if (ms != 0)
            pulse_->Restart(ms);
        else
            pulse_->Stop();
    } else if (ms != 0) {
        pulse_->Start(ms);
    }
}

uint32_t pAgent::PulsePeriod()
{
    return pulse_->Period();
}

int32_t pAgent::WaitStarted(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(startedMutex_);
    // Testing started_ in the wait covers a thread that started before this call as well as
    // spurious wakeups.
    if (timeoutMs == 0) {
        startedChanged_.wait(lock, [&] { return started_; });
        return 0;
    }
    return startedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return started_; }) ? 0
                                                                                                          : 6;
}

uint32_t pAgent::RequestStop(uint32_t)
{
    if (!IsAlive())
        return 11;
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // The flag is set before the signal is raised, so the woken thread finds it in Dispatch
        // and skips OnActivity.
        stopFlag_ = true;
    }
    return uint32_t(activitySignal_->Raise());
}

int32_t pAgent::OnStart()
{
    int32_t result = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        for (pSignaler* s :
             {static_cast<pSignaler*>(requestSignal_.get()), static_cast<pSignaler*>(messageSignal_.get()),
              static_cast<pSignaler*>(activitySignal_.get()), static_cast<pSignaler*>(pulse_.get())}) {
            result = Connect(s);
            if (result != 0)
                break;
        }
    }
    // Set in every case, so that WaitStarted never hangs.
    std::lock_guard<std::mutex> lock(startedMutex_);
    started_ = true;
    startedChanged_.notify_all();
    return result;
}

int32_t pAgent::OnStop(int32_t result)
{
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        if (pulse_->IsRunning())
            pulse_->Stop();
    }
    requests_->SetClosed(true);
    // Pending items end unrun (their callers get 11); items the agent took and
    // still holds are finished here, so that every caller wakes.
    activities_->Reset();
    std::set<cActivity*> pile;
    std::set<cActivity*> posted;
    std::deque<cRequest*> postponed;
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // Swapping the containers out under the lock makes this thread the sole owner of their
        // references: a Perform returning meanwhile finds no entry and releases nothing. The items
        // can then be finished without holding the lock.
        pile.swap(pile_);
        posted.swap(posted_);
        postponed.swap(postponed_);
    }
    for (cActivity* a : pile) {
        if (posted.count(a))
            activities_->Discard(a);
        else
            activities_->Finish(a);
        a->Release();
    }
    requests_->Reset();
    for (cRequest* r : postponed) {
        // No result is set here, so the 11 stored by Request stands unless a handler has replaced
        // it.
        requests_->Finish(r);
        r->Release();
    }
    Disconnect(requestSignal_.get());
    Disconnect(messageSignal_.get());
    Disconnect(activitySignal_.get());
    Disconnect(pulse_.get());
    return result;
}

void pAgent::DrainRequests()
{
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // Cleared before the first take, so that a request arriving during the drain raises the
        // signal again.
        requestRaised_ = false;
        requestDrain_ = true;
    }
    for (;;) {
        llk::pObject* item = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(Mutex());
            // Taking the next request and recording whether there was one happen under the lock
            // that Request submits under. A new request is therefore either taken here or sees
            // requestDrain_ false and raises the signal.
            requestDrain_ = requests_->TakeNext(&item) == 0;
            if (!requestDrain_)
                return;
        }
        auto* request = static_cast<cRequest*>(item);
        if (OnRequest(request)) {
            requests_->Finish(request);
        } else {
            std::lock_guard<std::recursive_mutex> lock(Mutex());
            // The request is not finished, so its caller stays blocked; the extra reference is the
            // one FinishPostponed or OnStop releases.
            postponed_.push_back(llk::Retained(request));
        }
    }
}

int32_t pAgent::Dispatch(int32_t code, int32_t tag, int32_t kind)
{
    if (code == 6) {
        OnTimeout();
        return 0;
    }
    // Activity wakeups are handled before the switch because they also carry the stop request.
    if (tag == kActivityTag && code == 0) {
        bool stopping;
        {
            std::lock_guard<std::recursive_mutex> lock(Mutex());
            stopping = stopFlag_;
        }
        if (!stopping)
            OnActivity();
        return 0;
    }
    if (code != 0)
        return 0;
    switch (kind) {
    case kSignalerSignal:
        // A message signal only wakes the thread and reaches no handler; other tags go to the
        // subclass.
        if (tag == kRequestTag)
            DrainRequests();
        else if (tag != kMessageTag)
            OnSignal(tag);
        break;
    case kSignalerPort:
        OnData(tag);
        break;
    case kSignalerTimer:
        if (tag == kPulseTag)
            OnPulse();
        else
            OnTick(tag);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace llk::gige
