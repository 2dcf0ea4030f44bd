// The spin-box mouse filter: pressed from a press or double click until a
// release, which emits mouseReleased(); every event still reaches the spin box.
#include "QSpinBoxMouseEventfilter.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A spin box that records the mouse button events delivered to it past its filters.
class RecordingSpinBox : public QDoubleSpinBox
{
public:
    std::vector<QEvent::Type> received;

protected:
    bool event(QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick)
            received.push_back(type);
        return QDoubleSpinBox::event(event);
    }
};

} // namespace

TEST(QSpinBoxMouseEventFilter, TracksTheButtonAndNeverConsumesEvents)
{
    RecordingSpinBox spin;
    spin.setRange(0, 10);
    QSpinBoxMouseEventFilter filter;
    spin.installEventFilter(&filter);
    QSignalSpy released(&filter, &QSpinBoxMouseEventFilter::mouseReleased);
    spin.show();

    EXPECT_FALSE(filter.IsMousePressed());
    QTest::mouseRelease(&spin, Qt::LeftButton);  // a release without a press
    EXPECT_FALSE(filter.IsMousePressed());
    EXPECT_EQ(released.count(), 1);

    QTest::mouseDClick(&spin, Qt::LeftButton);  // a double click, no release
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

    // The spin box handled every button event the filter saw.
    const std::vector<QEvent::Type> delivered = {QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                                 QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    EXPECT_EQ(spin.received, delivered);
}
