/*
 * Draws the hue ring and its inner disc and turns mouse positions into colours. A resize rebuilds
 * the cached ring and disc images together with the regions used for hit tests; a paint only
 * copies these images into wheelPixmap, adds the markers and shows the result. A press chooses
 * ring or disc by region, and pickColor then converts the point for TakeHue or svChanged. Both
 * write to current, the one colour from which the disc's rotation and the hue marker are derived.
 */
#include "colorwheel.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPiAsUsed = 3.14;  // the picked angle is scaled with this, not with pi

bool IsHue(int hue)
{
    return hue >= 0 && hue <= 359;
}

// Seven stops lie 60 degrees apart counter-clockwise from startAngle, so with a start of 0 yellow
// is at 60 and blue at 240. The first colour is repeated at the end to close the circle without a
// seam.
QConicalGradient RingGradient(double startAngle, bool enabled)
{
    QConicalGradient gradient(0, 0, startAngle);
    const Qt::GlobalColor colours[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta, Qt::red};
    const Qt::GlobalColor greys[] = {Qt::gray,     Qt::darkGray, Qt::lightGray, Qt::gray,
                                     Qt::darkGray, Qt::lightGray, Qt::gray};
    for (int i = 0; i < 7; ++i)
        gradient.setColorAt(i / 6.0, enabled ? colours[i] : greys[i]);
    return gradient;
}

} // namespace

ColorWheel::ColorWheel(QWidget* parent)
    : QWidget(parent),
      initSize(75, 75),
      mouseDown(false),
      lastPos(0, 0),
      margin(0),
      wheelWidth(30),
      current(QColor(Qt::red).toHsv()),
      inWheel(false),
      inInner(false),
      ringSaturation(200),
      // Every hue allowed until the owner sets the camera's limits.
      hueMin(0),
      hueMax(359),
      sizeCount(-1)
{
    setCursor(Qt::CrossCursor);
    // Until this fires, sizeHint returns the fixed 75 x 75; afterwards it asks for a square as
    // wide as the widget is high.
    QTimer::singleShot(20, this, SLOT(updateSizeCount()));
    drawInnerImage(current.hue());
    update();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

void ColorWheel::SetHueLimits(double lower, double upper)
{
    hueMin = lower;
    hueMax = upper;
}

void ColorWheel::SetHue(int hue)
{
    // With limits 300 and 60, hues 330 and 30 are taken while 180 is dropped silently, leaving the
    // colour as it was.
    if (!((hue >= 0 && hue <= hueMax) || hue == 0 || (hue >= hueMin && hue <= 360)))
        return;
    QColor colour = current;
    colour.setHsl(hue, current.hslSaturation(), current.lightness(), 255);
    setColor(colour);
}

void ColorWheel::SetSaturation(int saturation)
{
    // Two slopes meet at 100: a setting of 50 gives 100, and 150 gives 227.5, which drawInnerImage
    // truncates to 227.
    ringSaturation = saturation <= 100 ? 2.0 * saturation : (saturation - 100) / 100.0 * 55 + 200;
    // HSL saturation is 0..255; other settings are held at the nearest end.
    ringSaturation = std::min(255.0, std::max(0.0, ringSaturation));
    drawInnerImage(current.hue());
    update();
}

QSize ColorWheel::sizeHint() const
{
    return sizeCount > 0 ? QSize(height(), height()) : initSize;
}

QSize ColorWheel::minimumSizeHint() const
{
    return initSize;
}

void ColorWheel::updateSizeCount()
{
    sizeCount = 1;
}

void ColorWheel::TakeHue(int hue)
{
    current.setHsv(hue, current.saturation(), current.value(), 255);
    if (isVisible()) {
        // The disc's rotation is baked into innerImage, so the image has to be rebuilt before the
        // repaint that copies it.
        drawInnerImage(hue);
        repaint();
        emit colorChange(current);
    }
}

void ColorWheel::setColor(const QColor& color)
{
    // QColor equality also compares the colour specification. The HSL colour from SetHue therefore
    // differs from the HSV current even with the same hue, and colorChange is still emitted below.
    if (color == current)
        return;
    // Hue goes first with the old saturation and value, then svChanged adds the new ones, so a
    // visible wheel can report an intermediate colour before the final one. A grey has hue -1 and
    // leaves the current hue in place.
    if (color.hue() != current.hue() && IsHue(color.hue()))
        TakeHue(color.hue());
    if (color.saturation() != current.saturation() || color.value() != current.value())
        svChanged(color);
    update();
    emit colorChange(color);
}

void ColorWheel::hueChanged(int hue)
{
    if (IsHue(hue))
        TakeHue(hue);
}

void ColorWheel::svChanged(const QColor& newcolor)
{
    current.setHsv(current.hue(), newcolor.saturation(), newcolor.value(), 255);
    if (isVisible()) {
        repaint();
        emit colorChange(current);
    }
}

// The result depends on inWheel and inInner, so callers must set them first. The invalid colour
// returned otherwise has hue -1, which IsHue rejects.
QColor ColorWheel::pickColor(const QPoint& point) const
{
    if (!wheelPixmap.rect().contains(point))
        return QColor();
    const int m = std::min(width(), height());
    const int x = point.x();
    const int y = point.y();
    if (inWheel) {
        const int b = m / 2;
        double angle;
        // Each branch measures from the vertical axis within its quadrant; y grows downwards, so b
        // - y is positive above the centre. A point equally far right and up gives 90 - 45.02 =
        // 44.98, hence hue 44.
        if (x > b && y < b)
            angle = 90 - (std::atan2(x - b, b - y) / kPiAsUsed) * 0.5 * 360;
        else if (x > b)
            angle = 270 + (std::atan2(x - b, y - b) / kPiAsUsed) * 0.5 * 360;
        else if (y < b)
            angle = 90 + (std::atan2(b - x, b - y) / kPiAsUsed) * 0.5 * 360;
        else
            angle = 270 - (std::atan2(b - x, y - b) / kPiAsUsed) * 0.5 * 360;
        // Straight right of the centre yields about 360.05, which is held at 359 so that the hue
        // stays in the range IsHue accepts.
        angle = std::min(359.0, std::max(0.0, angle));
        return QColor::fromHsv(static_cast<int>(angle), current.saturation(), current.value(), 255);
    }
    if (inInner) {
        // e is the disc's radius and side the edge of its inscribed square. For m = 200, e is 70,
        // side about 98.99 and o is 50, so x = 100 gives a saturation of about 0.505; value grows
        // downwards in the same way.
        const double e = (m / 2 - margin) - wheelWidth;
        const double side = 2 * e / kSqrt2;
        const int o = static_cast<int>(m * 0.5 - e / kSqrt2);
        const double s = std::min(1.0, std::max(0.0, (x - o) / side));
        const double v = std::min(1.0, std::max(0.0, (y - o) / side));
        return QColor::fromHsvF(current.hueF(), s, v, 1.0);
    }
    return QColor();
}

void ColorWheel::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->pos();
    lastPos = point;
    if (wheelRegion.contains(point)) {
        inWheel = true;
        inInner = false;
        // A press takes the hue as picked; the limits are applied only to moves.
        const int hue = pickColor(point).hue();
        if (IsHue(hue))
            TakeHue(hue);
    } else if (innerRegion.contains(point)) {
        inWheel = false;
        inInner = true;
        svChanged(pickColor(point));
    }
    mouseDown = true;
}

