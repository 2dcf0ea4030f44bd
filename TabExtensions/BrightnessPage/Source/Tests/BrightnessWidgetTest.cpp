// The brightness tab over a simulated camera: refusal without an exposure
// time, the split of the exposure time over the fields, what the sliders
// write, that loading, showing and refreshing write nothing, and that a
// control the user holds is left alone.
#include "BrightnessWidget.h"

#include "QwtSliderAdaptiveUpdate.h"
#include "TabExtensionException.h"
#include "TabTestSupport.h"
#include "sliderEditControl.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <qwt_scale_div.h>

namespace {

using TabTest::SimulatedCamera;
using TabTest::SimulatedSystem;

// Drives the brightness widget against a simulated camera and checks both directions: what the
// controls show after a camera change, and what the camera's journal records after a control's
// signal. A CameraSetup describes which features the camera has, MakeBrightnessCamera turns it
// into a camera, and the fixture's Build starts that camera and puts the widget on a page. Tests
// then emit valueChanged or press a slider to act as the user, or change the simulated camera and
// let a refresh run. Tests that go through several cameras call TearDown at the end or start of
// each round, so that the next start finds nothing left over.
struct CameraSetup
{
    double exposureMinimum = 43;
    double exposureMaximum = 2500000;
    double exposureIncrement = 1;
    bool withGamma = true;
    bool withAuto = true;
    const char* blackLevel = "BlackLevel";  // none when null
    bool withAutoTarget = true;
};

// Creates a camera with the features the setup asks for. Times are in microseconds. Gain and Gamma
// are added without an increment, which matters for the step of the gain slider, while GainAuto
// has no Once entry and begins at Continuous.
std::shared_ptr<SimulatedCamera> MakeBrightnessCamera(const CameraSetup& setup)
{
    auto camera = SimulatedSystem::MakeCamera("BRIGHT-1");
    camera->AddFloat("ExposureTime", 10000, setup.exposureMinimum, setup.exposureMaximum, setup.exposureIncrement);
    camera->AddEnumeration("ExposureMode", {{"Timed", 1, true}, {"TriggerWidth", 2, true}}, "Timed");
    camera->AddFloat("Gain", 3, 0, 24);
    // The string is both the switch and the feature's name, so one field covers a camera with
    // BlackLevel, one with BlackLevelValue and one with neither.
    if (setup.blackLevel)
        camera->AddFloat(setup.blackLevel, 4, 0, 100, 0.25);
    if (setup.withAutoTarget)
        camera->AddInteger("ExposureAutoTarget", 50, 0, 100, 1);
    if (setup.withAuto) {
        camera->AddEnumeration("ExposureAuto", {{"Off", 0, true}, {"Once", 1, true}, {"Continuous", 2, true}},
                               "Off");
        camera->AddEnumeration("GainAuto", {{"Off", 0, true}, {"Continuous", 2, true}}, "Continuous");
    }
    if (setup.withGamma)
        camera->AddFloat("Gamma", 1, 0.4, 2.4);
    return camera;
}

// Counts the journal entries that begin with the prefix; rfind with position 0 can match only at
// the start. Callers include the equals sign, so that "ExposureTime=" does not also count a
// feature whose name merely begins the same way.
size_t CountWrites(const std::vector<std::string>& journal, const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& entry : journal)
        count += entry.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

class BrightnessWidgetTest : public TabTest::SimulatedCameraTest
{
protected:
    // Deleting the page also deletes the widget, its child, while the camera is still there.
    // Setting m_Page to null makes a second call harmless to it: tests with loops call TearDown
    // themselves and the test framework calls it once more at the end. m_Widget may be used again
    // only after the next build.
    void TearDown() override
    {
        delete m_Page;
        m_Page = nullptr;
        TabTest::SimulatedCameraTest::TearDown();
    }
    BrightnessWidget* Build(const CameraSetup& setup = CameraSetup())
    {
        Start(MakeBrightnessCamera(setup));
        // A fatal failure inside Start returns only from Start, so it has to be asked for here
        // before the widget is built on features that may not exist.
        if (HasFatalFailure())
            return nullptr;
        m_Page = new QWidget;
        m_Widget = new BrightnessWidget(m_Features, m_Page);
        return m_Widget;
    }
    // Finds a control by the object name it was given when built. The result is null for an
    // unknown name, and Shown uses it without a check.
    SliderEditControl* Control(const char* name) { return m_Widget->findChild<SliderEditControl*>(name); }
    QString Shown(const char* name) { return Control(name)->Edit()->text(); }

