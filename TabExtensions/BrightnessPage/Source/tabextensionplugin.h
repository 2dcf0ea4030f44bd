// The brightness plug-in's root object: builds the brightness tab into the
// host's tab page and passes the tab's frame-rate reset requests on to the
// slot the host names in ConnectResetFPS.
#pragma once

#include "TabExtensionInterface.h"

class TabExtensionPlugin : public TabExtensionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TabExtensionInterface_iid)
    Q_INTERFACES(TabExtensionInterface)

public:
    // 0, or 4 for a camera without an exposure time; never throws.
    int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features,
                     QWidget* page) override;
    bool ConnectResetFPS(QObject* receiver, const char* member) override;
    bool ConnectCamIsStreaming(QObject* sender, const char* signal) override;

signals:
    void resetFPS();

public slots:
    void OnResetFrameRate();
};
