// The AOI plug-in's root object: builds the auto-function area tab into the
// host's tab page and passes the host's streaming state on to it.
#pragma once

#include "TabExtensionInterface.h"

class TabExtensionPlugin : public TabExtensionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TabExtensionInterface_iid)
    Q_INTERFACES(TabExtensionInterface)

public:
    // 0, or 4 for a camera without area features; never throws.
    int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page) override;
    bool ConnectResetFPS(QObject* receiver, const char* member) override;
    bool ConnectCamIsStreaming(QObject* sender, const char* signal) override;

signals:
    void camStreaming(bool streaming);

public slots:
    void OnCamIsStreaming(bool streaming);
};
