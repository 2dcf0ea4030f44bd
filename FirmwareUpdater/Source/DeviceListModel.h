// The table behind the main window's camera list: one row per DeviceItem,
// five columns (model name, interface, serial number, current firmware, new
// firmware). GUI thread only. Column 4 carries a FirmwareSelection copy and is
// edited through the delegate; DeviceItemsChanged() is the change signal.
#pragma once

#include "DeviceItem.h"

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"

#include <QAbstractTableModel>

#include <vector>

class DeviceListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DeviceListModel(QObject* parent = nullptr);
    ~DeviceListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // None of these throws.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "No device item passed.".
    void Add(DeviceItemPtr item);
    void Clear();
    // Recomputes every row's sets and applies the mode. "No device firmware
    // manager passed.", "No device firmware package passed."; a failure of one
    // row ends the reset first and then leaves with that row's exception.
    void Update(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package, SelectionMode mode);
    std::vector<DeviceItemPtr> GetDeviceItems() const;

signals:
    void DeviceItemsChanged();

private:
    DeviceItemPtr ItemAt(const QModelIndex& index) const;
    QVariant DisplayText(const DeviceItemPtr& item, int column) const;

    std::vector<DeviceItemPtr> m_DeviceItems;
};
