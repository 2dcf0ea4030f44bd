// The slider edit control: ranges and decimals, silent display of camera
// values, typed values clamped to the scale, and the adaptive emission.
#include "sliderEditControl.h"

#include "QwtSliderAdaptiveUpdate.h"
#include "TabTestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct RangeCase
{
    double minimum, maximum, increment;
    unsigned totalSteps, singleSteps;
    int decimals;
};

TEST(SliderEditControl, RangeSetsStepsAndDecimals)
{
    const RangeCase cases[] =
        {
            {0, 999, 1, 100, 1, 0},       {0, 10, 0.5, 20, 0, 1},  {0, 1, 0.25, 4, 0, 2},
            {0, 1, 0.0001234, 100, 0, 4}, {1.5, 100, 1, 99, 1, 1}, {-5.5, 5, 1, 11, 1, 0},
            {0, 10, 0, 0, 0, 0}, // an increment of 0 gives no steps, not endless ones
        };
    for (const RangeCase& c : cases) {
        SliderEditControl control;
        control.SetRange(c.minimum, c.maximum, c.increment);
        EXPECT_EQ(control.Slider()->totalSteps(), c.totalSteps)
            << c.minimum << " " << c.maximum << " " << c.increment;
        EXPECT_EQ(control.Slider()->singleSteps(), c.singleSteps) << c.increment;
        EXPECT_EQ(control.Decimals(), c.decimals) << c.minimum << " " << c.increment;
    }
}

TEST(SliderEditControl, ShownValuesAreNeverSentBackEvenOnceThePollRuns)
{
    SliderEditControl control;
    control.SetRange(0, 2000000, 1);
    control.show();
    QSignalSpy changed(&control, &SliderEditControl::valueChanged);
    // The first press and release start the poll timer for the life of the slider.
    QTest::mousePress(control.Slider(), Qt::LeftButton);
    QTest::mouseRelease(control.Slider(), Qt::LeftButton);
    changed.clear();

    control.SetValue(1500000);
    EXPECT_EQ(control.Edit()->text(), "1.5e+06");
    QTest::qWait(100);
    EXPECT_EQ(changed.count(), 0);
}

TEST(SliderEditControl, ATypedValueIsClampedToTheScaleAndEmittedOnceWithTheOffset)
{
    SliderEditControl control;
    control.SetRange(0, 1000, 1);
    control.show();
    QSignalSpy changed(&control, &SliderEditControl::valueChanged);
    control.Edit()->setFocus();
    control.Edit()->setText("5000");
    QTest::keyClick(control.Edit(), Qt::Key_Return);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 1000.000005);
    EXPECT_EQ(control.Edit()->text(), "1000");
    EXPECT_DOUBLE_EQ(control.Slider()->value(), 1000);
    // The validator keeps Return from finishing such a text; leaving the box still does.
    control.Edit()->setText("no number");
    QMetaObject::invokeMethod(&control, "OnChangeFinished");
    ASSERT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(changed[1][0].toDouble(), 0.000005);
}

TEST(SliderEditControl, AFirstDragEmitsOnlyAtTheRelease)
{
    SliderEditControl control;
    control.SetRange(0, 10, 0.5);
    control.SetValue(2);
    control.show();
    QSignalSpy changed(&control, &SliderEditControl::valueChanged);
    QTest::mousePress(control.Slider(), Qt::LeftButton);
    EXPECT_TRUE(control.IsBusy());
    control.Slider()->setValue(7.5); // what the handle's move does
    EXPECT_EQ(control.Edit()->text(), "7.5");
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseRelease(control.Slider(), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 7.5 + 0.01);
    EXPECT_FALSE(control.Slider()->IsPressed());
}

TEST(SliderEditControl, AReleaseWithoutPressOnlyClearsThePressedFlag)
{
    SliderEditControl control;
    control.SetRange(0, 10, 1);
    control.show();
    QSignalSpy changed(&control, &SliderEditControl::valueChanged);
    QTest::mouseRelease(control.Slider(), Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(control.Slider()->IsPressed());
}

TEST(SliderEditControl, APollAfterASlowReceiverWaitsTenTimesAsLong)
{
    SliderEditControl control;
    control.SetRange(0, 100, 1);
    control.show();
    QTest::mousePress(control.Slider(), Qt::LeftButton);
    QTest::mouseRelease(control.Slider(), Qt::LeftButton);
    int calls = 0;
    QElapsedTimer sinceSlowCall;
    QObject::connect(&control, &SliderEditControl::valueChanged, [&](double) {
        if (++calls == 1) {
            QThread::msleep(60); // a camera that takes its time over the write
            sinceSlowCall.start();
        }
    });
    control.Slider()->setValue(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 30000));
    control.Slider()->setValue(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 30000));
    // 600 ms, less what a coarse timer may fire early.
    EXPECT_GE(sinceSlowCall.elapsed(), 500);
}

TEST(SliderEditControl, AnIntegerDisplayShowsSliderValuesWithoutDecimals)
{
    SliderEditControl control;
    control.SetRange(0, 10, 0.5);
    control.SetIntegerDisplay(true);
    control.show();
    control.Slider()->setValue(7.5);
    EXPECT_EQ(control.Edit()->text(), "8");
    control.SetValue(2.5); // a value read from the camera keeps its decimals
    EXPECT_EQ(control.Edit()->text(), "2.5");
}

TEST(SliderEditControl, TheEditBoxIsBusyWhileFocusedButNotWhileItsValueIsSent)
{
    SliderEditControl control;
    control.SetRange(0, 100, 1);
    control.show();
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control, 30000));
    EXPECT_FALSE(control.IsBusy());
    control.Edit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.Edit()->hasFocus(); }, 30000));
    EXPECT_TRUE(control.IsBusy());
    // The owner writes the value and shows what the camera took while the box keeps the focus.
    std::vector<bool> busyWhileSent;
    QObject::connect(&control, &SliderEditControl::valueChanged,
                     [&](double) { busyWhileSent.push_back(control.IsBusy()); });
    control.Edit()->setText("42");
    QTest::keyClick(control.Edit(), Qt::Key_Return);
    EXPECT_EQ(busyWhileSent, std::vector<bool>{false});
    EXPECT_TRUE(control.IsBusy());
}

} // namespace
