/*
 * Presents the device items as a table of four text columns and one editable firmware column. The
 * rows hold shared pointers, so a choice stored through setData lands in the item and is seen by
 * its other holders. Add, Clear and Update wrap their changes in Qt's begin and end calls, which
 * attached views need to stay in step. DeviceItemsChanged follows each of these and each stored
 * choice, after the model is consistent again.
 */
#include "DeviceListModel.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

namespace {
const char* const kDeviceListModelContext = "DeviceListModel";
const int kColumns = 5;
// The last column. The columns below it, 0 to 3, are read-only text from DisplayText.
const int kFirmwareColumn = 4;
} // namespace

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent)
{
    qRegisterMetaType<FirmwareSelection>("FirmwareSelection");
}

DeviceListModel::~DeviceListModel() = default;

// A table has no rows or columns below a cell; views and proxies rely on that.
int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_DeviceItems.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// Gives null for an index outside the rows, which callers treat as "no such row". The sign is
// tested before the cast to size_t, where -1 would become a huge number.
DeviceItemPtr DeviceListModel::ItemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 ||
        static_cast<size_t>(index.row()) >= m_DeviceItems.size())
        return DeviceItemPtr();
    return m_DeviceItems[static_cast<size_t>(index.row())];
}

// An invalid QVariant means there is nothing to show.
QVariant DeviceListModel::DisplayText(const DeviceItemPtr& item, int column) const
{
    const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info = item->GetDeviceInfo();
    if (!info)
        return QVariant();
    QString text;
    switch (column) {
    case 0:
        if (info->HasModelName())
            text = Updater::FromLibrary(info->GetModelName());
        // With the untranslated pattern, model "A" and user name "B" give "A (B)". Without a model
        // name the user name stands alone.
        if (info->HasUserDefinedName()) {
            const QString user = Updater::FromLibrary(info->GetUserDefinedName());
            text = text.isEmpty() ? user : text + Updater::Tr(kDeviceListModelContext, " (%0)").arg(user);
        }
        break;
    case 1:
        return Updater::FromLibrary(info->GetInterface());
    case 2:
        if (!info->HasSerialNumber())
            return QVariant();
        return Updater::FromLibrary(info->GetSerialNumber());
    case 3:
        if (info->HasFirmwareSet()) {
            const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::FirmwareSet> set = info->GetFirmwareSet();
            if (set)
                text = Updater::VersionText(kDeviceListModelContext, *set);
        }
        break;
    default:
        return QVariant();
    }
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    try {
        const DeviceItemPtr item = ItemAt(index);
        if (!item)
            return QVariant();
        // The variant holds a copy of the selection. Changing it does not touch the row until it
        // comes back through setData.
        if (index.column() == kFirmwareColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
            return QVariant::fromValue(item->GetFirmwareSelection());
        if (index.column() < kFirmwareColumn && role == Qt::DisplayRole)
            return DisplayText(item, index.column());
    } catch (...) {
        // A view asks from its paint events; a row it cannot read shows empty.
    }
    return QVariant();
}

// Takes only the choice from the passed selection, while the compatible sets stay the row's own.
// Returns false when the choice is refused, and then emits no signal.
bool DeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    try {
        const DeviceItemPtr item = ItemAt(index);
        const int selectionType = qMetaTypeId<FirmwareSelection>();
        if (role != Qt::EditRole || !item || index.column() != kFirmwareColumn || !value.canConvert(selectionType))
            return QAbstractTableModel::setData(index, value, role);
        // A value that is convertible but of another type counts as a selection without sets.
        const FirmwareSelection passed =
            value.userType() == selectionType ? value.value<FirmwareSelection>() : FirmwareSelection();
        FirmwareSelection& own = item->GetFirmwareSelection();
        // A row without sets has nothing to choose: an equally empty selection is accepted without
        // a signal, any other is refused.
        if (!own.HasCompatibleFirmwareSets())
            return !passed.HasCompatibleFirmwareSets();
        if (!passed.HasCompatibleFirmwareSets())
            return false;
        // Apply to a copy first, so that a refused choice leaves the row as it was.
        FirmwareSelection changed(own);
        if (passed.HasSelectedFirmwareSet())
            changed.SetSelectedFirmwareSet(passed.GetSelectedFirmwareSet());
        else
            changed.ResetSelectedFirmwareSet();
        own = changed;
    } catch (...) {
        return false;
    }
    emit DeviceItemsChanged();
    return true;
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The macro only marks the literals for translation. Tr is called at each request, with the
    // same context name.
    static const char* const kHeaders[kColumns] = {
        QT_TRANSLATE_NOOP("DeviceListModel", "Model name"), QT_TRANSLATE_NOOP("DeviceListModel", "Interface"),
        QT_TRANSLATE_NOOP("DeviceListModel", "Serial number"),
        QT_TRANSLATE_NOOP("DeviceListModel", "Current firmware"),
        QT_TRANSLATE_NOOP("DeviceListModel", "New firmware")};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    return Updater::Tr(kDeviceListModelContext, kHeaders[section]);
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    const DeviceItemPtr item = ItemAt(index);
    if (!item)
        return result;
    const FirmwareSelection& selection = item->GetFirmwareSelection();
    bool hasSets = false;
    // A selection that cannot be read counts as one without sets, so the row is disabled rather
    // than the exception reaching the view.
    try {
        hasSets = selection.HasCompatibleFirmwareSets() && !selection.GetCompatibleFirmwareSets().empty();
    } catch (...) {
    }
    if (!hasSets)
        result &= ~Qt::ItemIsEnabled;
    // Set for rows without sets too, but those have lost ItemIsEnabled, and views do not open
    // editors on disabled cells.
    if (index.column() == kFirmwareColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

void DeviceListModel::Add(DeviceItemPtr item)
{
    if (!item)
        throw Updater::Failure("QObject", "No device item passed.");
    // The new row's index is the size before the insertion: with two items present, the third
    // becomes row 2. It must be announced before the vector grows.
    const int row = static_cast<int>(m_DeviceItems.size());
    beginInsertRows(QModelIndex(), row, row);
    m_DeviceItems.push_back(item);
    endInsertRows();
    emit DeviceItemsChanged();
}

void DeviceListModel::Clear()
{
    // An empty model has no row range to announce: the last row would be -1, below the first. The
    // signal is sent even so.
    if (!m_DeviceItems.empty()) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(m_DeviceItems.size()) - 1);
        m_DeviceItems.clear();
        endRemoveRows();
    }
    emit DeviceItemsChanged();
}

