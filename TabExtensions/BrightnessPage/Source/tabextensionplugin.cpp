/*
 * Builds the brightness tab through BuildTabWidget and relays the widget's resetFPS through
 * OnResetFrameRate to the plug-in's own signal, so the host can connect without knowing the
 * widget.
 */
#include "tabextensionplugin.h"

#include "BrightnessWidget.h"
#include "TabWidgetFactory.h"

int TabExtensionPlugin::CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features,
                                     QWidget* page)
{
    return BuildTabWidget<BrightnessWidget>(features, page, [this](BrightnessWidget* widget) {
        connect(widget, SIGNAL(resetFPS(void)), this, SLOT(OnResetFrameRate(void)));
    });
}

bool TabExtensionPlugin::ConnectResetFPS(QObject* receiver, const char* member)
{
    // A null receiver or member gives false before connect is tried.
    return receiver && member && connect(this, SIGNAL(resetFPS(void)), receiver, member);
}

bool TabExtensionPlugin::ConnectCamIsStreaming(QObject*, const char*)
{
    return false;
}

void TabExtensionPlugin::OnResetFrameRate()
{
    emit resetFPS();
}