    QWidget* m_Page = nullptr;
    BrightnessWidget* m_Widget = nullptr;
};

TEST_F(BrightnessWidgetTest, ACameraWithoutExposureTimeIsRefusedWithCode4)
{
    auto bare = SimulatedSystem::MakeCamera("NOEXP-1");
    bare->AddFloat("Gain", 1, 0, 10);
    ASSERT_NO_FATAL_FAILURE(Start(bare));
    QWidget page;
    try {
        BrightnessWidget widget(m_Features, &page);
        // Reached only if the constructor did not throw; without it a widget that accepts the
        // camera would pass the test.
        FAIL() << "built without an exposure time";
    } catch (const TabExtensionException& refusal) {
        EXPECT_EQ(refusal.Code(), 4);
        EXPECT_EQ(refusal.WidgetName(), "BrightnessWidget");
    }
    EXPECT_TRUE(page.accessibleName().isEmpty());
}

// One row of the split table: the camera's maximum and the exposure time in microseconds, then the
// texts, upper bounds and enabling expected of the fields.
struct SplitCase
{
    double maximum, exposure;
    const char *seconds, *milliseconds, *microseconds;
    double millisecondsUpper, microsecondsUpper;
    bool millisecondsEnabled, microsecondsEnabled;
};

class ExposureSplitTest : public BrightnessWidgetTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(ExposureSplitTest, TheExposureTimeIsSplitOverTheFields)
{
    const SplitCase& c = GetParam();
    CameraSetup setup;
    setup.exposureMaximum = c.maximum;
    ASSERT_NO_FATAL_FAILURE(Build(setup));
    {
        // The block keeps the update from being taken for user input, and the empty journal at the
        // end confirms that nothing was written.
        m_Widget->BlockExposureSignals(true);
        m_Widget->UpdateExposureControls(c.exposure);
        m_Widget->BlockExposureSignals(false);
    }
    EXPECT_EQ(Shown("SliderSeconds"), c.seconds);
    EXPECT_EQ(Shown("SliderMilliseconds"), c.milliseconds);
    EXPECT_EQ(Shown("SliderMicroseconds"), c.microseconds);
    EXPECT_DOUBLE_EQ(Control("SliderMilliseconds")->Slider()->upperBound(), c.millisecondsUpper);
    EXPECT_DOUBLE_EQ(Control("SliderMicroseconds")->Slider()->upperBound(), c.microsecondsUpper);
    EXPECT_EQ(Control("SliderMilliseconds")->isEnabled(), c.millisecondsEnabled);
    EXPECT_EQ(Control("SliderMicroseconds")->isEnabled(), c.microsecondsEnabled);
    EXPECT_EQ(m_Simulated->Journal().size(), 0u);
}

// In the first row 1234567 splits into 1 s, 234 ms and 567 us. In the second the time equals the
// maximum of 2500000, so beside 2 s the milliseconds can reach only 500 and nothing is left for
// the microseconds. A field with nothing left is switched off and has an upper bound of 1, not 0,
// as the third row shows for both lower fields.
INSTANTIATE_TEST_SUITE_P(Table, ExposureSplitTest,
                         ::testing::Values(SplitCase{2500000, 1234567, "1", "234", "567", 999, 999, true,
                                                     true},
                                           SplitCase{2500000, 2500000, "2", "500", "0", 500, 1, true, false},
                                           SplitCase{1000000, 1000000, "1", "0", "0", 1, 1, false, false},
                                           // below the minimum of 43 the microseconds field shows the minimum
                                           SplitCase{2500000, 20, "0", "0", "43", 999, 999, true, true}));

TEST_F(BrightnessWidgetTest, NinetySixPercentOfTheRangeWritesTheMaximumAndAsksOnceForAFrameRateReset)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    QSignalSpy reset(m_Widget, &BaseTabPluginWidget::resetFPS);
    // 0.96 times 2500000 is 2400000, yet the camera is expected to receive the full 2500000, in a
    // single write and with a single reset request.
    emit Control("SliderExposureLog")->valueChanged(0.96 * 2500000);
    EXPECT_DOUBLE_EQ(m_Simulated->Peek("ExposureTime").real, 2500000);
    EXPECT_EQ(CountWrites(m_Simulated->Journal(), "ExposureTime="), 1u);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(Shown("SliderExposureLog"), "2.5e+06");
}

