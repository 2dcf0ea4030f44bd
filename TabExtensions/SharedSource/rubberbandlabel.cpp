/*
 * Converts between an area in image pixels and a rubber band in label pixels, with one scale,
 * displayed width over image width, for both axes. SetAreaGeometry, the first show and a timer
 * after each resize place the band from the stored area; mouse moves go the other way and emit the
 * area read from the band. A press sets the drag flags, the moves act on them together with the
 * cursor shape the last hover left, and the release clears them. A drag does not change the stored
 * area: unless the owner hands the result back through SetAreaGeometry, the next placement returns
 * the band to the old one.
 */
#include "rubberbandlabel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// resizeEvent first scales the band by estimate; this much later the stored area places it
// exactly.
constexpr int kPlaceAfterResizeMs = 200;

int Trunc(double value)
{
    return static_cast<int>(std::trunc(value));
}

// Rounds halves up from zero on: 2.5 gives 3. Below zero the truncation pulls towards zero, so
// -1.2 gives 0.
int Nearest(double value)
{
    return Trunc(value + 0.5);
}

// Keeps the hue and lightness but fixes saturation and opacity, so the picture stays paler than
// the band's own colour.
QColor Tint(const QColor& color)
{
    QColor tint = QColor::fromHsl(color.hslHue(), 65, color.lightness());
    tint.setAlpha(185);
    return tint;
}

