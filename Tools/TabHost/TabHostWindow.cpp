/*
 * Loads a plug-in through Qt, lets it connect to the window's signal and slot, then hands it an
 * empty page to fill. Each step is reported as one line on standard output, and the host's tests
 * compare these lines, so their wording is part of the contract. A load failure leaves a text in
 * m_Error and answers -1; any other result is the plug-in's own.
 */
#include "TabHostWindow.h"

#include <QLayout>
#include <QPluginLoader>
#include <QFileInfo>
#include <QTabWidget>
#include <QTextStream>

namespace {

void Report(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

} // namespace

TabHostWindow::TabHostWindow(QWidget* parent) : QMainWindow(parent), m_Tabs(new QTabWidget(this))
{
    setCentralWidget(m_Tabs);
    setWindowTitle("Tab plug-in host");
    resize(640, 480);
}

int TabHostWindow::AddTab(const QString& pluginFile,
                          const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features)
{
    // A relative name that names an existing file means that file, not one on Qt's library path.
    const QFileInfo file(pluginFile);
    // The loader may go out of scope at the end: its destructor does not unload the library, so
    // the root object and the tab's code stay usable.
    QPluginLoader loader(file.exists() ? file.absoluteFilePath() : pluginFile);
    QObject* root = loader.instance();
    if (!root) {
        m_Error = loader.errorString();
        return -1;
    }
    auto* tab = qobject_cast<TabExtensionInterface*>(root);
    if (!tab) {
        m_Error = "The plug-in's root object does not implement " TabExtensionInterface_iid ".";
        return -1;
    }
    Report(QString("ConnectResetFPS returned %1").arg(tab->ConnectResetFPS(this, SLOT(OnResetFPS())) ? "true" : "false"));
    Report(QString("ConnectCamIsStreaming returned %1")
               .arg(tab->ConnectCamIsStreaming(this, SIGNAL(camIsStreaming(bool))) ? "true" : "false"));

    // The page has no parent yet, so this function owns it until the result decides: addTab hands
    // it to the tab widget, otherwise it is deleted below.
    auto* page = new QWidget;
    const int result = tab->CreateWidget(features, page);
    Report(QString("CreateWidget returned %1").arg(result));
    Report(QString("Tab title: %1").arg(page->accessibleName()));
    QLayout* layout = page->layout();
    if (layout)
        Report(QString("Page layout: %1 with %2 item(s)").arg(layout->metaObject()->className()).arg(layout->count()));
    else
        Report("Page layout: none");
    if (result == 0)
        m_Tabs->addTab(page, page->accessibleName().isEmpty() ? QFileInfo(pluginFile).baseName() : page->accessibleName());
    else
        delete page;
    return result;
}

void TabHostWindow::OnResetFPS()
{
    Report("Reset of the frame rate requested");
}
