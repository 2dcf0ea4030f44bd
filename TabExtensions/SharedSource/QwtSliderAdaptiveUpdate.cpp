/*
 * Emits value changes at a pace set by how long the receivers take. The first press only creates
 * the timer; the release runs OnTimerUpdate, which starts it. From then on polling goes on, during
 * later drags too.
 */
#include "QwtSliderAdaptiveUpdate.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Polls never come closer than this, so an idle slider does not spin the event loop.
constexpr int kMinimumPollMs = 10;

} // namespace

QwtSliderAdaptiveUpdate::QwtSliderAdaptiveUpdate(Qt::Orientation orientation, QWidget* parent)
    : QwtSlider(orientation, parent)
{
}

QwtSliderAdaptiveUpdate::~QwtSliderAdaptiveUpdate()
{
    // The timer has no parent, so it is deleted here.
    delete m_Timer;
}

void QwtSliderAdaptiveUpdate::mousePressEvent(QMouseEvent* event)
{
    m_Pressed = true;
    QwtSlider::mousePressEvent(event);
    if (!m_Timer) {
        m_Timer = new QTimer;
        m_Timer->setInterval(kMinimumPollMs);
        connect(m_Timer, &QTimer::timeout, this, &QwtSliderAdaptiveUpdate::OnTimerUpdate);
    }
}

void QwtSliderAdaptiveUpdate::mouseReleaseEvent(QMouseEvent* event)
{
    m_Pressed = false;
    if (m_Timer)
        OnTimerUpdate();
    QwtSlider::mouseReleaseEvent(event);
}

void QwtSliderAdaptiveUpdate::OnTimerUpdate()
{
    if (!m_Timer)
        return;
    // Stopped during the emission, so an event loop run by a receiver cannot trigger a nested
    // poll.
    m_Timer->stop();
    const double current = value();
    if (!m_LastValue || *m_LastValue != current) {
        QElapsedTimer took;
        took.start();
        m_LastValue = current;
        emit valueChangedAdaptiveUpdate(current);
        // An emission of 50 ms gives 500 ms; one below 1 ms counts as 0 and gives 10.
        m_Timer->setInterval(qMax(kMinimumPollMs, static_cast<int>(10 * took.elapsed())));
    }
    m_Timer->start();
}