TEST_F(BrightnessWidgetTest, EveryFieldWriteAsksOnceForAFrameRateResetAndTheAutoButtonsNever)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    QSignalSpy reset(m_Widget, &BaseTabPluginWidget::resetFPS);
    // SetValue only fills the fields and asks for no reset; the write comes with the signal
    // emitted below. The slot then adds up all three fields: 1 s, 20 ms and 300 us give 1020300.
    Control("SliderSeconds")->SetValue(1);
    Control("SliderMilliseconds")->SetValue(20);
    Control("SliderMicroseconds")->SetValue(300);
    emit Control("SliderMilliseconds")->valueChanged(20);
    EXPECT_DOUBLE_EQ(m_Simulated->Peek("ExposureTime").real, 1020300);
    EXPECT_EQ(reset.count(), 1);
    emit Control("SliderMicroseconds")->valueChanged(300);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(CountWrites(m_Simulated->Journal(), "ExposureTime="), 2u);

    // The buttons are found in the order Off, Once, Continuous, so index 1 is Once.
    auto* once = m_Widget->findChild<QGroupBox*>("GroupExposureAuto")->findChildren<QPushButton*>().at(1);
    once->click();
    EXPECT_EQ(m_Simulated->Peek("ExposureAuto").text, "Once");
    EXPECT_TRUE(once->isChecked());
    EXPECT_EQ(reset.count(), 2);
}

// A time typed into the fields is written rounded to the nearest step of the increment, a half
// step up, and asks for no frame-rate reset.
TEST_F(BrightnessWidgetTest, ATypedTimeIsRoundedToTheNearestStepAHalfStepUp)
{
    CameraSetup setup;
    // With a minimum of 0 the steps fall on the multiples of 10, which keeps the expected values
    // easy to read.
    setup.exposureMinimum = 0;
    setup.exposureIncrement = 10;
    ASSERT_NO_FATAL_FAILURE(Build(setup));
    QSignalSpy reset(m_Widget, &BaseTabPluginWidget::resetFPS);
    // 1 ms and 4 us make 1004, which goes down to 1000; 1005 lies halfway and goes up to 1010; 2
    // ms and 15 us make 2015, which becomes 2020.
    const struct
    {
        double milliseconds, microseconds, written;
    } cases[] = {{1, 4, 1000}, {1, 5, 1010}, {1, 6, 1010}, {2, 15, 2020}};
    for (const auto& c : cases) {
        Control("SliderSeconds")->SetValue(0);
        Control("SliderMilliseconds")->SetValue(c.milliseconds);
        Control("SliderMicroseconds")->SetValue(c.microseconds);
        // The slot is run by name through the meta object, so the test needs neither keyboard
        // focus nor a key press.
        QMetaObject::invokeMethod(m_Widget, "OnExposureReturnPressed");
        EXPECT_DOUBLE_EQ(m_Simulated->Peek("ExposureTime").real, c.written) << c.milliseconds << " ms "
                                                                            << c.microseconds << " us";
    }
    EXPECT_EQ(reset.count(), 0);
}

// Up to nine seconds the seconds field has a tick for every second; above, its scale's own ticks.
TEST_F(BrightnessWidgetTest, TheSecondsFieldTicksEverySecondUpToNine)
{
    for (const double seconds : {9.0, 10.0}) {
        CameraSetup setup;
        setup.exposureMaximum = seconds * 1000000;
        ASSERT_NO_FATAL_FAILURE(Build(setup));
        QList<double> everySecond;
        for (int second = 0; second <= seconds; ++second)
            everySecond.append(second);
        const QList<double> ticks = Control("SliderSeconds")->Slider()->scaleDiv().ticks(QwtScaleDiv::MajorTick);
        // The comparison works both ways: at 9 seconds the ticks must be exactly 0 to 9, and at 10
        // they must differ from one tick a second.
        EXPECT_EQ(ticks == everySecond, seconds <= 9) << seconds;
        TearDown();
    }
}

