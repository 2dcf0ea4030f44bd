/*
 * Passes the page and feature list to BuildTabWidget with ColorWidget as the tab's widget, and
 * declines both connection offers by returning false.
 */
#include "tabextensionplugin.h"

#include "ColorWidget.h"
#include "TabWidgetFactory.h"

int TabExtensionPlugin::CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page)
{
    return BuildTabWidget<ColorWidget>(features, page);
}

bool TabExtensionPlugin::ConnectResetFPS(QObject*, const char*)
{
    return false;
}

bool TabExtensionPlugin::ConnectCamIsStreaming(QObject*, const char*)
{
    return false;
}
