// The colour wheel: hues picked on the ring, the limits of a drag, SetHue's
// allowed range, the saturation level and the colours it reports.
#include "colorwheel.h"

#include "TabTestSupport.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The wheel is 200 by 200 pixels, which puts its centre at (100, 100). The points in the tests are
// worked out from that size.
class ColorWheelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Wheel.resize(200, 200);
        m_Wheel.show();
    }
    // Delivers the event synchronously, so the hue can be checked on the next line. Moves always
    // carry a held left button, even after a release; ignoring such a move depends on what the
    // wheel remembers.
    void Send(QEvent::Type type, QPoint point)
    {
        QMouseEvent event(type, point, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&m_Wheel, &event);
    }
    // A point in the middle of the ring at that angle (degrees counter-clockwise from three o'clock).
    static QPoint OnRing(double degrees)
    {
        // The sine is subtracted because screen rows grow downwards: 90 degrees gives (100, 15),
        // at the top.
        const double r = degrees * M_PI / 180;
        return QPoint(100 + static_cast<int>(std::lround(85 * std::cos(r))),
                      100 - static_cast<int>(std::lround(85 * std::sin(r))));
    }
    int Hue() const { return m_Wheel.color().hue(); }

    ColorWheel m_Wheel;
};

TEST_F(ColorWheelTest, APressOnTheRingPicksTheHueUnderIt)
{
    // The expected hues are exact results for whole pixels. The point (160, 40) lies at 45 degrees
    // yet reads 44, and the one at three o'clock reads 359.
    struct Case
    {
        QPoint point;
        int hue;
    } cases[] = {
        {{100, 15}, 90}, {{100, 185}, 270}, {{15, 100}, 179}, {{185, 100}, 359}, {{160, 40}, 44},
    };
    for (const Case& c : cases) {
        Send(QEvent::MouseButtonPress, c.point);
        Send(QEvent::MouseButtonRelease, c.point);
        EXPECT_EQ(Hue(), c.hue) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(ColorWheelTest, ADragStaysWithinTheLimitsAPressDoesNot)
{
    // The allowed range runs from 320 through 0 to 40. A drag outside it stops at the nearer
    // limit: 100 is 60 degrees from 40, while 200 is 120 from 320 but 160 from 40.
    m_Wheel.SetHueLimits(320, 40);
    Send(QEvent::MouseButtonPress, OnRing(10));
    EXPECT_EQ(Hue(), 10);
    Send(QEvent::MouseMove, OnRing(100));
    EXPECT_EQ(Hue(), 40);
    Send(QEvent::MouseMove, OnRing(200));
    EXPECT_EQ(Hue(), 320);
    Send(QEvent::MouseMove, OnRing(350));
    // OnRing rounds to whole pixels, so the hue may be one degree off.
    EXPECT_NEAR(Hue(), 350, 1);
    const int dragged = Hue();
    Send(QEvent::MouseButtonRelease, OnRing(350));
    Send(QEvent::MouseMove, OnRing(20));  // no button: nothing
    EXPECT_EQ(Hue(), dragged);
    Send(QEvent::MouseButtonPress, OnRing(100));
    EXPECT_NEAR(Hue(), 100, 1);
}

TEST_F(ColorWheelTest, BeforeLimitsAreSetEveryHueIsAllowed)
{
    Send(QEvent::MouseButtonPress, OnRing(10));
    Send(QEvent::MouseMove, OnRing(200));
    EXPECT_NEAR(Hue(), 200, 1);
    m_Wheel.SetHue(100);
    EXPECT_EQ(Hue(), 100);
}

TEST_F(ColorWheelTest, SetHueTakesOnlyHuesWithinTheLimits)
{
    m_Wheel.SetHueLimits(320, 40);
    struct Case
    {
        int given, expected;
    } cases[] = {{-20, 0}, {0, 0}, {30, 30}, {100, 30}, {330, 330}};
    // The cases share one wheel and build on each other: a refused hue leaves the previous one, so
    // 100 still shows 30. The value -20 is refused as well, not turned into 340.
    m_Wheel.SetHue(0);
    for (const Case& c : cases) {
        m_Wheel.SetHue(c.given);
        EXPECT_EQ(Hue(), c.expected) << c.given;
    }
}

TEST_F(ColorWheelTest, TheSaturationSettingMapsOntoTheDisc)
{
    // Up to 100 the level is twice the setting. Above that the remaining 55 are spread over the
    // next 100, so 150 gives 200 + 27.5, and beyond 200 the level stays at 255.
    struct Case
    {
        int setting;
        double level;
    } cases[] = {{50, 100}, {100, 200}, {150, 227.5}, {200, 255}, {300, 255}};
    for (const Case& c : cases) {
        m_Wheel.SetSaturation(c.setting);
        EXPECT_DOUBLE_EQ(m_Wheel.RingSaturation(), c.level) << c.setting;
    }
}

TEST_F(ColorWheelTest, SetColorReportsEachStepAndAlwaysTheColourPassed)
{
    // The counts add up over the test: no signal for an unchanged colour, two for a change on the
    // visible wheel, and one more when it is hidden.
    QSignalSpy changes(&m_Wheel, &ColorWheel::colorChange);
    m_Wheel.setColor(m_Wheel.color());
    EXPECT_EQ(changes.count(), 0);
    QColor other = m_Wheel.color();
    other.setHsv(120, other.saturation(), other.value());
    m_Wheel.setColor(other);
    EXPECT_EQ(changes.count(), 2);
    m_Wheel.hide();
    other.setHsv(60, other.saturation(), other.value());
    m_Wheel.setColor(other);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(Hue(), 60);
}

TEST(ColorWheel, TheSizeHintFollowsTheHeightShortlyAfterConstruction)
{
    ColorWheel wheel;
    wheel.resize(120, 90);
    // The resize alone does not change the hint; it takes the height of 90 once events have been
    // processed.
    EXPECT_EQ(wheel.sizeHint(), QSize(75, 75));
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return wheel.sizeHint() == QSize(90, 90); }));
    EXPECT_EQ(wheel.minimumSizeHint(), QSize(75, 75));
}

} // namespace