TEST_F(BrightnessWidgetTest, ShowingAndRefreshingWriteNothing)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    m_Page->show();
    // Let every slider's poll timer run, as after the user's first drag.
    for (SliderEditControl* control : m_Widget->findChildren<SliderEditControl*>()) {
        QTest::mousePress(control->Slider(), Qt::LeftButton);
        QTest::mouseRelease(control->Slider(), Qt::LeftButton);
    }
    // The clicks above may have written values of their own; only what comes after this point
    // counts.
    m_Simulated->ClearJournal();
    m_Page->hide();
    m_Page->show();
    m_Simulated->ChangeFloat("ExposureTime", 20000);
    m_Simulated->ChangeFloat("Gain", 7);
    m_Simulated->ChangeFloat("Gamma", 2);
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return Shown("SliderGamma") == "2.00"; }));
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return Shown("SliderExposureLog") == "20000"; }));
    // The values are on display by now. The extra wait gives the sliders' poll timers time to run,
    // so that a shown value sent back to the camera would turn up in the journal.
    QTest::qWait(100);
    EXPECT_EQ(Shown("SliderGain"), "7");
    for (const std::string& entry : m_Simulated->Journal())
        ADD_FAILURE() << "written: " << entry;
}

TEST_F(BrightnessWidgetTest, TheRefreshLeavesAHeldSliderAlone)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    m_Page->show();
    // One refresh by hand brings the display up to date, so the text kept in the next line is not
    // changed later by a leftover update.
    QMetaObject::invokeMethod(m_Widget, "updateTimer");
    const QString before = Shown("SliderExposureLog");
    QTest::mousePress(Control("SliderExposureLog")->Slider(), Qt::LeftButton);
    m_Simulated->ChangeFloat("ExposureTime", 30000);
    m_Simulated->ChangeFloat("Gain", 9);
    // The gain was changed after the exposure time, so its arrival on screen tells that a refresh
    // has run; only then does an unchanged exposure slider mean anything.
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return Shown("SliderGain") == "9"; }));
    EXPECT_EQ(Shown("SliderExposureLog"), before);
    EXPECT_EQ(Shown("SliderSeconds"), "0");
    m_Simulated->ClearJournal();
    QTest::mouseRelease(Control("SliderExposureLog")->Slider(), Qt::LeftButton);
}

