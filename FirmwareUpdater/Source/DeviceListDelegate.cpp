/*
 * Draws and edits the firmware choice of a table row, and hands other cells to
 * QStyledItemDelegate. A cell's kind is decided by its display data, not by its column. An edit
 * runs in a circle: the box reports a new index, the slot emits commitData, the view answers with
 * setModelData, and that writes a changed selection back to the model. Exceptions end inside the
 * overrides, since Qt's event handling is not made to carry them.
 */
#include "DeviceListDelegate.h"

#include "FirmwareComboBox.h"
#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

namespace {

// An index without a model, such as an invalid one, is no firmware cell.
bool IsFirmwareCell(const QModelIndex& index)
{
    const QVariant value = index.model() ? index.data(Qt::DisplayRole) : QVariant();
    return value.isValid() && value.canConvert(qMetaTypeId<FirmwareSelection>());
}

// Only the exact type is unpacked. A value that is merely convertible gives an empty selection.
FirmwareSelection SelectionOf(const QModelIndex& index)
{
    const QVariant value = index.data(Qt::DisplayRole);
    return value.userType() == qMetaTypeId<FirmwareSelection>() ? value.value<FirmwareSelection>()
                                                                : FirmwareSelection();
}

// Null stands for "nothing chosen", whether the row has no compatible sets or has sets but no
// selection.
FirmwareSelection::FirmwareSetInfoPtr ChosenSet(const QModelIndex& index)
{
    const FirmwareSelection selection = SelectionOf(index);
    if (selection.HasCompatibleFirmwareSets() && selection.HasSelectedFirmwareSet())
        return selection.GetSelectedFirmwareSet();
    return FirmwareSelection::FirmwareSetInfoPtr();
}
} // namespace

DeviceListDelegate::DeviceListDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    qRegisterMetaType<FirmwareSelection>("FirmwareSelection");
}

DeviceListDelegate::~DeviceListDelegate() = default;

void DeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    try {
        if (!IsFirmwareCell(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        FirmwareComboBox::Paint(painter, option, ChosenSet(index));
    } catch (...) {
        // A cell that cannot be drawn stays empty.
    }
}

QWidget* DeviceListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    try {
        if (!IsFirmwareCell(index))
            return QStyledItemDelegate::createEditor(parent, option, index);
        FirmwareComboBox* box = new FirmwareComboBox(SelectionOf(index), parent);
        box->setGeometry(option.rect);
        // Connected only after the box is built, so filling it in its constructor commits nothing.
        connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(currentIndexChanged(int)));
        return box;
    } catch (...) {
        // No editor: the view leaves the cell as it is.
        return nullptr;
    }
}

// The slot is disconnected only while the row's choice is loaded and the popup opened, then
// connected again for the user's own changes.
void DeviceListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        FirmwareComboBox* box = qobject_cast<FirmwareComboBox*>(editor);
        if (!IsFirmwareCell(index) || !box) {
            QStyledItemDelegate::setEditorData(editor, index);
            return;
        }
        // Showing the row's choice is no choice of the user's: do not commit it.
        disconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(currentIndexChanged(int)));
        box->SetFirmwareSelection(ChosenSet(index));
        box->showPopup();
        connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(currentIndexChanged(int)));
    } catch (...) {
    }
}

// Starts from the row's current selection and changes only the choice in it, so the compatible
// sets go back as they came. A null choice in the box clears the row's choice. A row without
// compatible sets is written back unchanged.
void DeviceListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        FirmwareComboBox* box = qobject_cast<FirmwareComboBox*>(editor);
        if (!IsFirmwareCell(index) || !box) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        FirmwareSelection selection = SelectionOf(index);
        if (selection.HasCompatibleFirmwareSets()) {
            const FirmwareSelection::FirmwareSetInfoPtr chosen = box->GetFirmwareSelection();
            if (chosen)
                selection.SetSelectedFirmwareSet(chosen);
            else
                selection.ResetSelectedFirmwareSet();
        }
        model->setData(index, QVariant::fromValue(selection), Qt::EditRole);
    } catch (...) {
        // The row keeps its choice.
    }
}

void DeviceListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    try {
        if (IsFirmwareCell(index) && qobject_cast<FirmwareComboBox*>(editor)) {
            editor->setGeometry(option.rect);
            return;
        }
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    } catch (...) {
    }
}

// The new index is not needed, as setModelData reads the choice from the box. sender() is null
// when the slot is called directly, and then nothing is committed.
void DeviceListDelegate::currentIndexChanged(int)
{
    FirmwareComboBox* box = qobject_cast<FirmwareComboBox*>(sender());
    if (box)
        emit commitData(box);
}
