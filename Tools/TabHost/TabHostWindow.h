// The plug-in host's window: one tab page per loaded tab plug-in, the two
// optional exchanges with the plug-ins, and reports of what happened on
// standard output. Bound to the GUI thread.
#pragma once

#include "TabExtensionInterface.h"

#include <QMainWindow>
#include <QString>

class QTabWidget;

class TabHostWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TabHostWindow(QWidget* parent = nullptr);

    // Loads the plug-in, connects both exchanges and asks it for its tab over the
    // features; answers CreateWidget's result, or -1 when the file is no tab
    // plug-in (error() tells why).
    int AddTab(const QString& pluginFile, const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features);
    QString error() const { return m_Error; }

signals:
    void camIsStreaming(bool streaming);

public slots:
    void OnResetFPS();

private:
    QTabWidget* m_Tabs;
    QString m_Error;
};
