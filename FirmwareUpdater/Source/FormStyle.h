// Small settings the updater's forms share.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace Updater {

// Read-only fields framed like printed text.
inline const char* FieldStyle()
{
    return "border: 1px solid darkgray; background-color: transparent";
}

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
    edit->setUndoRedoEnabled(false);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setReadOnly(true);
    return edit;
}

} // namespace Updater
