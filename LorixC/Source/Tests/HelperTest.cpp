// The helper's activities for actors: work and object posts, timers and offloaded jobs.
#include "Helper.h"

#include "Aggregate.h"
#include "CoreFixture.h"
#include "llk/Function.h"
#include "llk/String.h"

#include <atomic>

namespace lrx::test {
namespace {

// Gives each test a supervisor aggregate, its helper and a new recording actor. The actor is not
// yet registered with the helper, so tests that post to it must call ScheduleActor first.
class HelperTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it is in. This wrapper also stops here when
        // the base setup fails, before global_ is used.
        ASSERT_NO_FATAL_FAILURE(CoreTest::SetUp());
        aggregate_ = cAggregate::NewSupervisor(global_);
        ASSERT_NE(aggregate_, nullptr);
        helper_ = aggregate_->Helper();
        actor_ = RecordingActor::New(nullptr);
    }
    cAggregate* aggregate_ = nullptr;
    cHelper* helper_ = nullptr;
    RecordingActor* actor_ = nullptr;
};

TEST_F(HelperTest, ActorsMustBeRegistered)
{
    // For an actor that was never scheduled, halting and removing report kNotFound, while the
    // timer and event calls report kBusy.
    EXPECT_EQ(helper_->HaltActor(actor_), llk::kNotFound);
    EXPECT_EQ(helper_->RemoveActor(actor_), llk::kNotFound);
    EXPECT_EQ(helper_->RestartTimer(actor_, 1, 10), llk::kBusy);
    EXPECT_EQ(helper_->CancelTimer(actor_, 1), llk::kBusy);
    EXPECT_EQ(helper_->AddEvent(actor_, 1, nullptr), llk::kBusy);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 1), llk::kBusy);
    ASSERT_EQ(helper_->ScheduleActor(actor_, 0), llk::kOK);
    EXPECT_EQ(helper_->RemoveActor(actor_), llk::kOK);
    EXPECT_EQ(helper_->RemoveActor(actor_), llk::kNotFound);
}

TEST_F(HelperTest, WorkObjectAndTimerActivities)
{
    ASSERT_EQ(helper_->ScheduleActor(actor_, 0), llk::kOK);
    // The refused post must leave no record. Had it been queued, a second activity with code 1
    // would push the object post out of records[1].
    EXPECT_EQ(helper_->PostRequest(actor_, 1, true, 0), llk::kNotSupported);
    EXPECT_EQ(helper_->PostRequest(actor_, 1, false, 0), llk::kOK);
    EXPECT_EQ(helper_->PostObjectRequest(actor_, 5, llk::cString::New("x"), 0), llk::kOK);
    // The 42 and the 7 come back as the first and last fields of the tick's activity; 42 is also
    // the key that cancels the timer.
    EXPECT_EQ(helper_->StartTimer(actor_, 42, 7, 10, false), llk::kOK);
    const auto records = actor_->WaitFor(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].activity, (llk::tActivity{1, kActivityWork, 0}));
    EXPECT_EQ(records[1].activity, (llk::tActivity{5, kActivityObject, 0}));
    EXPECT_EQ(records[2].activity, (llk::tActivity{42, kActivityTick, 7}));
    EXPECT_EQ(helper_->CancelTimer(actor_, 42), llk::kOK);
    EXPECT_EQ(helper_->RemoveActor(actor_), llk::kOK);
}

// Raised inside the offloaded job and read by the test, hence atomic. It is global because the job
// is a plain function that captures nothing.
std::atomic<int> gRuns{0};
llk::pObject* CountRun(llk::pObject*, llk::pObject*)
{
    ++gRuns;
    return nullptr;
}

TEST_F(HelperTest, OffloadedJobsRunAndReportBack)
{
    ASSERT_EQ(helper_->ScheduleActor(actor_, 0), llk::kOK);
    // Cleared so the count of 1 below holds even if the tests are repeated in one process.
    gRuns = 0;
    llk::cFunction* function = llk::cFunction::New(false, CountRun, nullptr, nullptr);
    ASSERT_EQ(helper_->OffloadWithData(actor_, 9, function, 0), llk::kOK);
    // The completion activity arrives after the job has run, so waiting for it makes the later
    // read of the counter reliable.
    const auto records = actor_->WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].activity, (llk::tActivity{9, kActivityJobDone, 0}));
    EXPECT_EQ(gRuns.load(), 1);
    // A job without completion activity goes back to the library's pool once run.
    llk::cFunction* recycled = llk::cFunction::New(false, CountRun, nullptr, nullptr);
    ASSERT_EQ(helper_->Offload(actor_, recycled, 0), llk::kOK);
    llk::pObject* pooled = nullptr;
    // This job posts no activity to wait for, so the pool is polled instead: up to 500 tries of 10
    // ms, about 5 seconds, ending as soon as an object turns up.
    for (int i = 0; i < 500 && !pooled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pooled = global_->TakeFromPool("cFunction");
    }
    EXPECT_EQ(pooled, recycled);
    // Halting does not unregister the actor, so RemoveActor still finds it afterwards.
    EXPECT_EQ(helper_->HaltActor(actor_), llk::kOK);
    EXPECT_EQ(helper_->RemoveActor(actor_), llk::kOK);
}

TEST_F(HelperTest, SchedulerTuning)
{
    // Values within the limits come back unchanged.
    helper_->SetSchedulerConcurrency(2, 8, 7);
    uint32_t minimum = 0, maximum = 0, stride = 0;
    helper_->GetSchedulerConcurrency(&minimum, &maximum, &stride);
    EXPECT_EQ(minimum, 2u);
    EXPECT_EQ(maximum, 8u);
    EXPECT_EQ(stride, 7u);
}

TEST_F(HelperTest, SchedulerSettingsFromApplicationsAreClamped)
{
    struct tCase
    {
        uint32_t in[3];
        uint32_t out[3];
    };
    // Row by row: zeros rise to the lower limits 1, 1 and 5; a minimum of 9 above a maximum of 3
    // is swapped to 3 and 9, and stride 2 rises to 5; oversized values drop to the helper's
    // limits; in the last row only the maximum of 50 is cut, while 40 and 6 stay.
    const tCase cases[] = {{{0, 0, 0}, {1, 1, 5}},
                           {{9, 3, 2}, {3, 9, 5}},
                           {{1, 1000, 1000}, {1, cHelper::kMaximumConcurrency, cHelper::kMaximumStride}},
                           {{40, 50, 6}, {40, cHelper::kMaximumConcurrency, 6}}};
    for (const tCase& item : cases) {
        helper_->SetSchedulerConcurrency(item.in[0], item.in[1], item.in[2]);
        uint32_t got[3] = {};
        helper_->GetSchedulerConcurrency(&got[0], &got[1], &got[2]);
        // The failure message prints the input triple and the index of the wrong value, since all
        // rows share this one check.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], item.out[i])
                << item.in[0] << " " << item.in[1] << " " << item.in[2] << " #" << i;
    }
}

} // namespace
} // namespace lrx::test