// A change the camera reports reaches its control at the next refresh: values, the enabling that
// follows writability, and the auto buttons also when only the auto feature changed (the gain's
// while the user holds the gain slider, so that only the auto step can show it).
TEST_F(BrightnessWidgetTest, TheRefreshBringsEachChangedFeatureToItsControl)
{
    using Camera = SimulatedCamera;
    auto groupEnabled = [this](const char* group) {
        return m_Widget->findChild<QGroupBox*>(group)->isEnabled();
    };
    // Index 0 is Off, 1 is Once and 2 is Continuous.
    auto autoButton = [this](const char* group, int index) {
        return m_Widget->findChild<QGroupBox*>(group)->findChildren<QPushButton*>().at(index)->isChecked();
    };
    struct Case
    {
        const char* feature;  // the feature changed; BlackLevelValue stands for BlackLevel on its camera
        std::function<void(Camera&)> change;
        std::function<bool()> shown;
        // The held slider must be another one than the control under test, because the refresh
        // passes over a held control. The two gain cases therefore hold the black level slider.
        const char* held = "SliderGain";  // the slider the user holds meanwhile
    };
    const Case cases[] = {
        {"Gain", [](Camera& c) { c.ChangeFloat("Gain", 12); }, [&] { return Control("SliderGain")->GetValue() == 12; },
         "SliderBlackLevel"},
        {"Gain", [](Camera& c) { c.SetAccess("Gain", true, false); }, [&] { return !Control("SliderGain")->isEnabled(); },
         "SliderBlackLevel"},
        {"Gamma", [](Camera& c) { c.ChangeFloat("Gamma", 2); }, [&] { return Control("SliderGamma")->GetValue() == 2; }},
        {"Gamma", [](Camera& c) { c.SetAccess("Gamma", true, false); },
         [&] {
             // The slider's own state, apart from its group's.
             QGroupBox* group = m_Widget->findChild<QGroupBox*>("gb_Gamma");
             // isEnabled alone would be false for the slider as soon as its group is off.
             // isEnabledTo stops short of the group, so this asks that both the slider and the
             // group were switched off.
             return !Control("SliderGamma")->isEnabledTo(group) && !group->isEnabled();
         }},
        {"BlackLevel", [](Camera& c) { c.ChangeFloat("BlackLevel", 20); },
         [&] { return Control("SliderBlackLevel")->GetValue() == 20; }},
        {"BlackLevel", [](Camera& c) { c.SetAccess("BlackLevel", true, false); },
         [&] { return !groupEnabled("gb_BlackLevel"); }},
        {"BlackLevelValue", [](Camera& c) { c.ChangeFloat("BlackLevelValue", 30); },
         [&] { return Control("SliderBlackLevel")->GetValue() == 30; }},
        {"BlackLevelValue", [](Camera& c) { c.SetAccess("BlackLevelValue", true, false); },
         [&] { return !groupEnabled("gb_BlackLevel"); }},
        {"ExposureAutoTarget", [](Camera& c) { c.ChangeInteger("ExposureAutoTarget", 80); },
         [&] { return Control("SliderAutoTarget")->GetValue() == 80; }},
        {"ExposureAutoTarget", [](Camera& c) { c.SetAccess("ExposureAutoTarget", true, false); },
         [&] { return !groupEnabled("gb_AutoTarget"); }},
        {"ExposureAuto", [](Camera& c) { c.ChangeText("ExposureAuto", "Continuous"); },
         [&] { return autoButton("GroupExposureAuto", 2); }},
        {"GainAuto", [](Camera& c) { c.ChangeText("GainAuto", "Off"); },
         [&] { return autoButton("GroupGainAuto", 0); }},
    };
    for (const Case& c : cases) {
        CameraSetup setup;
        if (std::string(c.feature) == "BlackLevelValue")
            setup.blackLevel = "BlackLevelValue";
        Build(setup);
        m_Page->show();
        // With the timed refresh stopped, the display changes only when RefreshNow is called, so
        // each result belongs to a known refresh.
        StopTimedRefresh(m_Widget);
        RefreshNow(m_Widget);
        // The expected state must not be there beforehand, or the check after the refresh would
        // prove nothing.
        ASSERT_FALSE(c.shown()) << c.feature;
        QTest::mousePress(Control(c.held)->Slider(), Qt::LeftButton);
        // The refresh can act only on a change that has been reported, so delivery is confirmed
        // before it runs.
        ASSERT_TRUE(ChangeAndDeliver(c.feature, [&] { c.change(*m_Simulated); })) << c.feature;
        RefreshNow(m_Widget);
        EXPECT_TRUE(c.shown()) << c.feature;
        QTest::mouseRelease(Control(c.held)->Slider(), Qt::LeftButton);
        TearDown();
    }
}

// A level control the user holds keeps what it shows while the refresh brings the camera's change.
TEST_F(BrightnessWidgetTest, TheRefreshLeavesAHeldLevelControlAlone)
{
    const struct
    {
        const char* control;
        const char* feature;
        double changed;
    } cases[] = {{"SliderGain", "Gain", 12},
                 {"SliderAutoTarget", "ExposureAutoTarget", 80},
                 {"SliderBlackLevel", "BlackLevel", 20},
                 {"SliderGamma", "Gamma", 2}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Build());
        m_Page->show();
        StopTimedRefresh(m_Widget);
        RefreshNow(m_Widget);
        QTest::mousePress(Control(c.control)->Slider(), Qt::LeftButton);
        ASSERT_TRUE(Control(c.control)->IsBusy()) << c.control;
        // Read after the press, because pressing the slider may itself move the handle.
        const double held = Control(c.control)->GetValue();
        ASSERT_NE(held, c.changed) << c.control;
        ASSERT_TRUE(ChangeAndDeliver(c.feature, [&] {
            // ExposureAutoTarget is an integer feature on the simulated camera and has to be
            // changed through the integer call.
            if (std::string(c.feature) == "ExposureAutoTarget")
                m_Simulated->ChangeInteger(c.feature, static_cast<long long>(c.changed));
            else
                m_Simulated->ChangeFloat(c.feature, c.changed);
        })) << c.control;
        RefreshNow(m_Widget);
        EXPECT_EQ(Control(c.control)->GetValue(), held) << c.control;
        QTest::mouseRelease(Control(c.control)->Slider(), Qt::LeftButton);
        TearDown();
    }
}

