/*
 * Keeps a depth count over a control list, so inner Block and Unblock calls leave the controls
 * alone.
 */
#include "ControlSignalBlocker.h"

void ControlSignalBlocker::Add(QObject* control)
{
    if (!control)
        return;
    // The state is read before blocking; otherwise the last Unblock would leave the control
    // blocked.
    Entry entry{control, control->signalsBlocked()};
    if (m_Depth > 0)
        control->blockSignals(true);
    m_Controls.append(entry);
}

void ControlSignalBlocker::Block()
{
    if (m_Depth++ > 0)
        return;
    for (Entry& entry : m_Controls) {
        if (entry.control)
            entry.wasBlocked = entry.control->blockSignals(true);
    }
}

void ControlSignalBlocker::Unblock()
{
    if (m_Depth == 0 || --m_Depth > 0)
        return;
    for (const Entry& entry : m_Controls) {
        if (entry.control)
            entry.control->blockSignals(entry.wasBlocked);
    }
}
