// The base tab widget's refresh cycle through a tab that records what it is
// asked to refresh, and the feature observer called from a foreign thread.
#include "BaseTabPlugin.h"
#include "PluginFeatureObserver.h"
#include "TabTestSupport.h"

#include <QComboBox>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>
#include <thread>

namespace {

using TabTest::SimulatedSystem;

// Copies the pending names at every refresh, and lets a test run updateTimer() on demand instead
// of waiting for the periodic timer.
class RecordingTab : public BaseTabPluginWidget
{
public:
    RecordingTab(const TabFeatureList& features, const QStringList& watched) : BaseTabPluginWidget(features, nullptr)
    {
        // The base constructor is not given the names, so they are set here, before show() needs
        // them.
        m_ObservedFeatureNames = watched;
    }
    void RefreshControls() override
    {
        // Called with the mutex held: it must be taken already.
        refreshes.append(*m_pChangedFeatureNames);
        // A failed tryLock() means the mutex is held and is recorded as true. This relies on a
        // mutex that is not recursive: a recursive one would let the same thread in and record
        // false.
        mutexHeld.append(!m_pChangedFeaturesMutex->tryLock());
    }
    void Tick() { updateTimer(); }
    QStringList Changed() const { return *m_pChangedFeatureNames; }

    QList<QStringList> refreshes;
    QList<bool> mutexHeld;
};

class BaseTabPluginTest : public TabTest::SimulatedCameraTest
{
protected:
    void SetUp() override
    {
        auto camera = SimulatedSystem::MakeCamera("BT-1");
        camera->AddFloat("Gain", 1.0, 0.0, 10.0, 0.1);
        camera->AddInteger("Width", 640, 8, 2048, 8);
        // The current entry, "Once", is marked as not available; the combo box test depends on
        // that.
        camera->AddEnumeration("GainAuto", {{"Off", 0, true}, {"Once", 1, false}, {"Continuous", 2, true}}, "Once");
        camera->AddFloat("Unwatched", 1.0, 0.0, 10.0);
        // A fatal failure inside Start() leaves only that function; the macro makes SetUp() stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(Start(camera));
    }
};

TEST_F(BaseTabPluginTest, ShowRefreshesEveryWatchedFeatureTheCameraHas)
{
    // The camera has no "Missing", so that name must drop out of the refresh.
    RecordingTab tab(m_Features, {"Gain", "Width", "Missing"});
    tab.show();
    ASSERT_EQ(tab.refreshes.size(), 1);
    EXPECT_EQ(tab.refreshes[0], (QStringList{"Gain", "Width"}));
    EXPECT_TRUE(tab.mutexHeld[0]);
    EXPECT_TRUE(m_Simulated->IsWatched("Gain"));
    EXPECT_FALSE(m_Simulated->IsWatched("Unwatched"));

    // The first tick refreshes the same names and then forgets them.
    tab.Tick();
    EXPECT_EQ(tab.refreshes[1], (QStringList{"Gain", "Width"}));
    EXPECT_TRUE(tab.Changed().isEmpty());
    EXPECT_TRUE(m_Simulated->IsWatched("Gain"));

    tab.hide();
    EXPECT_FALSE(m_Simulated->IsWatched("Gain"));
}

TEST_F(BaseTabPluginTest, ChangesFromTheCameraAreCoalescedUntilTheNextTick)
{
    RecordingTab tab(m_Features, {"Gain", "Width"});
    tab.show();
    // Only the test's own ticks: the tab's periodic one would take the changes
    // at any moment of a slow run.
    QTimer* periodic = tab.findChild<QTimer*>();
    ASSERT_TRUE(periodic);
    periodic->stop();
    // Takes the names show() left pending, so that whatever is listed afterwards comes from the
    // camera's changes.
    tab.Tick();
    m_Simulated->ChangeFloat("Gain", 2.0);
    // The second change of the same feature must not add its name a second time.
    m_Simulated->ChangeFloat("Gain", 3.0);
    m_Simulated->ChangeFloat("Unwatched", 3.0);
    ASSERT_TRUE(TabTest::ProcessEventsUntil([&] { return tab.Changed().contains("Gain"); }));
    // One more round lets a report still in the queue arrive before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.Changed(), QStringList{"Gain"});
    tab.Tick();
    EXPECT_EQ(tab.refreshes.last(), QStringList{"Gain"});

    // While hidden, changes are not taken.
    tab.hide();
    m_Simulated->ChangeFloat("Gain", 4.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.Changed().isEmpty());
}

TEST_F(BaseTabPluginTest, AnEmptyFeatureListRegistersNothing)
{
    RecordingTab tab(TabFeatureList::create(), {"Gain"});
    EXPECT_EQ(tab.RegisterFeatureObservers(true), LrxErrorNotFound);
    EXPECT_EQ(tab.UnregisterFeatureObservers(), LrxErrorNotFound);
    tab.show();
    tab.Tick();
    // One refresh comes from show() and one from the tick, even though no name could be
    // registered.
    EXPECT_EQ(tab.refreshes.size(), 2);
}

TEST_F(BaseTabPluginTest, TheObserverReportsValueTextsFromAForeignThread)
{
    auto camera = m_Simulated;
    auto* observer = new PluginFeatureObserver;
    // The shared pointer owns the observer, and the raw pointer serves for connecting and calling.
    // The receiver is declared later and so is destroyed first, which ends the connection before
    // the list it fills goes away.
    KPX::LrxAPI::IFeatureObserverPtr held(observer);
    QList<QPair<QString, QString>> heard;
    QObject receiver;
    // The receiver is the connection's context, so an emission on the foreign thread is queued and
    // the lambda runs on the receiver's thread.
    QObject::connect(observer, &PluginFeatureObserver::setChangedFeature, &receiver,
                     [&](const QString& name, const QString& value) {
                         EXPECT_EQ(QThread::currentThread(), receiver.thread());
                         heard.append({name, value});
                     });
    // Seven digits, one more than the text keeps, so the rounding shows.
    m_Simulated->ChangeFloat("Gain", 1234567.0);
    std::thread foreign([&] {
        for (const char* name : {"Gain", "Width", "GainAuto"}) {
            KPX::LrxAPI::FeaturePtr feature;
            m_Camera->GetFeatureByName(name, feature);
            observer->FeatureChanged(feature);
        }
        // An empty pointer returns early and emits nothing.
        observer->FeatureChanged(KPX::LrxAPI::FeaturePtr());
    });
    // After the join all reports are posted, and processing events delivers them in the order they
    // were emitted.
    foreign.join();
    ASSERT_TRUE(TabTest::ProcessEventsUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard[0], qMakePair(QString("Gain"), QString("1.23457e+06")));
    EXPECT_EQ(heard[1], qMakePair(QString("Width"), QString("640")));
    EXPECT_EQ(heard[2], qMakePair(QString("GainAuto"), QString("Once")));
}

TEST_F(BaseTabPluginTest, AComboBoxShowsTheAvailableEntriesAndTheCurrentOne)
{
    RecordingTab tab(m_Features, {});
    EXPECT_FALSE(tab.FillComboBox("GainAuto", nullptr, true));
    QComboBox box;
    EXPECT_TRUE(tab.FillComboBox("GainAuto", &box, true));
    // "Off" and "Continuous" remain, which puts "Continuous" at index 1.
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), "Continuous");
    // "Once" is current but not available now: nothing selected.
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_TRUE(box.isEnabled());
    // A read-only enumeration is shown but cannot be chosen from.
    m_Simulated->SetAccess("GainAuto", true, false);
    // The answer is false although the box is filled, so false does not mean that there are no
    // entries.
    EXPECT_FALSE(tab.FillComboBox("GainAuto", &box, true));
    EXPECT_EQ(box.count(), 2);
    EXPECT_FALSE(box.isEnabled());
}

void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

TEST_F(BaseTabPluginTest, ATabLeavesTheProcesssMessageHandlerAlone)
{
    // Installed before the tabs exist, so that a replacement made while they are built, shown or
    // destroyed is found by the check after the inner scope.
    qInstallMessageHandler(Silent);
    {
        RecordingTab first(m_Features, {"Gain"});
        RecordingTab second(m_Features, {"Gain"});
        first.show();
    }
    // Installing returns the handler being replaced, so this line both checks it and restores the
    // default one.
    EXPECT_EQ(qInstallMessageHandler(nullptr), &Silent);
}

TEST(LoadTranslator, WithoutTranslationFilesTheTranslatorStaysEmpty)
{
    // The caller owns the translator, and gets an object rather than null even when nothing was
    // loaded.
    std::unique_ptr<QTranslator> translator(BaseTabPluginWidget::LoadTranslator("colourpage"));
    ASSERT_TRUE(translator);
    EXPECT_TRUE(translator->isEmpty());
}

} // namespace
