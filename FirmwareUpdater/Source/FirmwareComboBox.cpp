/*
 * Lets the user pick a firmware set for one camera and draws the same look for cells that have no
 * editor. Entry 0 is "No change" and has no item data; the entries after it carry their record
 * pointer, and the getter and setter translate between the current index and that pointer.
 * GetIconAndText supplies icon and text to both the constructor and Paint. An event filter on the
 * whole application adds the tool tips of the open list.
 */
#include "FirmwareComboBox.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

namespace {
const char* const kFirmwareComboBoxContext = "FirmwareComboBox";
// Twice as wide as high, which gives room for the lock picture beside the state picture.
const QSize kIconSize(32, 16);

// Item data that is missing or of another type gives null. That is how entry 0, added without
// data, comes to mean "No change".
FirmwareSelection::FirmwareSetInfoPtr RecordOf(const QVariant& data)
{
    if (!data.isValid() || !data.canConvert(FirmwareComboBox::RecordTypeId()))
        return FirmwareSelection::FirmwareSetInfoPtr();
    return data.value<FirmwareSelection::FirmwareSetInfoPtr>();
}
} // namespace

int FirmwareComboBox::RecordTypeId()
{
    // The static local makes the registration happen on the first call only; later calls return
    // the stored id.
    static const int id =
        qRegisterMetaType<FirmwareSelection::FirmwareSetInfoPtr>("KPX::FirmwareTools::FirmwareManager::FirmwareSetInfoPtr");
    return id;
}

FirmwareComboBox::FirmwareComboBox(const FirmwareSelection& selection, QWidget* parent) : QComboBox(parent)
{
    RecordTypeId();
    // Mouse moves over the open list go to the list's own widgets, not to this box, so the filter
    // is set on the application. Qt drops it when the box is destroyed.
    qApp->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setIconSize(kIconSize);
    setFrame(true);
    // Must stay the first entry: SetFirmwareSelection falls back to index 0 and searches from 1.
    addItem(QIcon(":/MainWindow/Idle.png"), Updater::Tr(kFirmwareComboBoxContext, "No change"));
    setCurrentIndex(0);
    // Asking an undetermined selection for its sets would throw; such a box offers "No change"
    // only.
    if (!selection.HasCompatibleFirmwareSets())
        return;
    for (const FirmwareSelection::FirmwareSetInfoPtr& set : selection.GetCompatibleFirmwareSets()) {
        // Null records get no entry, so entry numbers can't be computed from list positions: a,
        // null, b gives a at 1 and b at 2.
        if (!set)
            continue;
        QIcon icon;
        QString text;
        GetIconAndText(set, icon, text);
        addItem(icon, text, QVariant::fromValue(set));
    }
    if (selection.HasSelectedFirmwareSet())
        SetFirmwareSelection(selection.GetSelectedFirmwareSet());
}

FirmwareComboBox::~FirmwareComboBox() = default;

FirmwareSelection::FirmwareSetInfoPtr FirmwareComboBox::GetFirmwareSelection() const
{
    const int index = currentIndex();
    // The current index is -1 when no entry is current.
    if (index < 0 || index >= count())
        return FirmwareSelection::FirmwareSetInfoPtr();
    return RecordOf(itemData(index, Qt::UserRole));
}

void FirmwareComboBox::SetFirmwareSelection(FirmwareSelection::FirmwareSetInfoPtr set)
{
    int target = 0;
    if (set) {
        for (int index = 1; index < count(); ++index) {
            const FirmwareSelection::FirmwareSetInfoPtr record = RecordOf(itemData(index, Qt::UserRole));
            // Compares pointers, not contents: a different record describing the same firmware
            // does not match and leaves "No change".
            if (record && record == set) {
                target = index;
                break;
            }
        }
    }
    if (currentIndex() != target)
        setCurrentIndex(target);
}

