/*
 * Tests the signal and the timer, two event sources that a thread can wait for with poll. Raising
 * or expiring makes the descriptor readable, and it stays so until the event is acknowledged or
 * discarded, so the tests judge the state from the descriptor.
 */
#include "Signal.h"
#include "Timer.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace {

using llk::gige::cSignal;
using llk::gige::cTimer;

bool Readable(int fd, int waitMs = 0)
{
    // A timeout (0) and a failed poll (-1) both count as not readable; a wait of 0 only looks at
    // the present state.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) == 1;
}

int PendingBytes(int fd)
{
    // Stays -1 if the ioctl fails, so a failure cannot pass for an empty or a signalled
    // descriptor.
    int n = -1;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

TEST(Signal, ThreeRaisesLeaveOneByte)
{
    llk::cAutoreleasePool pool;
    cSignal* s = cSignal::New(7, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Tag(), 7);
    EXPECT_EQ(s->Kind(), llk::gige::kSignalerSignal);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s->Raise(), 0);
    // Raises before an acknowledge collapse into one byte, so one Acknowledge is enough to quiet
    // the descriptor.
    EXPECT_EQ(PendingBytes(s->Descriptor()), 1);
    s->Acknowledge();
    EXPECT_FALSE(Readable(s->Descriptor()));
    // Raising again after the acknowledge wakes again.
    EXPECT_EQ(s->Raise(), 0);
    EXPECT_TRUE(Readable(s->Descriptor()));
}

TEST(Signal, ClearOnlyWithTheClearFlag)
{
    llk::cAutoreleasePool pool;
    cSignal* keep = cSignal::New(0, false);
    cSignal* drain = cSignal::New(0, true);
    keep->Raise();
    drain->Raise();
    keep->Clear();
    drain->Clear();
    EXPECT_TRUE(Readable(keep->Descriptor()));
    EXPECT_FALSE(Readable(drain->Descriptor()));
}

TEST(Timer, PeriodAndStop)
{
    llk::cAutoreleasePool pool;
    cTimer* t = cTimer::New(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind(), llk::gige::kSignalerTimer);
    EXPECT_EQ(t->Period(), 0u);
    EXPECT_EQ(t->Start(1500), 0);
    EXPECT_TRUE(t->IsRunning());
    EXPECT_EQ(t->Period(), 1500u);
    EXPECT_EQ(t->Stop(), 0);
    EXPECT_FALSE(t->IsRunning());
    EXPECT_EQ(t->Period(), 0u);
}

TEST(Timer, ExpiresPeriodicallyAndRestartDiscardsAPendingExpiry)
{
    llk::cAutoreleasePool pool;
    cTimer* t = cTimer::New();
    ASSERT_EQ(t->Start(20), 0);
    EXPECT_TRUE(Readable(t->Descriptor(), 2000));
    t->Acknowledge();
    // Readable again without another Start: the timer repeats.
    EXPECT_TRUE(Readable(t->Descriptor(), 2000));
    // The expiry seen one line up is still unacknowledged. Restarting with 0 keeps the period of
    // 20 and must discard that expiry, so nothing is readable until a new period has passed.
    EXPECT_EQ(t->Restart(0), 0);
    EXPECT_EQ(t->Period(), 20u);
    EXPECT_FALSE(Readable(t->Descriptor()));
    // A stopped timer raises nothing, also for expiries that were pending.
    EXPECT_TRUE(Readable(t->Descriptor(), 2000));
    EXPECT_EQ(t->Stop(), 0);
    // The wait gives a timer that was still running time to expire again.
    EXPECT_FALSE(Readable(t->Descriptor(), 100));
}

} // namespace
