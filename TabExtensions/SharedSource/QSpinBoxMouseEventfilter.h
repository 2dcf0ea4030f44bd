// Tells whether a mouse button is held on a spin box: install it with
// installEventFilter; a press or double click sets the pressed flag, a release
// clears it and emits mouseReleased(). Never consumes an event. Created without
// parent; the creator owns it. GUI thread only.
#pragma once

#include <QObject>

class QSpinBoxMouseEventFilter : public QObject
{
    Q_OBJECT

public:
    QSpinBoxMouseEventFilter() : QObject(nullptr) {}

    bool IsMousePressed() const { return m_bMousePressed; }
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void mouseReleased();

private:
    bool m_bMousePressed = false;
};
