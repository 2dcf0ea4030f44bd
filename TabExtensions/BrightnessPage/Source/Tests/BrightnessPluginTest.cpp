// The brightness plug-in loaded in-process: one root object, the page built
// into the host's tab page, and its frame-rate reset requests passed on to
// the host's slot once per exposure write.
#include "BrightnessWidget.h"
#include "TabExtensionInterface.h"
#include "TabTestSupport.h"
#include "sliderEditControl.h"

#include <QLayout>
#include <QPluginLoader>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Loads the page through QPluginLoader, as a host would, and checks what crosses the plug-in
// interface. The first test connects the receiver below, lets the plug-in fill a host page, then
// emits a slider signal and expects one camera write and one reset call. The second expects code 4
// and an untouched page when the camera has no exposure time. Both start a simulated camera first,
// because CreateWidget needs its features.
class ResetReceiver : public QObject
{
    Q_OBJECT

public:
    int resets = 0;

public slots:
    void OnResetFPS() { ++resets; }
};

class BrightnessPluginTest : public TabTest::SimulatedCameraTest
{
protected:
    // The page goes before the base class tears down the camera side, because the widgets on it
    // were built on m_Features.
    void TearDown() override
    {
        delete m_Page;
        TabTest::SimulatedCameraTest::TearDown();
    }
    QWidget* m_Page = nullptr;
};

TEST_F(BrightnessPluginTest, TheRootObjectBuildsThePageAndRelaysFrameRateResets)
{
    auto camera = TabTest::SimulatedSystem::MakeCamera("BRIGHT-2");
    camera->AddFloat("ExposureTime", 5000, 20, 100000, 1);
    ASSERT_NO_FATAL_FAILURE(Start(camera));
    QPluginLoader loader(BRIGHTNESS_PAGE);
    QObject* root = loader.instance();
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(loader.instance(), root);
    auto* tab = qobject_cast<TabExtensionInterface*>(root);
    ASSERT_NE(tab, nullptr);

    ResetReceiver receiver;
    // The receiver is connected before the page exists, so the root object has to pass the
    // connection on to the page it creates later.
    EXPECT_TRUE(tab->ConnectResetFPS(&receiver, SLOT(OnResetFPS())));
    QObject streaming;
    EXPECT_FALSE(tab->ConnectCamIsStreaming(&streaming, SIGNAL(destroyed())));
    m_Page = new QWidget;
    ASSERT_EQ(tab->CreateWidget(m_Features, m_Page), 0);
    ASSERT_NE(m_Page->layout(), nullptr);
    EXPECT_EQ(m_Page->layout()->count(), 1);
    EXPECT_EQ(m_Page->accessibleName(), "Brightness");

    auto* page = qobject_cast<QWidget*>(m_Page->layout()->itemAt(0)->widget());
    ASSERT_NE(page, nullptr);
    // The plug-in carries its own copy of the page's classes, so it is reached by name.
    QObject* slider = page->findChild<QObject*>("SliderExposureLog");
    ASSERT_NE(slider, nullptr);
    // A signal is a method of the meta object, so it can be emitted by name without the class.
    // 40000 lies well below the maximum of 100000 and is expected unchanged.
    QMetaObject::invokeMethod(slider, "valueChanged", Q_ARG(double, 40000));
    EXPECT_EQ(receiver.resets, 1);
    EXPECT_DOUBLE_EQ(m_Simulated->Peek("ExposureTime").real, 40000);
}

TEST_F(BrightnessPluginTest, ACameraWithoutExposureGetsCode4AndAnEmptyPage)
{
    auto camera = TabTest::SimulatedSystem::MakeCamera("GAIN-1");
    camera->AddFloat("Gain", 1, 0, 10);
    ASSERT_NO_FATAL_FAILURE(Start(camera));
    QPluginLoader loader(BRIGHTNESS_PAGE);
    auto* tab = qobject_cast<TabExtensionInterface*>(loader.instance());
    ASSERT_NE(tab, nullptr);
    m_Page = new QWidget;
    // A refused page must leave the host's widget as it was: no layout, no name and no children.
    EXPECT_EQ(tab->CreateWidget(m_Features, m_Page), 4);
    EXPECT_EQ(m_Page->layout(), nullptr);
    EXPECT_TRUE(m_Page->accessibleName().isEmpty());
    EXPECT_TRUE(m_Page->findChildren<QWidget*>().isEmpty());
}

} // namespace

#include "BrightnessPluginTest.moc"
