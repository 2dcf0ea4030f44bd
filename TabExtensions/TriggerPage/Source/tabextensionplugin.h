// The trigger I/O plug-in's root object: builds the trigger I/O tab into the
// host's tab page and relays the host's streaming state to it.
#pragma once

#include "TabExtensionInterface.h"

class TabExtensionPlugin : public TabExtensionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TabExtensionInterface_iid)
    Q_INTERFACES(TabExtensionInterface)

public:
    // 0, or 4 for a camera without trigger lines; never throws.
    int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page) override;
    // Takes no part: false.
    bool ConnectResetFPS(QObject* receiver, const char* member) override;
    // Connects the sender's signal to OnCamIsStreaming(bool); the result of the connect.
    bool ConnectCamIsStreaming(QObject* sender, const char* signal) override;

signals:
    void camStreaming(bool streaming);

public slots:
    void OnCamIsStreaming(bool streaming);
};
