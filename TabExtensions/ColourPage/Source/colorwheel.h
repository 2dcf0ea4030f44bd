// A ring of all hues with, inside it, a disc of the same hues turned by the
// current hue and drawn with an adjustable saturation. Three circles on the
// ring mark the current hue and the two hue limits. Pressing or dragging on
// the ring picks a hue (a drag stays within the limits, which wrap through 0:
// hueMin..360 together with 0..hueMax); every change of the current colour is
// reported with colorChange. Hues are degrees counter-clockwise from three
// o'clock. GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QWidget>

class ColorWheel : public QWidget
{
    Q_OBJECT

public:
    explicit ColorWheel(QWidget* parent = nullptr);

    // Degrees; until called every hue is allowed.
    void SetHueLimits(double lower, double upper);
    // Taken when 0 <= hue <= upper limit, or hue == 0, or lower limit <= hue <= 360.
    void SetHue(int hue);
    // Saturation setting 0..200 (100 gives full HSL saturation 200, 200 gives 255).
    void SetSaturation(int saturation);
    QColor color() const { return current; }
    int wheelImageWidth() const { return wheelImage.width(); }
    double RingSaturation() const { return ringSaturation; }
    double HueMin() const { return hueMin; }
    double HueMax() const { return hueMax; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void colorChange(const QColor& color);

public slots:
    void setColor(const QColor& color);

private slots:
    void hueChanged(int hue);
    void svChanged(const QColor& newcolor);
    void updateSizeCount();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor pickColor(const QPoint& point) const;
    void drawWheelImage(const QSize& size);
    void drawInnerImage(int hue);
    void drawIndicator(int angle, const QPen& pen);
    void composeWheel();
    // current takes the hue (saturation and value kept, opaque); repaints and
    // reports when visible.
    void TakeHue(int hue);

    QSize initSize;
    QImage wheelImage;
    QImage innerImage;
    QPixmap wheelPixmap;
    bool mouseDown;
    QPoint lastPos;
    int margin;
    int wheelWidth;
    QRegion wheelRegion;
    QRegion innerRegion;
    QColor current;
    bool inWheel;
    bool inInner;
    double ringSaturation;
    double hueMin;
    double hueMax;
    int sizeCount;
};