void ColorWheel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->pos();
    lastPos = point;
    if (!mouseDown)
        return;
    // The flag from the press ties the drag to its starting area: one begun on the ring changes
    // nothing while it crosses the disc.
    if (wheelRegion.contains(point) && inWheel) {
        QColor picked = pickColor(point);
        int hue = picked.hue();
        // Hues above 180 snap up to the lower limit and those up to 179 snap down to the upper
        // one. With limits 300 and 60, 250 becomes 300 and 100 becomes 60.
        if (hueMin > hue && hue > 180)
            picked.setHsv(static_cast<int>(std::floor(hueMin)), picked.saturation(), picked.value());
        hue = picked.hue();
        if (hue > hueMax && hue <= 179)
            picked.setHsv(static_cast<int>(std::floor(hueMax)), picked.saturation(), picked.value());
        if (IsHue(picked.hue()))
            TakeHue(picked.hue());
    } else if (innerRegion.contains(point) && inInner) {
        svChanged(pickColor(point));
    }
}

void ColorWheel::mouseReleaseEvent(QMouseEvent*)
{
    mouseDown = false;
    inWheel = false;
    inInner = false;
}

void ColorWheel::drawWheelImage(const QSize& size)
{
    const int m = std::min(size.width(), size.height());
    const int c = m / 2;
    if (m <= 0) {
        wheelImage = QImage();
        wheelRegion = QRegion();
        return;
    }
    wheelImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
    wheelImage.fill(palette().color(QPalette::Window));
    QPainter painter(&wheelImage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(c, c);
    painter.setPen(Qt::NoPen);
    painter.setBrush(RingGradient(0, isEnabled()));
    int r = c - margin;
    painter.drawEllipse(QRect(-r, -r, 2 * r, 2 * r));
    // A smaller circle in the window colour covers the middle, leaving a ring wheelWidth thick.
    painter.setBrush(palette().color(QPalette::Window));
    r = c - margin - wheelWidth;
    painter.drawEllipse(QRect(-r, -r, 2 * r, 2 * r));
    painter.end();

    // These offsets make the hit region follow the drawn ring: for m = 200 it is a circle over
    // 0..200 less one over 30..170.
    const int t = (2 * margin - m) / 2;
    const int u = (2 * (wheelWidth + margin) - m) / 2;
    const int inner = m - 2 * (wheelWidth + margin);
    wheelRegion = QRegion(c + t, c + t, m - 2 * margin, m - 2 * margin, QRegion::Ellipse)
                      .subtracted(QRegion(c + u, c + u, inner, inner, QRegion::Ellipse));
}

void ColorWheel::drawInnerImage(int hue)
{
    const int m = std::min(width(), height());
    const int d = m - 2 * wheelWidth;
    // Cleared before the size check, so a widget of 60 pixels or less has no disc to press.
    innerRegion = QRegion();
    if (d <= 0) {
        innerImage = QImage();
        return;
    }
    innerImage = QImage(d, d, QImage::Format_ARGB32_Premultiplied);
    innerImage.fill(Qt::transparent);
    // Starting at the current hue puts the disc's red beside that hue on the ring.
    QConicalGradient gradient = RingGradient(hue, true);
    QGradientStops stops = gradient.stops();
    for (QGradientStop& stop : stops) {
        const QColor hsl = stop.second.toHsl();
        stop.second = QColor::fromHsl(hsl.hslHue(), static_cast<int>(ringSaturation), hsl.lightness(), 255);
    }
    gradient.setStops(stops);
    QPainter painter(&innerImage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(d / 2, d / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const int r = d / 2 - margin;
    painter.drawEllipse(QRect(-r, -r, 2 * r, 2 * r));

    // Saturation and value are picked in the square inscribed in the disc.
    const double e = (m / 2 - margin) - wheelWidth;
    // Must agree with o and side in pickColor, or presses would map to the wrong saturation and
    // value.
    const int o = static_cast<int>(m * 0.5 - e / kSqrt2);
    const int side = static_cast<int>(2 * e / kSqrt2);
    innerRegion = QRegion(o, o, side, side);
}

void ColorWheel::drawIndicator(int angle, const QPen& pen)
{
    const double m = std::min(width(), height());
    QPainter painter(&wheelPixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(m * 0.5, m * 0.5);
    // QPainter turns clockwise for positive angles while hues run counter-clockwise, hence the
    // minus sign.
    painter.rotate(-angle);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Centred on the middle of the ring's width: for m = 200 the circle spans 80 to 90 from the
    // centre, within a ring from 70 to 100.
    painter.drawEllipse(QRectF(m * 0.5 - margin - wheelWidth / 2 - 5, -5, 10, 10));
}

void ColorWheel::composeWheel()
{
    if (wheelPixmap.isNull())
        return;
    {
        // The opaque ring image wipes the previous markers. The inner scope ends this painter
        // before drawIndicator opens its own, as a pixmap takes only one active painter at a time.
        QPainter painter(&wheelPixmap);
        painter.drawImage(0, 0, wheelImage);
        if (!innerImage.isNull())
            painter.drawImage(wheelWidth, wheelWidth, innerImage);
    }
    const int hue = current.hue();
    // Black stands out on the light hues from yellow to cyan, white on the rest.
    drawIndicator(hue, QPen(hue >= 21 && hue <= 199 ? Qt::black : Qt::white, 3));
    drawIndicator(static_cast<int>(hueMin), QPen(Qt::blue, 1));
    drawIndicator(static_cast<int>(hueMax), QPen(Qt::blue, 1));
}

void ColorWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    composeWheel();
    if (!wheelPixmap.isNull())
        painter.drawPixmap(0, 0, wheelPixmap);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ColorWheel::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    // The pixmap and ring image must share one size, since composeWheel copies the image unscaled
    // at the origin.
    wheelPixmap = QPixmap(size);
    if (!wheelPixmap.isNull())
        wheelPixmap.fill(palette().color(QPalette::Window));
    drawWheelImage(size);
    drawInnerImage(current.hue());
    update();
}
