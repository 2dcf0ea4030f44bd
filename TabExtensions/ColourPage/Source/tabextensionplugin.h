// The colour plug-in's root object: builds the colour tab into the host's tab
// page and takes part in neither optional exchange.
#pragma once

#include "TabExtensionInterface.h"

class TabExtensionPlugin : public TabExtensionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TabExtensionInterface_iid)
    Q_INTERFACES(TabExtensionInterface)

public:
    // 0, or 4 for a camera that is no colour camera; never throws.
    int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page) override;
    bool ConnectResetFPS(QObject* receiver, const char* member) override;
    bool ConnectCamIsStreaming(QObject* sender, const char* signal) override;
};
