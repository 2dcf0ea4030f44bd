/*
 * A small tab plug-in that shows the number of features and the exposure time, and relays signals
 * between host and tab. The plug-in object stands in the middle: the host's streaming signal
 * reaches the tab through OnCamIsStreaming and camStreaming, and the tab's reset request goes back
 * through OnResetFrameRate and resetFPS. So the host can connect before a tab exists.
 */
#include "TestTabPlugin.h"

#include <QTextStream>
#include <QVBoxLayout>

#include <vector>

namespace {

// Thrown by the tab when the camera lacks its feature.
struct NotSupported
{
};

std::string NameOf(const KPX::LrxAPI::FeaturePtr& feature)
{
    unsigned int size = 0;
    if (feature->GetName(nullptr, size) != LrxErrorSuccess)
        return std::string();
    // One byte more than reported, all zero, so the text is terminated whether or not the size
    // counts the terminator.
    std::vector<char> buffer(size + 1, '\0');
    if (size > 0 && feature->GetName(buffer.data(), size) != LrxErrorSuccess)
        return std::string();
    return buffer.data();
}

} // namespace

TestTabWidget::TestTabWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* parent)
    : QLabel(parent), m_Features(features)
{
    const QString title = tr("Test");
    KPX::LrxAPI::FeaturePtr exposure;
    for (const KPX::LrxAPI::FeaturePtr& feature : *m_Features) {
        if (NameOf(feature) == "ExposureTime")
            exposure = feature;
    }
    // The host reads its tab title from the page's accessible name, so the name is set, or
    // emptied, before the constructor can throw.
    if (parent)
        parent->setAccessibleName(exposure ? title : QString());
    setAccessibleName(exposure ? title : QString());
    // Throwing here destroys the QLabel part, which leaves the page's children again, and new
    // frees the memory; CreateWidget has nothing to clean up.
    if (!exposure)
        throw NotSupported();
    double value = 0;
    exposure->GetValue(value);
    setText(QString("%1 features; ExposureTime %2").arg(m_Features->size()).arg(value));
}

void TestTabWidget::camIsStreaming(bool streaming)
{
    QTextStream out(stdout);
    out << "Tab heard streaming " << (streaming ? "true" : "false") << '\n';
    out.flush();
    // Only a start asks for a reset, so true followed by false gives one request.
    if (streaming)
        emit resetFPS();
}

int TabExtensionPlugin::CreateWidget(const QSharedPointer<QVector<KPX::LrxAPI::FeaturePtr>>& features, QWidget* page)
{
    TestTabWidget* widget = nullptr;
    try {
        widget = new TestTabWidget(features, page);
    } catch (const NotSupported&) {
        return 4;
    }
    // The widget is a child of the page, and Qt drops both connections when it is deleted with it.
    connect(widget, SIGNAL(resetFPS()), this, SLOT(OnResetFrameRate()));
    connect(this, SIGNAL(camStreaming(bool)), widget, SLOT(camIsStreaming(bool)));
    auto* layout = new QVBoxLayout;
    layout->addWidget(widget);
    page->setLayout(layout);
    return 0;
}

bool TabExtensionPlugin::ConnectResetFPS(QObject* receiver, const char* member)
{
    return connect(this, SIGNAL(resetFPS()), receiver, member);
}

bool TabExtensionPlugin::ConnectCamIsStreaming(QObject* sender, const char* signal)
{
    return connect(sender, signal, this, SLOT(OnCamIsStreaming(bool)));
}

void TabExtensionPlugin::OnResetFrameRate()
{
    emit resetFPS();
}

void TabExtensionPlugin::OnCamIsStreaming(bool streaming)
{
    emit camStreaming(streaming);
}
