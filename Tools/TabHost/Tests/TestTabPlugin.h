// A tab plug-in for the host's tests: it builds a tab when the camera has
// "ExposureTime" and refuses with 4 otherwise, and takes part in both
// exchanges (a streaming report makes its tab ask for a frame-rate reset).
#pragma once

#include "TabExtensionInterface.h"

#include <QLabel>

class TestTabWidget : public QLabel
{
    Q_OBJECT

public:
    TestTabWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* parent);

signals:
    void resetFPS();

public slots:
    void camIsStreaming(bool streaming);

private:
    QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>> m_Features;
};

class TabExtensionPlugin : public TabExtensionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TabExtensionInterface_iid)
    Q_INTERFACES(TabExtensionInterface)

public:
    int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page) override;
    bool ConnectResetFPS(QObject* receiver, const char* member) override;
    bool ConnectCamIsStreaming(QObject* sender, const char* signal) override;

signals:
    void resetFPS();
    void camStreaming(bool streaming);

public slots:
    void OnResetFrameRate();
    void OnCamIsStreaming(bool streaming);
};
