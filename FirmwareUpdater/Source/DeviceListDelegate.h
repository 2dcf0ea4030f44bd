// The camera table's delegate: cells whose display data is a
// FirmwareSelection are drawn as closed firmware boxes and edited in a
// FirmwareComboBox whose every change is committed at once; other cells are
// the base class's. GUI thread only; none of the overrides throws.
#pragma once

#include <QStyledItemDelegate>

class FirmwareComboBox;

class DeviceListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DeviceListDelegate(QObject* parent = nullptr);
    ~DeviceListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private slots:
    void currentIndexChanged(int nIndex);
};
