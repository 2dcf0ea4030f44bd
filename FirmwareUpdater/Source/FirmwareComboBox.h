// The editor of one camera's firmware choice: "No change" and one entry per
// compatible set, sharing the selection's records (item data, Qt::UserRole).
// While its list is open a tool tip tells index, creation time and
// description of the entry under the mouse. Paint and GetIconAndText draw
// closed cells the same way. GUI thread only.
#pragma once

#include "FirmwareSelection.h"

#include <QComboBox>
#include <QIcon>
#include <QStyleOptionViewItem>

class QPainter;

Q_DECLARE_METATYPE(FirmwareSelection::FirmwareSetInfoPtr)

class FirmwareComboBox : public QComboBox
{
    Q_OBJECT

public:
    // Throws what GetIconAndText throws.
    FirmwareComboBox(const FirmwareSelection& selection, QWidget* parent = nullptr);
    ~FirmwareComboBox() override;

    // The current entry's record; null for "No change".
    FirmwareSelection::FirmwareSetInfoPtr GetFirmwareSelection() const;
    // Makes the entry of that very record current, otherwise "No change".
    void SetFirmwareSelection(FirmwareSelection::FirmwareSetInfoPtr set);

    // Outputs are written only on success. "No firmware set info passed.",
    // "Could not get firmware set.", "Unknown firmware type found.".
    static void GetIconAndText(FirmwareSelection::FirmwareSetInfoPtr set, QIcon& icon, QString& text);
    // A closed box showing the record ("No change" for null). "No painter passed.".
    static void Paint(QPainter* painter, const QStyleOptionViewItem& option, FirmwareSelection::FirmwareSetInfoPtr set);

    // Never throws.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Registers the record type with Qt once.
    static int RecordTypeId();
};
