/*
 * Builds the tab widget and relays the streaming state: a signal given to ConnectCamIsStreaming
 * reaches OnCamIsStreaming, whose camStreaming signal goes on to the widget made in CreateWidget.
 */
#include "tabextensionplugin.h"

#include "AutoROIWidget.h"
#include "TabWidgetFactory.h"

int TabExtensionPlugin::CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page)
{
    return BuildTabWidget<AutoROIWidget>(features, page, [this](AutoROIWidget* widget) {
        connect(this, SIGNAL(camStreaming(bool)), widget, SLOT(camIsStreaming(bool)));
    });
}

bool TabExtensionPlugin::ConnectResetFPS(QObject*, const char*)
{
    return false;
}

bool TabExtensionPlugin::ConnectCamIsStreaming(QObject* sender, const char* signal)
{
    // A null sender or signal connects nothing and returns false.
    if (!sender || !signal)
        return false;
    return connect(sender, signal, this, SLOT(OnCamIsStreaming(bool)));
}

void TabExtensionPlugin::OnCamIsStreaming(bool streaming)
{
    emit camStreaming(streaming);
}
