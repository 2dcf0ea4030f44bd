// Blocks the signals of a group of controls while a page loads them from the
// camera, so that loading never writes back. Blocking nests: the controls
// are blocked by the first Block() and unblocked only by the matching last
// Unblock(); a control's state before the first Block() is restored then.
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ControlSignalBlocker
{
public:
    // Controls added while blocked are blocked at once.
    void Add(QObject* control);
    void Block();
    void Unblock();
    bool IsBlocked() const { return m_Depth > 0; }

    // Block() for the life of the scope, QSignalBlocker style.
    class Scope
    {
    public:
        explicit Scope(ControlSignalBlocker& blocker) : m_Blocker(blocker) { m_Blocker.Block(); }
        ~Scope() { m_Blocker.Unblock(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ControlSignalBlocker& m_Blocker;
    };

private:
    struct Entry
    {
        QPointer<QObject> control;
        bool wasBlocked;
    };
    QList<Entry> m_Controls;
    int m_Depth = 0;
};
