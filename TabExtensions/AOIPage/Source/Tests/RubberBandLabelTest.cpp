// The rubber band label: image-to-label scaling, the drag state machine and
// the areas it sends.
#include "rubberbandlabel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A shown 500 x 400 label over a 1000 x 500 image (displayed 500 x 250).
class RubberBandLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Label.resize(500, 400);
        // The arguments run top, left, width, height, all in image pixels. The image is shown at
        // half size, so top 100, left 200, width 400 and height 200 give a band at x 100, y 50
        // that is 200 wide and 100 high.
        m_Label.SetAreaGeometry(100, 200, 400, 200);
        m_Label.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends mouse events
        // to a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Label));
        // An area set before the label is shown is stored without a band, so it is set again once
        // the window is exposed.
        m_Label.SetAreaGeometry(100, 200, 400, 200);
    }

    RubberBandLabel m_Label{1000, 500, Qt::darkGreen};
};

TEST(RubberBandLabelUnshown, StoresTheAreaWithoutABand)
{
    RubberBandLabel label(1000, 500, Qt::darkGreen);
    EXPECT_EQ(label.sizeHint(), QSize(100, 100));
    label.SetAreaGeometry(1, 2, 3, 4);
    EXPECT_TRUE(label.BandGeometry().isNull());
}

TEST(RubberBandLabelUnshown, AnImageWithoutSizeNeitherDividesByZeroNorDrawsNothing)
{
    // With no usable width or height there is no aspect ratio to keep, and the label falls back to
    // a square: a width of 200 asks for a height of 200.
    RubberBandLabel label(0, -1, Qt::darkGreen);
    label.resize(200, 200);
    label.show();
    label.SetAreaGeometry(0, 0, 10, 10);
    EXPECT_EQ(label.heightForWidth(200), 200);
}

// A pixel filled with the label's tint of the colour: its hue and lightness,
// saturation 65, alpha 185.
QRgb Tinted(const QColor& color)
{
    QColor tint = QColor::fromHsl(color.hslHue(), 65, color.lightness());
    tint.setAlpha(185);
    // Going through a pixmap gives the expected colour the same kind of conversion as the label's
    // own picture, so the two can be compared exactly despite rounding from the alpha.
    QPixmap pixel(1, 1);
    pixel.fill(tint);
    return pixel.toImage().pixel(0, 0);
}

struct PictureCase
{
    const char* name;
    int imageWidth, imageHeight;
    // The largest size that keeps the aspect ratio, with fractions cut off: 14192 x 10640 at width
    // 500 gives 374.86, hence 374. A square image is limited by the height of 400 instead.
    QSize shown;  // in a label of 500 x 400
};

class RubberBandLabelPicture : public ::testing::TestWithParam<PictureCase>
{
};

