// A Qwt slider with a second value signal whose pace adapts to its receivers:
// after the first release of the handle a poll timer emits
// valueChangedAdaptiveUpdate whenever the value differs from the last one
// emitted, and waits ten times as long as the last emission took before the
// next poll, so that a slow camera is not flooded with writes.
#pragma once

#include <optional>
#include <qwt_slider.h>

class QTimer;

class QwtSliderAdaptiveUpdate : public QwtSlider
{
    Q_OBJECT

public:
    QwtSliderAdaptiveUpdate(Qt::Orientation orientation, QWidget* parent);
    ~QwtSliderAdaptiveUpdate() override;

    bool IsPressed() const { return m_Pressed; }
    // Takes the present value as already reported, so that a value the owner
    // shows from the camera is not sent back to it by the next poll.
    void AcceptValue() { m_LastValue = value(); }

signals:
    void valueChangedAdaptiveUpdate(double value);

public slots:
    void OnTimerUpdate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer* m_Timer = nullptr;
    std::optional<double> m_LastValue;
    bool m_Pressed = false;
};
