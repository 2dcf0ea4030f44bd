// The spin-box mouse filter: pressed from a press or double click until a
// release, which emits mouseReleased(); other events pass untouched.
#include "QSpinBoxMouseEventfilter.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(QSpinBoxMouseEventFilter, TracksTheButtonAndNeverConsumesEvents)
{
    QDoubleSpinBox spin;
    spin.setRange(0, 10);
    QSpinBoxMouseEventFilter filter;
    spin.installEventFilter(&filter);
    QSignalSpy released(&filter, &QSpinBoxMouseEventFilter::mouseReleased);
    spin.show();

    EXPECT_FALSE(filter.IsMousePressed());
    QTest::mouseRelease(&spin, Qt::LeftButton);  // a release without a press
    EXPECT_FALSE(filter.IsMousePressed());
    EXPECT_EQ(released.count(), 1);

    QTest::mouseDClick(&spin, Qt::LeftButton);  // a press and a double click, no release
    EXPECT_TRUE(filter.IsMousePressed());
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::mouseMove(&spin);
    EXPECT_TRUE(filter.IsMousePressed());
    EXPECT_EQ(released.count(), 1);
    EXPECT_DOUBLE_EQ(spin.value(), 1.0);  // the key still stepped the box

    QTest::mousePress(&spin, Qt::LeftButton);
    QTest::mouseRelease(&spin, Qt::RightButton);
    EXPECT_FALSE(filter.IsMousePressed());
    EXPECT_EQ(released.count(), 2);
}
