/*
 * Keeps a tab's controls in step with camera features while the tab is shown. Showing it starts a
 * one-second timer and registers one observer on the watched features; hiding it undoes both.
 * Reported changes collect by name in m_pChangedFeatureNames, and each tick runs RefreshControls
 * and then empties that list.
 */
#include "BaseTabPlugin.h"

#include "FeatureText.h"
#include "PluginFeatureObserver.h"
#include "TabLogging.h"

#include <QComboBox>
#include <QDebug>
#include <QLocale>
#include <QMutexLocker>
#include <QTimer>
#include <QTranslator>

namespace {

constexpr int kRefreshPeriodMs = 1000;

const char* const kDisabledStyle =
    "QPushButton:disabled, QLineEdit:disabled, QComboBox:disabled, QDoubleSpinBox:disabled,"
    "                                            "
    "QSpinBox:disabled, QwtSlider:disabled, QGroupBox:disabled, QLabel:disabled { color: gray }";

} // namespace

BaseTabPluginWidget::BaseTabPluginWidget(const TabFeatureList& features, QWidget* parent)
    : QWidget(parent),
      m_pFeatureManager(nullptr),
      m_pChangedFeatureNames(nullptr),
      m_Features(features ? features : TabFeatureList::create()),
      m_pUpdateTimer(nullptr),
      m_pChangedFeaturesMutex(nullptr)
{
    // m_Features is never null here, as an empty list replaces a null one, so ForEachWatched can
    // dereference it unchecked.
    m_pFeatureManager = new FeatureManager(m_Features);
    auto* observer = new PluginFeatureObserver;
    m_pFeatureObserver = KPX::LrxAPI::IFeatureObserverPtr(observer);
    connect(observer, &PluginFeatureObserver::setChangedFeature, this, &BaseTabPluginWidget::OnFeatureChanged);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(kDisabledStyle);
    m_pChangedFeaturesMutex = new QMutex;
    m_pUpdateTimer = new QTimer(this);
    m_pUpdateTimer->setInterval(kRefreshPeriodMs);
    connect(m_pUpdateTimer, &QTimer::timeout, this, &BaseTabPluginWidget::updateTimer);
    m_pChangedFeatureNames = new QStringList;
}

BaseTabPluginWidget::~BaseTabPluginWidget()
{
    // Observers come off first, because OnFeatureChanged uses the list and mutex deleted next. The
    // timer is a child of this widget and is deleted by Qt.
    UnregisterFeatureObservers();
    delete m_pChangedFeatureNames;
    delete m_pChangedFeaturesMutex;
    delete m_pFeatureManager;
}

QTranslator* BaseTabPluginWidget::LoadTranslator(const QString& name)
{
    auto* translator = new QTranslator;
    const QString locale = QLocale::system().name();
    const QString base = "plugins/" + name + "_";
    // For locale de_DE this tries the file ending in _de_DE, then the one ending in _de. The
    // translator is returned even if neither loads, and has no parent, so the caller must dispose
    // of it.
    if (!translator->load(base + locale))
        translator->load(base + locale.left(2));
    return translator;
}

bool BaseTabPluginWidget::FillComboBox(const QString& featureName, QComboBox* comboBox, bool withToolTips)
{
    if (!comboBox)
        return false;
    const QString current = m_pFeatureManager->GetStringValue(featureName);
    const QStringList entries = m_pFeatureManager->GetEnumEntries(featureName);
    comboBox->clear();
    for (int i = 0; i < entries.size(); ++i) {
        comboBox->addItem(entries[i]);
        if (withToolTips)
            comboBox->setItemData(i, entries[i], Qt::ToolTipRole);
    }
    // A current value missing from the entries gives index -1, which leaves the box without a
    // selection.
    comboBox->setCurrentIndex(entries.indexOf(current));
    const bool writable = m_pFeatureManager->IsWritable(featureName);
    comboBox->setEnabled(writable);
    return writable;
}

// Returns the result for the last feature in the list, so an earlier failure shows up only in the
// log. Features not named in m_ObservedFeatureNames are passed over.
int BaseTabPluginWidget::ForEachWatched(bool registering, bool markChanged)
{
    const QVector<KPX::LrxAPI::FeaturePtr> features = *m_Features;
    if (features.isEmpty()) {
        qCDebug(lcTabExtensions) << "Could not get features. Error code: " << LrxErrorNotFound << "\n";
        return LrxErrorNotFound;
    }
    int result = LrxErrorSuccess;
    for (const KPX::LrxAPI::FeaturePtr& feature : features) {
        QString name;
        result = feature ? TabFeatureText::Name(feature, name) : LrxErrorNotFound;
        if (result != LrxErrorSuccess || !m_ObservedFeatureNames.contains(name))
            continue;
        if (registering) {
            result = feature->RegisterObserver(m_pFeatureObserver);
            if (result != LrxErrorSuccess)
                qCDebug(lcTabExtensions) << "Could not register feature observer. Error code: " << result << "\n";
            // The name is added even if registering failed, so the first refresh after showing
            // still finds it in the list.
            if (markChanged)
                m_pChangedFeatureNames->append(name);
        } else {
            result = feature->UnregisterObserver(m_pFeatureObserver);
            if (result != LrxErrorSuccess)
                qCDebug(lcTabExtensions) << "Could not unregister feature observer. Error code: " << result << "\n";
        }
    }
    return result;
}

int BaseTabPluginWidget::RegisterFeatureObservers(bool markChanged)
{
    return ForEachWatched(true, markChanged);
}

int BaseTabPluginWidget::UnregisterFeatureObservers()
{
    return ForEachWatched(false, false);
}

void BaseTabPluginWidget::StartUpdateTimer()
{
    m_pUpdateTimer->start();
}

void BaseTabPluginWidget::StopUpdateTimer()
{
    m_pUpdateTimer->stop();
}

void BaseTabPluginWidget::showEvent(QShowEvent*)
{
    m_pUpdateTimer->start(kRefreshPeriodMs);
    RegisterFeatureObservers(true);
    QMutexLocker lock(m_pChangedFeaturesMutex);
    RefreshControls();
}

void BaseTabPluginWidget::hideEvent(QHideEvent*)
{
    m_pUpdateTimer->stop();
    // The next showEvent fills the list again with the watched names.
    m_pChangedFeatureNames->clear();
    UnregisterFeatureObservers();
}

void BaseTabPluginWidget::updateTimer()
{
    UnregisterFeatureObservers();
    QMutexLocker lock(m_pChangedFeaturesMutex);
    // The mutex is not recursive, so nothing called from here may run OnFeatureChanged directly on
    // this thread, or it would deadlock.
    RefreshControls();
    RegisterFeatureObservers(false);
    // Emptied only after RefreshControls, which can still see the names collected since the last
    // tick.
    m_pChangedFeatureNames->clear();
}

void BaseTabPluginWidget::OnFeatureChanged(const QString& name, const QString&)
{
    QMutexLocker lock(m_pChangedFeaturesMutex);
    // Repeated changes between two ticks leave a single entry. The reported value is ignored; only
    // the name is kept.
    if (!m_pChangedFeatureNames->contains(name))
        m_pChangedFeatureNames->append(name);
}
