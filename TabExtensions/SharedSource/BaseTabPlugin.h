// The base of every tab widget: holds the host's feature list and a
// FeatureManager over it, watches the features named in m_ObservedFeatureNames
// through one PluginFeatureObserver, collects the names the camera reports
// changed and, once a second while the tab is shown, lets the derived widget
// refresh its controls for exactly those names (RefreshControls, called with
// m_pChangedFeaturesMutex held). Bound to the GUI thread; change reports arrive
// from API threads through a queued signal.
#pragma once

#include "FeatureManager.h"

#include <QMutex>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QTimer;
class QTranslator;

class BaseTabPluginWidget : public QWidget
{
    Q_OBJECT

public:
    // features must hold a vector, which may be empty.
    BaseTabPluginWidget(const TabFeatureList& features, QWidget* parent);
    ~BaseTabPluginWidget() override;

    // A new translator without parent, loaded from "plugins/" + name + "_" +
    // the system locale's name (or its first two letters) when such a file
    // exists; the caller owns it and installs it when it is not empty.
    static QTranslator* LoadTranslator(const QString& name);

    // Fills the combo box with the enumeration's available entries, selects the
    // current one (none when it is not listed) and answers the feature's
    // writability; false for a null combo box. Does not block the box's signals.
    bool FillComboBox(const QString& featureName, QComboBox* comboBox, bool withToolTips);

    // Registers the observer on every watched feature of the list; with
    // markChanged also lists each such name as changed. Answers the last API code.
    int RegisterFeatureObservers(bool markChanged);
    int UnregisterFeatureObservers();

    void StartUpdateTimer();
    void StopUpdateTimer();
    void StartRefreshTimer() { StartUpdateTimer(); }
    void StopRefreshTimer() { StopUpdateTimer(); }

signals:
    void resetFPS();

public slots:
    // Brings the controls up to date for the names in m_pChangedFeatureNames.
    virtual void RefreshControls() = 0;

protected slots:
    void updateTimer();

private slots:
    void OnFeatureChanged(const QString& name, const QString& value);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    FeatureManager* m_pFeatureManager;
    QStringList* m_pChangedFeatureNames;  // guarded by m_pChangedFeaturesMutex
    QStringList m_ObservedFeatureNames;
    TabFeatureList m_Features;
    QTimer* m_pUpdateTimer;
    QMutex* m_pChangedFeaturesMutex;  // protects: *m_pChangedFeatureNames
    KPX::LrxAPI::IFeatureObserverPtr m_pFeatureObserver;

private:
    int ForEachWatched(bool registering, bool markChanged);
};