// However large the camera's image, the tint is drawn at the label's size only.
TEST_P(RubberBandLabelPicture, IsDrawnAtTheLabelsSize)
{
    const PictureCase& picture = GetParam();
    RubberBandLabel label(picture.imageWidth, picture.imageHeight, Qt::darkGreen);
    // The picture already exists before the label is resized or shown, and must fit the label even
    // then.
    const QPixmap first = label.pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(first.isNull());
    EXPECT_LE(first.width(), label.width());
    EXPECT_LE(first.height(), label.height());
    label.resize(500, 400);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QPixmap shown = label.pixmap(Qt::ReturnByValue);
    EXPECT_EQ(shown.size(), picture.shown);
    const QImage image = shown.toImage();
    // The two opposite corners show that the tint reaches the picture's full extent.
    for (const QPoint& at : {QPoint(0, 0), QPoint(picture.shown.width() - 1, picture.shown.height() - 1)})
        EXPECT_EQ(image.pixel(at), Tinted(Qt::darkGreen)) << at.x() << "," << at.y();

    // A new colour shows from the next resize on, at the label's size as well.
    label.SetColor(Qt::red);
    label.resize(250, 400);
    // In each case the image is at least as wide as it is high, so at 250 x 400 the width is the
    // limit and the picture becomes 250 wide. The wait keeps processing events until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.pixmap(Qt::ReturnByValue).width() == 250; }, 5000));
    const QPixmap resized = label.pixmap(Qt::ReturnByValue);
    EXPECT_LE(resized.height(), 400);
    EXPECT_EQ(resized.toImage().pixel(0, 0), Tinted(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(EachImageSize, RubberBandLabelPicture,
                         ::testing::Values(PictureCase{"Image4000x3000", 4000, 3000, QSize(500, 375)},
                                           PictureCase{"Image14192x10640", 14192, 10640, QSize(500, 374)},
                                           PictureCase{"Image65535x65535", 65535, 65535, QSize(400, 400)},
                                           PictureCase{"NoImageSize", 0, -1, QSize(400, 400)}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

TEST_F(RubberBandLabelTest, MapsTheImageAreaOntoTheDisplayedPart)
{
    EXPECT_EQ(m_Label.DisplayedWidth(), 500);
    EXPECT_EQ(m_Label.DisplayedHeight(), 250);
    const QRect band = m_Label.BandGeometry();
    // QRect's right and bottom are the last pixels inside, so left 100 with width 200 ends at 299.
    EXPECT_EQ(band.left(), 100);
    EXPECT_EQ(band.top(), 50);
    EXPECT_EQ(band.right(), 299);
    EXPECT_EQ(band.bottom(), 149);
}

TEST_F(RubberBandLabelTest, MovingAgainstTheCornerStopsAtTheDisplayedBorder)
{
    QSignalSpy started(&m_Label, &RubberBandLabel::GeometryChangeStarted);
    QSignalSpy sent(&m_Label, &RubberBandLabel::SendGeometry);
    // The press lands inside the band, away from its edges, which starts a move rather than a
    // resize.
    QTest::mousePress(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_TRUE(m_Label.IsMoving());
    EXPECT_EQ(started.count(), 1);
    // The pointer travels 290 pixels both ways, which would put the band's corner at (390, 340).
    // The displayed part is 500 x 250, so the band stops at (300, 150).
    QMouseEvent move(QEvent::MouseMove, QPoint(490, 390), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_Label, &move);
    EXPECT_EQ(m_Label.BandGeometry().right(), 499);
    EXPECT_EQ(m_Label.BandGeometry().bottom(), 249);
    QTest::mouseRelease(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(490, 390));
    EXPECT_FALSE(m_Label.IsDragging());
    ASSERT_EQ(sent.count(), 1);
    // The stored size goes out unchanged, at the band's new place.
    const QList<QVariant> area = sent.first();
    // The signal uses the same order as SetAreaGeometry: top, left, width, height. The band's
    // corner (300, 150) is doubled back to image pixels, giving left 600 and top 300.
    EXPECT_EQ(area.at(2).toInt(), 400);
    EXPECT_EQ(area.at(3).toInt(), 200);
    EXPECT_EQ(area.at(1).toInt(), 600);
    EXPECT_EQ(area.at(0).toInt(), 300);
}

// A drag that leaves the label, or reaches its last row, moves nothing until it comes back.
TEST_F(RubberBandLabelTest, MovesOffTheLabelAndOnItsLastRowAreIgnored)
{
    const struct
    {
        QPoint at;
        bool taken;
    } cases[] = {{{250, 398}, true}, {{250, 399}, false}, {{250, 400}, false},
                 {{501, 100}, false}, {{-1, 100}, false},  {{250, -1}, false}};
    for (const auto& c : cases) {
        // Each round starts from the same band, since an accepted move shifts it. The spy is
        // created afterwards, so it counts only what the drag emits.
        m_Label.SetAreaGeometry(100, 200, 400, 200);
        const QRect before = m_Label.BandGeometry();
        QSignalSpy updated(&m_Label, &RubberBandLabel::UpdateGeometry);
        QTest::mousePress(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
        ASSERT_TRUE(m_Label.IsMoving());
        QMouseEvent move(QEvent::MouseMove, c.at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_Label, &move);
        EXPECT_EQ(updated.count(), c.taken ? 1 : 0) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(m_Label.BandGeometry() != before, c.taken) << c.at.x() << "," << c.at.y();
        // The release ends the drag, so that the next round's press begins a new one.
        QTest::mouseRelease(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    }
}

TEST_F(RubberBandLabelTest, APressOutsideTheBandClicksAndSendsWithoutStartingADrag)
{
    QSignalSpy started(&m_Label, &RubberBandLabel::GeometryChangeStarted);
    QSignalSpy clicked(&m_Label, &RubberBandLabel::clicked);
    QSignalSpy sent(&m_Label, &RubberBandLabel::SendGeometry);
    // This point is left of the band and below it, but still on the displayed picture.
    QTest::mousePress(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    QTest::mouseRelease(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(clicked.count(), 1);
    ASSERT_EQ(sent.count(), 1);
    // The click sends the stored area, with its width still in image pixels.
    EXPECT_EQ(sent.first().at(2).toInt(), 400);
}

TEST_F(RubberBandLabelTest, ARightEdgeDraggedBeyondTheImageStopsAtItsWidth)
{
    // No hover move precedes the press, so the resize cursor is set by hand. The press at x 297 is
    // two pixels inside the band's right edge at 299.
    m_Label.setCursor(Qt::SizeHorCursor);
    QTest::mousePress(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(297, 100));
    EXPECT_TRUE(m_Label.IsResizingRight());
    QMouseEvent move(QEvent::MouseMove, QPoint(500, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_Label, &move);
    // A resized edge may reach 500, the displayed width itself, while a moved band ends at 499.
    EXPECT_EQ(m_Label.BandGeometry().right(), 500);
    QTest::mouseRelease(&m_Label, Qt::LeftButton, Qt::NoModifier, QPoint(500, 100));
}

} // namespace
