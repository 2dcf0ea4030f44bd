/*
 * Keeps one flag for all mouse buttons, so releasing any button clears it even while another is
 * still held.
 */
#include "QSpinBoxMouseEventfilter.h"

#include <QEvent>

bool QSpinBoxMouseEventFilter::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_bMousePressed = true;
        break;
    case QEvent::MouseButtonRelease:
        m_bMousePressed = false;
        emit mouseReleased();
        break;
    default:
        break;
    }
    return false;
}
