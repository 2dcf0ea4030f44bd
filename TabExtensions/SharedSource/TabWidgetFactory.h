// What every plug-in's CreateWidget does: builds the tab widget W(features,
// page), lets `connect` wire it to the root object, and puts it into a new
// vertical box layout on the page. Answers 0, the code of a refusal
// (TabExtensionException), or TabExtensionFailed for any other exception, so
// that nothing escapes into the host; on failure the page holds no widget
// and no layout.
#pragma once

#include "FeatureManager.h"
#include "TabExtensionException.h"
#include "TabLogging.h"

#include <QDebug>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

template <class W, class Connect>
int BuildTabWidget(const TabFeatureList& features, QWidget* page, Connect connect)
{
    W* widget = nullptr;
    try {
        widget = new W(features, page);
        connect(widget);
        auto* layout = new QVBoxLayout;
        layout->addWidget(widget, 0);
        page->setLayout(layout);
        return TabExtensionBuilt;
    } catch (const TabExtensionException& refusal) {
        qCDebug(lcTabExtensions) << refusal.WidgetName() << refusal.Message();
        delete widget;
        return refusal.Code();
    } catch (const std::exception& failure) {
        qCDebug(lcTabExtensions) << "Could not build the tab:" << failure.what();
    } catch (...) {
        qCDebug(lcTabExtensions) << "Could not build the tab.";
    }
    delete widget;
    return TabExtensionFailed;
}

template <class W>
int BuildTabWidget(const TabFeatureList& features, QWidget* page)
{
    return BuildTabWidget<W>(features, page, [](W*) {});
}