// The image's outline fitted into the label, as large as the label allows.
QSize PictureSize(int imageWidth, int imageHeight, const QSize& label)
{
    // A camera without an image size gets a square rather than nothing.
    const QSize image = imageWidth > 0 && imageHeight > 0 ? QSize(imageWidth, imageHeight) : QSize(1, 1);
    // Both expansions keep a side from being 0, which would make a null pixmap. An image of 1000x1
    // in a label of 100x100 scales to 100x0 and is raised to 100x1.
    return image.scaled(label.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

// The area starts at -1, which showEvent takes as not yet set. The band stays null until the first
// show, so the methods that use it test for that.
RubberBandLabel::RubberBandLabel(int imageWidth, int imageHeight, const QColor& color, QWidget* parent)
    : QLabel(parent),
      m_RubberBand(nullptr),
      m_DragOffset(0, 0),
      m_Color(color),
      m_Tint(Tint(color)),
      m_ImageWidth(imageWidth),
      m_ImageHeight(imageHeight),
      m_Moving(false),
      m_ResizeLeft(false),
      m_ResizeRight(false),
      m_ResizeTop(false),
      m_ResizeBottom(false),
      m_AreaTop(-1),
      m_AreaLeft(-1),
      m_AreaWidth(-1),
      m_AreaHeight(-1)
{
    // Hover moves pick the cursor that tells which edge a press would grab.
    setMouseTracking(true);
    // An explicit minimum replaces the pixmap's size as the least a layout gives the label.
    // Without it, a picture drawn for a large label would keep the label from shrinking again.
    setMinimumWidth(100);
    setMinimumHeight(100);
    ShowPicture(size());
    // Band coordinates take the label's top left corner as the image's origin, so the picture must
    // start there too.
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

// Deleting the child takes it off this widget's child list, so the base destructor does not delete
// it again; null is fine if the label was never shown.
RubberBandLabel::~RubberBandLabel()
{
    delete m_RubberBand;
}

// Leaves m_Color alone, so a band keeps the colour given to the constructor.
void RubberBandLabel::SetColor(const QColor& color)
{
    m_Tint = Tint(color);
}

void RubberBandLabel::ShowPicture(const QSize& labelSize)
{
    // The picture is one uniform tint: drawn at the label's size it looks the
    // same as the image-sized one scaled down, without holding a pixmap as
    // large as the camera's image.
    QPixmap picture(PictureSize(m_ImageWidth, m_ImageHeight, labelSize));
    picture.fill(m_Tint);
    setPixmap(picture);
}

// The smaller of the label's width and the width the image has at the label's full height. A
// 1600x800 image in a 300x200 label could be 400 wide, so 300 is returned, and DisplayedHeight
// gives 150.
int RubberBandLabel::DisplayedWidth() const
{
    if (m_ImageWidth <= 0 || m_ImageHeight <= 0)
        return width();
    return std::min(width(), Nearest(double(height()) * m_ImageWidth / m_ImageHeight));
}

int RubberBandLabel::DisplayedHeight() const
{
    if (m_ImageWidth <= 0 || m_ImageHeight <= 0)
        return height();
    return std::min(height(), Nearest(double(width()) * m_ImageHeight / m_ImageWidth));
}

// Takes no account of the label's present height. mouseMoveEvent also uses it as the lowest
// position of a dragged bottom edge.
int RubberBandLabel::heightForWidth(int width) const
{
    if (m_ImageWidth <= 0 || m_ImageHeight <= 0)
        return width;
    return Nearest(double(m_ImageHeight) * width / m_ImageWidth);
}

// Once the band exists, the hint keeps the present width and asks for the height the image needs
// at it.
QSize RubberBandLabel::sizeHint() const
{
    if (!m_RubberBand)
        return QSize(100, 100);
    return QSize(width(), heightForWidth(width()));
}

QRect RubberBandLabel::BandGeometry() const
{
    return m_RubberBand ? m_RubberBand->geometry() : QRect();
}

// The order is top, left, as in the signals, not QRect's left, top.
void RubberBandLabel::SetAreaGeometry(int top, int left, int width, int height)
{
    m_AreaTop = top;
    m_AreaLeft = left;
    m_AreaWidth = width;
    m_AreaHeight = height;
    PlaceBandFromArea();
}

void RubberBandLabel::UpdateGeometryAfterResize()
{
    PlaceBandFromArea();
}

void RubberBandLabel::PlaceBandFromArea()
{
    if (!m_RubberBand || m_ImageWidth <= 0)
        return;
    const double scale = double(DisplayedWidth()) / m_ImageWidth;
    // A label with no displayed width leaves the band where it is instead of collapsing it.
    if (scale < 0.00001)
        return;
    const int x1 = Trunc(m_AreaLeft * scale);
    const int y1 = Trunc(m_AreaTop * scale);
    // QRect includes both corner points, hence the -1. With a 1000 pixel wide image shown at 500,
    // left 100 and width 300 give x1 = 50 and x2 = 199, a band 150 wide.
    const int x2 = x1 + Trunc(m_AreaWidth * scale) - 1;
    const int y2 = y1 + Trunc(m_AreaHeight * scale) - 1;
    m_RubberBand->setGeometry(QRect(QPoint(x1, y1), QPoint(x2, y2)));
}

// Scales the band back to image pixels. The drag flags decide where the size comes from, so
// callers must ask before clearing them.
RubberBandLabel::Area RubberBandLabel::AreaFromBand() const
{
    const QRect band = BandGeometry();
    const int displayed = DisplayedWidth();
    const double factor = displayed > 0 ? double(m_ImageWidth) / displayed : 1.0;
    Area area;
    if (IsResizing()) {
        area.width = Nearest(band.width() * factor);
        area.height = Nearest(band.height() * factor);
    } else {
        // A move keeps the stored size, since the way through label pixels loses some: at a scale
        // of 0.3 a width of 101 becomes 30 and would come back as 100.
        area.width = m_AreaWidth;
        area.height = m_AreaHeight;
    }
    // The outer max wins, so an area larger than the image starts at 0 rather than at a negative
    // position.
    area.left = std::max(0, std::min(Nearest(band.left() * factor), m_ImageWidth - area.width));
    area.top = std::max(0, std::min(Nearest(band.top() * factor), m_ImageHeight - area.height));
    return area;
}

// The four pixels just inside the right edge, but not the edge pixel itself: for right() = 199, x
// from 195 to 198. Only x is looked at, at any height.
bool RubberBandLabel::InRightZone(const QRect& band, int x) const
{
    const int distance = band.right() - x;
    return distance >= 1 && distance <= 4;
}

// Here the edge pixel counts: for left() = 50, x from 50 to 53.
bool RubberBandLabel::InLeftZone(const QRect& band, int x) const
{
    const int distance = x - band.left();
    return distance >= 0 && distance <= 3;
}

bool RubberBandLabel::InTopZone(const QRect& band, int y) const
{
    const int distance = y - band.top();
    return distance >= 0 && distance <= 3;
}

bool RubberBandLabel::InBottomZone(const QRect& band, int y) const
{
    const int distance = band.bottom() - y;
    return distance >= 1 && distance <= 4;
}

// The shape is more than a hint: mouseMoveEvent reads it back to learn which corner is dragged. In
// the right zone SizeBDiag means the top corner and SizeFDiag the bottom one; in the left zone it
// is the reverse. The sides are tested first, so that corners are found before plain top and
// bottom edges.
Qt::CursorShape RubberBandLabel::HoverCursor(const QRect& band, const QPoint& position) const
{
    const int x = position.x();
    const int y = position.y();
    if (InRightZone(band, x)) {
        if (InTopZone(band, y))
            return Qt::SizeBDiagCursor;
        return y >= band.bottom() ? Qt::SizeFDiagCursor : Qt::SizeHorCursor;
    }
    if (InLeftZone(band, x)) {
        if (InTopZone(band, y))
            return Qt::SizeFDiagCursor;
        return y >= band.bottom() ? Qt::SizeBDiagCursor : Qt::SizeHorCursor;
    }
    if (InTopZone(band, y) || InBottomZone(band, y))
        return Qt::SizeVerCursor;
    if (band.contains(position))
        return Qt::SizeAllCursor;
    return Qt::ArrowCursor;
}

void RubberBandLabel::mousePressEvent(QMouseEvent* event)
{
    const QRect band = BandGeometry();
    const QPoint position = event->pos();
    if (m_RubberBand) {
        if (band.contains(position)) {
            // Set for a press on an edge inside the band as well; mouseMoveEvent tests the resize
            // flags first, so resizing wins over moving.
            m_Moving = true;
            // Keeps the grabbed point under the mouse while the band moves.
            m_DragOffset = position - band.topLeft();
        }
        // At most one edge flag is set, the sides before top and bottom; a corner's second edge
        // follows from the cursor shape.
        if (InRightZone(band, position.x()))
            m_ResizeRight = true;
        else if (InLeftZone(band, position.x()))
            m_ResizeLeft = true;
        else if (InTopZone(band, position.y()))
            m_ResizeTop = true;
        else if (InBottomZone(band, position.y()))
            m_ResizeBottom = true;
    }
    if (IsDragging())
        emit GeometryChangeStarted();
    // Comes with every press, also one that grabs nothing.
    emit clicked();
}

void RubberBandLabel::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->pos().x();
    const int y = event->pos().y();
    // Outside the label the band keeps its last place; the drag goes on when the mouse returns.
    if (x < 0 || y < 0 || x > width() || y >= height() - 1 || !m_RubberBand)
        return;
    QRect band = m_RubberBand->geometry();
    // The cursor is not changed during a drag, so this is still the shape from the hover before
    // the press.
    const Qt::CursorShape shape = cursor().shape();
    const int displayedWidth = DisplayedWidth();
    const int lowest = heightForWidth(width());
    if (m_ResizeRight) {
        band.setRight(std::min(x, displayedWidth));
        if (shape == Qt::SizeBDiagCursor)
            band.setTop(y);
        else if (shape != Qt::SizeHorCursor)
            band.setBottom(std::min(y, lowest));
    } else if (m_ResizeLeft) {
        if (shape == Qt::SizeFDiagCursor) {
            band.setLeft(x);
            band.setTop(y);
        } else if (shape == Qt::SizeHorCursor) {
            band.setLeft(x);
        } else if (shape == Qt::SizeBDiagCursor) {
            band.setLeft(x);
            band.setBottom(y);
        }
    } else if (m_ResizeTop) {
        band.setTop(y);
    } else if (m_ResizeBottom) {
        band.setBottom(std::min(y, lowest));
    } else if (m_Moving) {
        // Keeps the whole band inside the displayed image; a band higher than it is held at the
        // top.
        const int top = std::max(0, std::min(y - m_DragOffset.y(), DisplayedHeight() - band.height()));
        const int left = std::max(0, std::min(x - m_DragOffset.x(), displayedWidth - band.width()));
        band.moveTo(left, top);
    } else {
        setCursor(HoverCursor(band, event->pos()));
        QApplication::processEvents();
    }
    if (IsDragging()) {
        m_RubberBand->setGeometry(band);
        const Area area = AreaFromBand();
        emit UpdateGeometry(area.top, area.left, area.width, area.height);
    }
}

void RubberBandLabel::mouseReleaseEvent(QMouseEvent*)
{
    // Read before the flags are cleared: afterwards a resized band would be reported with the old
    // stored size.
    const Area area = AreaFromBand();
    m_Moving = m_ResizeLeft = m_ResizeRight = m_ResizeTop = m_ResizeBottom = false;
    emit SendGeometry(area.top, area.left, area.width, area.height);
}

void RubberBandLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Later shows keep the band and its place.
    if (m_RubberBand)
        return;
    m_RubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    if (m_AreaTop < 0) {
        m_RubberBand->setGeometry(QRect(QPoint(0, 0), QPoint(width() - 1, heightForWidth(width() - 2) - 1)));
    } else if (m_ImageWidth > 0) {
        const double scale = double(DisplayedWidth()) / m_ImageWidth;
        // Rounds where PlaceBandFromArea truncates, so the two can differ by a pixel: 101 at a
        // scale of 0.5 gives 51 here and 50 there.
        const int x1 = Nearest(m_AreaLeft * scale);
        const int y1 = Nearest(m_AreaTop * scale);
        m_RubberBand->setGeometry(QRect(QPoint(x1, y1), QPoint(x1 + Nearest(m_AreaWidth * scale) - 1,
                                                                y1 + Nearest(m_AreaHeight * scale) - 1)));
    }
    QPalette palette;
    QColor highlight = m_Color;
    highlight.setAlpha(80);
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(highlight));
    m_RubberBand->setPalette(palette);
    // A child made while its parent is already being shown stays hidden until shown explicitly.
    m_RubberBand->show();
}

void RubberBandLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    ShowPicture(event->size());
    if (!m_RubberBand)
        return;
    // The first resize has no valid old size; taking the new one makes it a change of nothing.
    const QSize oldSize = event->oldSize().isValid() ? event->oldSize() : event->size();
    const QSize newSize = event->size();
    const int dH = std::abs(newSize.height() - oldSize.height());
    const int dW = std::abs(newSize.width() - oldSize.width());
    const QRect band = m_RubberBand->geometry();
    const int displayedWidth = DisplayedWidth();
    const int displayedHeight = DisplayedHeight();
    // The band still has its old size while the displayed size is already new, so the amount of
    // the change serves as tolerance. A 4:3 image in a label going from 400x300 to 420x310 is
    // shown 310 high; a band of 300 is within 30 of that and counts as full.
    const bool fullHeight =
        band.height() + dH + dW >= displayedHeight && band.height() - dH - dW <= displayedHeight;
    const bool fullWidth =
        band.width() + dH + 2 * dW >= displayedWidth && band.width() - dH - 2 * dW <= displayedWidth;
    const bool wider = newSize.width() > displayedWidth;
    // Old over new, so band sizes are divided by it. The side that limits the picture decides: the
    // height when the label has width to spare, otherwise the width.
    double scaleY = wider ? double(oldSize.height()) / std::max(newSize.height(), 1)
                          : double(oldSize.width()) / std::max(newSize.width(), 1);
    // An old size of 0 would otherwise lead to a division by zero below.
    if (scaleY <= 0.0)
        scaleY = 1.0;
    const double scaleX = wider && newSize.height() > displayedHeight ? 1.0 : scaleY;
    double height = fullHeight ? displayedHeight : band.height() / scaleY + 0.5;
    double width = fullWidth ? displayedWidth : band.width() / scaleX + 0.5;
    if (width + band.left() >= displayedWidth)
        width = displayedWidth - band.left();
    if (height + band.top() >= displayedHeight)
        height = displayedHeight - band.top();
    m_RubberBand->setGeometry(Nearest(band.left() / scaleX), Nearest(band.top() / scaleY), Trunc(width),
                              Trunc(height));
    // Bound to this label, so a shot still pending when the label is destroyed does not fire.
    QTimer::singleShot(kPlaceAfterResizeMs, this, &RubberBandLabel::UpdateGeometryAfterResize);
}