// Gives each row the sets of the package that fit its device, then lets the mode make the choice.
// Both pointers are checked before the reset begins, so a null argument leaves the model
// untouched.
void DeviceListModel::Update(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                             boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package,
                             SelectionMode mode)
{
    if (!manager)
        throw Updater::Failure("QObject", "No device firmware manager passed.");
    if (!package)
        throw Updater::Failure("QObject", "No device firmware package passed.");
    beginResetModel();
    try {
        for (const DeviceItemPtr& item : m_DeviceItems) {
            if (!item || !item->GetDeviceInfo())
                continue;
            FirmwareSelection& selection = item->GetFirmwareSelection();
            // The sets come first, since the mode chooses among them. If a later row throws, the
            // rows already handled keep their new sets.
            selection.SetCompatibleFirmwareSets(manager->GetCompatibleFirmwareSets(item->GetDeviceInfo(), package));
            selection.SetSelectedFirmwareSet(mode);
        }
    } catch (...) {
        // Views must never stay inside an unfinished reset.
        endResetModel();
        emit DeviceItemsChanged();
        throw;
    }
    endResetModel();
    emit DeviceItemsChanged();
}

// The list is a copy and stays as it is when rows are added or cleared, but its items are the
// model's own.
std::vector<DeviceItemPtr> DeviceListModel::GetDeviceItems() const
{
    return m_DeviceItems;
}