// A level control's write shows the value the camera took, except on a control the user holds;
// the gain slider shows it also while held.
TEST_F(BrightnessWidgetTest, AWriteShowsTheValueTakenUnlessTheControlIsHeldButTheGainAlways)
{
    // The values sit on the features' steps, 10.25 for instance on the black level's 0.25, so the
    // camera takes them as they are and the value taken equals the value sent.
    const struct
    {
        const char* control;
        const char* feature;
        double value;
        bool shownWhileHeld;
    } cases[] = {{"SliderGain", "Gain", 7, true},
                 {"SliderAutoTarget", "ExposureAutoTarget", 70, false},
                 {"SliderBlackLevel", "BlackLevel", 10.25, false},
                 {"SliderGamma", "Gamma", 2, false}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Build());
        m_Page->show();
        SliderEditControl* control = Control(c.control);
        QTest::mousePress(control->Slider(), Qt::LeftButton);
        ASSERT_TRUE(control->IsBusy()) << c.control;
        const double before = control->GetValue();
        ASSERT_NE(before, c.value) << c.control;
        m_Simulated->ClearJournal();
        emit control->valueChanged(c.value);
        EXPECT_EQ(CountWrites(m_Simulated->Journal(), std::string(c.feature) + "="), 1u) << c.control;
        // The write happens in each case; what differs is the display. The held gain slider jumps
        // to the new value, while the others keep the one they had when pressed.
        EXPECT_EQ(control->GetValue(), c.shownWhileHeld ? c.value : before) << c.control;
        QTest::mouseRelease(control->Slider(), Qt::LeftButton);
        TearDown();
    }
}

// Blocks are counted: after two blocks and one release a signal still writes nothing, and only the
// second release lets the same signal through.
TEST_F(BrightnessWidgetTest, BlockingTheExposureControlsNests)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    m_Widget->BlockExposureSignals(true);
    m_Widget->BlockExposureSignals(true);
    m_Widget->BlockExposureSignals(false);
    emit Control("SliderExposureLog")->valueChanged(30000);
    EXPECT_EQ(CountWrites(m_Simulated->Journal(), "ExposureTime="), 0u);
    m_Widget->BlockExposureSignals(false);
    emit Control("SliderExposureLog")->valueChanged(30000);
    EXPECT_EQ(CountWrites(m_Simulated->Journal(), "ExposureTime="), 1u);
}

TEST_F(BrightnessWidgetTest, TriggerWidthModeDisablesTheExposureFrame)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    m_Page->show();
    auto* exposure = m_Widget->findChild<QGroupBox*>("gb_Exposure");
    EXPECT_TRUE(exposure->isEnabled());
    m_Simulated->ChangeText("ExposureMode", "TriggerWidth");
    m_Simulated->ChangeFloat("ExposureTime", 12000);
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return !exposure->isEnabled(); }));
    // This holds also when only a parent is switched off, since isEnabled takes the parents into
    // account.
    EXPECT_FALSE(m_Widget->findChild<QGroupBox*>("GroupExposureAuto")->isEnabled());
}

TEST_F(BrightnessWidgetTest, AMissingGammaHidesItsGroup)
{
    CameraSetup setup;
    setup.withGamma = false;
    ASSERT_NO_FATAL_FAILURE(Build(setup));
    // The page has not been shown, so isVisible would be false for both groups; isHidden tells the
    // one hidden on purpose from the other.
    EXPECT_TRUE(m_Widget->findChild<QGroupBox*>("gb_Gamma")->isHidden());
    EXPECT_FALSE(m_Widget->findChild<QGroupBox*>("gb_BlackLevel")->isHidden());
}

