// Bridges the camera API's change reports to Qt: FeatureChanged runs on an API
// thread, reads the feature's name and value as text and emits
// setChangedFeature, which reaches a receiver on the GUI thread queued. Owned
// by the API's shared pointer; created without a QObject parent.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QObject>
#include <QString>

class PluginFeatureObserver : public QObject, public KPX::LrxAPI::IFeatureObserver
{
    Q_OBJECT

public:
    PluginFeatureObserver() : QObject(nullptr) {}

    // Never throws: a report whose name or type cannot be read is dropped.
    void FeatureChanged(const KPX::LrxAPI::FeaturePtr& feature) override;

signals:
    void setChangedFeature(const QString& featureName, const QString& sValue);
};
