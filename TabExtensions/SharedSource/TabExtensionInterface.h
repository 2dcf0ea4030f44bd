// The interface between the camera viewer and a tab plug-in. A plug-in's root
// object derives from it, declares Q_INTERFACES(TabExtensionInterface) and is
// found with qobject_cast after QPluginLoader::instance(). All calls come on
// the host's GUI thread.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QObject>
#include <QSharedPointer>
#include <QVector>
#include <QWidget>

class TabExtensionInterface : public QObject
{
public:
    ~TabExtensionInterface() override {}

    // Builds the plug-in's tab into the page (a widget of the host without a
    // layout) from the open camera's features: 0 when built, 4 when the camera
    // lacks the tab's features (the page then holds no widget), another code
    // from another refusal.
    virtual int CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page) = 0;
    // Connects the plug-in's frame-rate reset request to the receiver's member
    // (SLOT() form); false from a plug-in that takes no part.
    virtual bool ConnectResetFPS(QObject* receiver, const char* member) = 0;
    // Connects the sender's streaming-state signal (SIGNAL() form, one bool) to
    // the plug-in; false from a plug-in that takes no part.
    virtual bool ConnectCamIsStreaming(QObject* sender, const char* signal) = 0;
};

#define TabExtensionInterface_iid "org.lorix.Plugin.TabExtensionInterface/1.0"
Q_DECLARE_INTERFACE(TabExtensionInterface, TabExtensionInterface_iid)