// Without a black level or an auto target feature their groups stay in view, switched off, with
// the control at 0; the auto target group keeps a title of its own.
TEST_F(BrightnessWidgetTest, MissingLevelFeaturesLeaveTheirGroupsShownAndOff)
{
    CameraSetup setup;
    setup.blackLevel = nullptr;
    setup.withAutoTarget = false;
    ASSERT_NO_FATAL_FAILURE(Build(setup));
    // isVisible is true only if the parents are visible too, so the page has to be shown for the
    // check below.
    m_Page->show();
    for (const auto& group : {std::make_pair("gb_AutoTarget", "SliderAutoTarget"),
                              std::make_pair("gb_BlackLevel", "SliderBlackLevel")}) {
        auto* frame = m_Widget->findChild<QGroupBox*>(group.first);
        EXPECT_TRUE(frame->isVisible()) << group.first;
        EXPECT_FALSE(frame->isEnabled()) << group.first;
        EXPECT_EQ(Control(group.second)->GetValue(), 0) << group.first;
    }
    EXPECT_EQ(m_Widget->findChild<QGroupBox*>("gb_AutoTarget")->title(), "Exposure Auto Target");
}

TEST_F(BrightnessWidgetTest, MissingAutoFeaturesLeaveTheirButtonsUncheckedAndDisabled)
{
    CameraSetup setup;
    setup.withAuto = false;
    ASSERT_NO_FATAL_FAILURE(Build(setup));
    m_Page->show();
    for (const char* group : {"GroupExposureAuto", "GroupGainAuto"}) {
        auto* frame = m_Widget->findChild<QGroupBox*>(group);
        // The group's state is checked along with that of each button, which also must not be
        // checked, since there is no mode to show.
        EXPECT_FALSE(frame->isEnabled()) << group;
        for (QPushButton* button : frame->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isChecked()) << group;
            EXPECT_FALSE(button->isEnabled()) << group;
        }
    }
}

TEST_F(BrightnessWidgetTest, TheLevelsShowTheCameraAndWriteWhatTheUserSets)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    m_Page->show();
    // The increment reported for such a gain would be 0.01; the gain control replaces it with
    // whole steps.
    EXPECT_EQ(Control("SliderGain")->Slider()->singleSteps(), 1u); // a float gain without increment
    EXPECT_EQ(
        m_Widget->findChild<QGroupBox*>("GroupGainAuto")->findChildren<QPushButton*>().at(2)->isChecked(),
        true);
    // 10.3 is 41.2 steps of 0.25, which the camera takes as 41 steps, or 10.25. The slot then
    // shows that value in place of the one sent.
    emit Control("SliderBlackLevel")->valueChanged(10.3);
    EXPECT_DOUBLE_EQ(m_Simulated->Peek("BlackLevel").real, 10.25);
    EXPECT_EQ(Shown("SliderBlackLevel"), "10.25");
    // The small fraction imitates the offset the slider control adds to what it emits; the integer
    // feature must still end at 70.
    emit Control("SliderAutoTarget")->valueChanged(70.000005);
    EXPECT_EQ(m_Simulated->Peek("ExposureAutoTarget").integer, 70);
}

// A level the camera reports outside its own range is shown at the nearest bound.
TEST_F(BrightnessWidgetTest, ALevelOutsideItsRangeShowsTheNearestBound)
{
    for (const auto& level : {std::make_pair(130.0, "100.00"), std::make_pair(-3.0, "0.00")}) {
        // Clears the previous round before a new camera starts; in the first round there is no
        // page yet and deleting null does nothing.
        TearDown();
        auto camera = MakeBrightnessCamera(CameraSetup());
        // Adding BlackLevel again puts the out-of-range value in place of the usual 4. Build makes
        // its own camera, so the start and the widget are done by hand here.
        camera->AddFloat("BlackLevel", level.first, 0, 100, 0.25);
        ASSERT_NO_FATAL_FAILURE(Start(camera));
        m_Page = new QWidget;
        m_Widget = new BrightnessWidget(m_Features, m_Page);
        EXPECT_EQ(Shown("SliderBlackLevel").toStdString(), level.second) << level.first;
    }
}

} // namespace
