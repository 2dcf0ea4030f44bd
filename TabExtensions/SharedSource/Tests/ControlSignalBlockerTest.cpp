// Nested blocking: the controls speak again only after the last unblock, and
// a control blocked by someone else stays blocked.
#include "ControlSignalBlocker.h"

#include <QObject>

#include <gtest/gtest.h>
#include <memory>

TEST(ControlSignalBlocker, BlockingNestsAndRestoresEachControlsState)
{
    QObject a, b, late;
    b.blockSignals(true);
    ControlSignalBlocker blocker;
    blocker.Add(&a);
    blocker.Add(&b);
    {
        ControlSignalBlocker::Scope outer(blocker);
        blocker.Block();
        blocker.Add(&late);
        EXPECT_TRUE(late.signalsBlocked());
        blocker.Unblock();
        EXPECT_TRUE(a.signalsBlocked());
        EXPECT_TRUE(blocker.IsBlocked());
    }
    EXPECT_FALSE(a.signalsBlocked());
    EXPECT_TRUE(b.signalsBlocked());
    EXPECT_FALSE(late.signalsBlocked());
    blocker.Unblock();  // unbalanced: ignored
    EXPECT_FALSE(blocker.IsBlocked());
}

TEST(ControlSignalBlocker, AControlDestroyedMeanwhileIsSkipped)
{
    ControlSignalBlocker blocker;
    auto gone = std::make_unique<QObject>();
    blocker.Add(gone.get());
    blocker.Block();
    gone.reset();
    blocker.Unblock();
    EXPECT_FALSE(blocker.IsBlocked());
}
