// A label that stands for a camera image and shows one rectangular area of it
// as a translucent rubber band the user moves and resizes with the mouse. The
// owner sets the area in image pixels (SetAreaGeometry) and receives the
// dragged area in image pixels: UpdateGeometry on every move of a grabbed
// band, SendGeometry on every release. The band itself is drawn in label
// pixels, scaled to the displayed part of the label. GUI thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>

class QRubberBand;

class RubberBandLabel : public QLabel
{
    Q_OBJECT

public:
    RubberBandLabel(int imageWidth, int imageHeight, const QColor& color, QWidget* parent = nullptr);
    ~RubberBandLabel() override;

    // Stores the area; places the band from it once the band exists (first show).
    void SetAreaGeometry(int top, int left, int width, int height);
    // Tints the picture with the colour; shown from the next resize on.
    void SetColor(const QColor& color);

    // The displayed image's size in label pixels.
    int DisplayedWidth() const;
    int DisplayedHeight() const;

    // The drag states: all false between a release and the next press.
    bool IsMoving() const { return m_Moving; }
    bool IsResizingLeft() const { return m_ResizeLeft; }
    bool IsResizingRight() const { return m_ResizeRight; }
    bool IsResizingTop() const { return m_ResizeTop; }
    bool IsResizingBottom() const { return m_ResizeBottom; }
    bool IsDragging() const { return m_Moving || m_ResizeLeft || m_ResizeRight || m_ResizeTop || m_ResizeBottom; }

    // The band in label pixels; null rectangle before the first show.
    QRect BandGeometry() const;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

signals:
    void SendGeometry(int top, int left, int width, int height);
    void UpdateGeometry(int top, int left, int width, int height);
    void GeometryChangeStarted();
    void clicked();

public slots:
    void UpdateGeometryAfterResize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Area
    {
        int top, left, width, height;
    };
    // Shows the tint over the image's outline fitted into a label of that size.
    void ShowPicture(const QSize& labelSize);
    void PlaceBandFromArea();
    Area AreaFromBand() const;
    bool InRightZone(const QRect& band, int x) const;
    bool InLeftZone(const QRect& band, int x) const;
    bool InTopZone(const QRect& band, int y) const;
    bool InBottomZone(const QRect& band, int y) const;
    Qt::CursorShape HoverCursor(const QRect& band, const QPoint& position) const;
    bool IsResizing() const { return m_ResizeLeft || m_ResizeRight || m_ResizeTop || m_ResizeBottom; }

    QRubberBand* m_RubberBand;
    QPoint m_DragOffset;
    QColor m_Color;
    QColor m_Tint;
    int m_ImageWidth;
    int m_ImageHeight;
    bool m_Moving;
    bool m_ResizeLeft;
    bool m_ResizeRight;
    bool m_ResizeTop;
    bool m_ResizeBottom;
    int m_AreaTop;
    int m_AreaLeft;
    int m_AreaWidth;
    int m_AreaHeight;
};
