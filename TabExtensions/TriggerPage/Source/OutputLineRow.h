// The widgets of one output line of the trigger I/O tab. An empty handle
// means the column is absent; the widgets die with the last handle.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QSharedPointer>

struct OutputLineRow
{
    QSharedPointer<QComboBox> source;
    QSharedPointer<QComboBox> userOutputSelector;
    QSharedPointer<QCheckBox> invert;
    QSharedPointer<QCheckBox> status;
    QSharedPointer<QCheckBox> userValue;
};