void FirmwareComboBox::GetIconAndText(FirmwareSelection::FirmwareSetInfoPtr info, QIcon& icon, QString& text)
{
    if (!info)
        throw Updater::Failure(kFirmwareComboBoxContext, "No firmware set info passed.");
    const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set = info->GetFirmwareSet();
    if (!set)
        throw Updater::Failure(kFirmwareComboBoxContext, "Could not get firmware set.");
    QString image;
    // Tested before the type, so an engineering build shows the stop picture whatever its type,
    // and even an unknown type does not throw for it.
    if (set->IsEngineeringBuild()) {
        image = ":/MainWindow/Stop.png";
    } else {
        // Works on the plain number, so a value outside the named types reaches the default branch
        // and is refused.
        switch (static_cast<unsigned int>(info->GetFirmwareType())) {
        case KPX::FirmwareTools::FirmwareManager::UPDATE:
        case KPX::FirmwareTools::FirmwareManager::UNKNOWN:
            image = ":/MainWindow/Upgrade.png";
            break;
        case KPX::FirmwareTools::FirmwareManager::DOWNGRADE:
            image = ":/MainWindow/Downgrade.png";
            break;
        case KPX::FirmwareTools::FirmwareManager::CURRENT:
            image = ":/MainWindow/Identical.png";
            break;
        case KPX::FirmwareTools::FirmwareManager::CHANGE:
            image = ":/MainWindow/Warning.png";
            break;
        default:
            throw Updater::Failure(kFirmwareComboBoxContext, "Unknown firmware type found.");
        }
    }
    const QPixmap state(image);
    QIcon result(state);
    if (Updater::IsLocked(*set)) {
        const QPixmap lock(":/MainWindow/Locked.png");
        // Both pictures stand side by side, each centred vertically. A 16x16 state and a 12x10
        // lock give 28x16, with the state at (0, 0) and the lock at (16, 3).
        QPixmap combined(state.width() + lock.width(), qMax(state.height(), lock.height()));
        // A new pixmap has undefined content; the transparent fill keeps the strips above and
        // below the smaller picture clear.
        combined.fill(QColor(0, 0, 0, 0));
        QPainter painter(&combined);
        painter.drawPixmap(0, (combined.height() - state.height()) / 2, state);
        painter.drawPixmap(state.width(), (combined.height() - lock.height()) / 2, lock);
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        result = QIcon(combined);
    }
    // Fetched before either output is assigned, so an exception here leaves the caller's icon and
    // text as they were.
    const QString resultText = Updater::VersionText(kFirmwareComboBoxContext, *set);
    icon = result;
    text = resultText;
}

void FirmwareComboBox::Paint(QPainter* painter, const QStyleOptionViewItem& option,
                             FirmwareSelection::FirmwareSetInfoPtr set)
{
    if (!painter)
        throw Updater::Failure(kFirmwareComboBoxContext, "No painter passed.");
    QIcon icon(":/MainWindow/Idle.png");
    QString text = Updater::Tr(kFirmwareComboBoxContext, "No change");
    if (set)
        GetIconAndText(set, icon, text);
    // Filled by hand because no widget exists for a closed cell; rectangle and state come from the
    // view's option.
    QStyleOptionComboBox box;
    box.rect = option.rect;
    box.state = option.state;
    box.editable = false;
    box.iconSize = kIconSize;
    box.currentIcon = icon;
    box.currentText = text;
    // Frame and arrow come first, then the label with icon and text on top; in the other order the
    // frame could cover the label.
    QApplication::style()->drawComplexControl(QStyle::CC_ComboBox, &box, painter, nullptr);
    QApplication::style()->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, nullptr);
}

bool FirmwareComboBox::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // view() creates the list on first use, which sends events of its own:
        // ask for it only for the one event looked at.
        QAbstractItemView* list = event && event->type() == QEvent::MouseMove ? view() : nullptr;
        // The filter sees the mouse moves of the whole application; this test limits the work to
        // those over the list.
        if (list && list->testAttribute(Qt::WA_UnderMouse)) {
            const QMouseEvent* mouse = dynamic_cast<QMouseEvent*>(event);
            const QModelIndex index = list->currentIndex();
            // An index without a model has no data to ask for. The null record of "No change" ends
            // up here as well and shows no tip.
            const FirmwareSelection::FirmwareSetInfoPtr record =
                mouse && index.model() ? RecordOf(index.data(Qt::UserRole)) : FirmwareSelection::FirmwareSetInfoPtr();
            const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set =
                record ? record->GetFirmwareSet() : boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet>();
            if (set) {
                // The package index counts from 0 and is shown counting from 1, so index 0 reads
                // as 1.
                QString tip = Updater::Tr(kFirmwareComboBoxContext, "<b>Index:</b><br>") +
                              QString::number(static_cast<qulonglong>(record->GetPackageIndex()) + 1);
                if (set->HasCreationTimestamp())
                    tip += Updater::Tr(kFirmwareComboBoxContext, "<br><b>Creation timestamp:</b><br>") +
                           Updater::TimestampText(set->GetCreationTimestamp());
                // The tip is rich text, so the description is escaped; otherwise a "<" in it would
                // be taken as markup.
                tip += Updater::Tr(kFirmwareComboBoxContext, "<br><b>Description:</b><br>") +
                       Updater::FromLibrary(set->GetDescription()).toHtmlEscaped();
                QToolTip::showText(mouse->globalPos(), tip);
                return true;
            }
        }
    } catch (...) {
        // A record that cannot be read shows no tip.
    }
    return QComboBox::eventFilter(watched, event);
}
