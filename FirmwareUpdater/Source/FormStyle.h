// Small settings the updater's forms share.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "WorkerState.h"

namespace Updater {

// Read-only fields framed like printed text.
inline const char* FieldStyle()
{
    // Transparent background and a thin border let a field look like part of the form, not an
    // input.
    return "border: 1px solid darkgray; background-color: transparent";
}

// The parent owns the new label, so callers must not delete it. The font is a copy, so it has to
// be set back to take effect.
inline QLabel* BoldLabel(QWidget* parent, const char* name)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    return label;
}

// NoFocus keeps the field out of the tab order; read-only alone would still let it take the
// keyboard. The parent owns it.
inline QLineEdit* ReadOnlyLine(QWidget* parent, const char* name)
{
    QLineEdit* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setStyleSheet(FieldStyle());
    edit->setReadOnly(true);
    return edit;
}

inline QPlainTextEdit* ReadOnlyText(QWidget* parent, const char* name)
{
    QPlainTextEdit* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setStyleSheet(FieldStyle());
    // Code alone fills this field, so an undo history would only cost memory.
    edit->setUndoRedoEnabled(false);
    // Long lines scroll sideways instead of wrapping, so one line of text stays one row.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setReadOnly(true);
    return edit;
}

// A fraction 0..1 (kept to it) on the bar's range, cut to an integer.
inline void ShowFraction(QProgressBar* bar, double fraction)
{
    const double value = ClampFraction(fraction);
    // Weighs both ends, so a range need not start at 0: for 50..150 and 0.25 it is 37.5 + 37.5 =
    // 75.
    bar->setValue(static_cast<int>(bar->minimum() * (1.0 - value) + bar->maximum() * value));
}

} // namespace Updater
