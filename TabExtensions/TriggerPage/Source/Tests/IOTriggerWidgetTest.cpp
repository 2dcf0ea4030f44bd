// The trigger I/O tab over simulated cameras of the three preset kinds: what
// the Edge preset writes and in which order, the level word, selectors put
// back after every slot, a refused selector write, rows rebuilt after a line
// changes direction, and that building, showing and refreshing the tab write
// nothing but selector walks that are put back.
#include "IOTriggerWidget.h"

#include "TabExtensionException.h"
#include "TabExtensionInterface.h"
#include "TabTestSupport.h"
#include "TriggerCameras.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using KPX::LrxAPI::Simulator::Access;
using TabTest::SimulatedCamera;
using TabTest::SimulatedSystem;

// Journal entries read "Feature=value". This accepts the four selectors that the page steps
// through to reach per-line and per-output features. TriggerSelector is not among them, so a write
// to it counts as a real write. The function says nothing about the selector being put back; the
// tests check that separately with Peek.
bool IsSelectorWalk(const std::string& entry)
{
    // The trailing "=" makes the whole feature name count, so a feature whose name merely begins
    // with one of these words is not taken for a selector.
    for (const char* selector : {"LineSelector=", "LineOutSelector=", "SyncOutSelector=", "UserOutputSelector="}) {
        // With a start position of 0, rfind can match at the beginning of the entry only, so this
        // is a plain "starts with" test that does not search the rest of the text.
        if (entry.rfind(selector, 0) == 0)
            return true;
    }
    return false;
}

// The widget in a cell of the page's grid of that name.
template <class Widget>
Widget* InGrid(QWidget* page, const char* grid, int row, int column)
{
    // Each step may come up empty: no grid of that name, no item in the cell, an item that is not
    // a widget, or a widget of another class. All of them end in nullptr, so callers can use the
    // result to ask whether a cell holds such a widget.
    auto* layout = page->findChild<QGridLayout*>(grid);
    QLayoutItem* item = layout ? layout->itemAtPosition(row, column) : nullptr;
    return item ? qobject_cast<Widget*>(item->widget()) : nullptr;
}

// The text of the label in that cell; empty when the cell holds none.
QString GridText(QWidget* page, const char* grid, int row, int column)
{
    // A cell without a label and a label without text give the same empty string. The output group
    // test relies on this when it expects "" for a camera without a levels row.
    QLabel* label = InGrid<QLabel>(page, grid, row, column);
    return label ? label->text() : QString();
}

// Changes a feature of one line as the device would, leaving the line selector as it was.
void ChangeOnLine(SimulatedCamera& camera, const std::string& line, const std::function<void()>& change)
{
    // A per-line feature belongs to whichever line is selected, so the selector has to be moved
    // first and put back last. The old line is read before the move, since afterwards it could no
    // longer be found out. The callback must not leave another line selected and count on it
    // staying so.
    const std::string selected = camera.Peek("LineSelector").text;
    camera.ChangeText("LineSelector", line);
    change();
    camera.ChangeText("LineSelector", selected);
}

// Fixture that puts the tab on a page over one simulated camera. Many tests loop over several
// cameras and call TearDown() themselves before each Build(), so both must be repeatable within
// one test, and TearDown() must also work when nothing has been built yet. Pointers to widgets of
// the page are dead after it.
class IOTriggerWidgetTest : public TabTest::SimulatedCameraTest
{
protected:
    // The page goes before the base class tears down, because the tab was built on the m_Features
    // that belong to the base class. In the reverse order the tab would for a while outlive what
    // it works on.
    void TearDown() override
    {
        delete m_Page;
        // TearDown() runs again at the next loop pass and once more from googletest at the end.
        // Deleting a null pointer does nothing, whereas a stale one would be deleted twice.
        m_Page = nullptr;
        TabTest::SimulatedCameraTest::TearDown();
    }
    // Starts the camera and builds the tab on a fresh page. The result is for looking at only:
    // callers delete the page, not the widget. It is nullptr when the camera could not be started,
    // which is why most callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    IOTriggerWidget* Build(const std::shared_ptr<SimulatedCamera>& camera)
    {
        Start(camera);
        // A failed ASSERT inside Start() returns from Start() only, so the failure has to be asked
        // for here to keep the tab from being built on a camera that did not start.
        if (HasFatalFailure())
            return nullptr;
        // Created only after a successful start: after a failed one m_Page is still null, and
        // Button() or findChild must not be used.
        m_Page = new QWidget;
        return new IOTriggerWidget(m_Features, m_Page);
    }
    // Finds a button by its object name anywhere below the page. It gives nullptr for an unknown
    // name and needs a built page, since m_Page is used unchecked.
    QPushButton* Button(const char* name) { return m_Page->findChild<QPushButton*>(name); }

    // Null before Build() and after TearDown(). One test also deletes the page from a timer and
    // must then reset this pointer itself.
    QWidget* m_Page = nullptr;
};

// A trigger selector's state: its mode and, when not empty, its source.
struct SelectorState
{
    // An empty source means "leave it alone" when the state is being set up and "do not check it"
    // when the state is what a test expects.
    std::string selector, mode, source;
};

// Sets each selector's mode and source in order; the last one stays selected.
void SetSelectorStates(SimulatedCamera& camera, const std::vector<SelectorState>& states)
{
    // The page is later built with the last state in its boxes. With AcquisitionStart On followed
    // by FrameStart Off, the mode box shows Off although the trigger of AcquisitionStart is on,
    // which is just the situation several cases want.
    for (const SelectorState& state : states) {
        // The selector comes first because the mode and the source written next belong to the
        // selector chosen at that moment.
        camera.ChangeText("TriggerSelector", state.selector);
        camera.ChangeText("TriggerMode", state.mode);
        if (!state.source.empty())
            camera.ChangeText("TriggerSource", state.source);
    }
}

// One run of the Edge preset: which camera, in which state, and what it must write. Kind C appears
// twice, told apart by its starting state.
struct PresetCase
{
    // Used for more than the test's name: the test filters the journal differently for kind "C".
    const char* kind;
    // A function and not a camera, so that each test gets a camera of its own, made when it runs.
    std::shared_ptr<SimulatedCamera> (*make)();
    // The journal after the click, in order and complete except for the selector walks that the
    // test filters out.
    std::vector<std::string> writes;
    // Pairs of feature and expected text, read with the selectors exactly as the preset left them.
    std::vector<std::pair<std::string, std::string>> selectorsAfter;
    const char* start;                    // names a starting state other than the camera's own
    std::vector<SelectorState> selectors; // that state
};

// googletest finds this overload by the parameter's type and prints, for example, "kind C,
// AcquisitionStartOn" for a failing case in place of the raw bytes of the struct.
void PrintTo(const PresetCase& preset, std::ostream* os)
{
    *os << "kind " << preset.kind << (preset.start ? std::string(", ") + preset.start : "");
}

// Joins the fixture with the parameter interface, so that Build() and Button() are at hand in
// tests that run once per PresetCase.
class EdgePresetTest : public IOTriggerWidgetTest, public ::testing::WithParamInterface<PresetCase>
{
};

// Compares the whole sequence of writes, because the order matters as much as the values: in all
// four cases the last write is TriggerMode=On, after the source and the activation have been set.
// The click returns only when the preset has finished, so the journal can be read right after it.
TEST_P(EdgePresetTest, WritesItsStepsInOrder)
{
    const PresetCase& preset = GetParam();
    auto camera = preset.make();
    // Set before the page is built, so that its boxes load this state. An empty list leaves the
    // camera as it was made.
    SetSelectorStates(*camera, preset.selectors);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    QPushButton* edge = Button("m_ButtonEdge");
    ASSERT_TRUE(edge);
    ASSERT_TRUE(edge->isEnabled());
    // Building the page already walks the line selectors. Clearing here leaves only what the click
    // writes.
    m_Simulated->ClearJournal();
    edge->click();
    std::vector<std::string> writes;
    // For kinds A and B a walk is dropped unless it selects Line0, which is a step of the preset
    // on kind A: "LineSelector=Line0" stays, "LineSelector=Line2" goes. The kind is compared as
    // std::string because comparing two char pointers would compare addresses.
    for (const std::string& entry : m_Simulated->Journal()) {
        // The search for the first input line of kind C is a step of its own.
        if (!IsSelectorWalk(entry) || preset.kind == std::string("C") || entry.rfind("LineSelector=Line0", 0) == 0)
            writes.push_back(entry);
    }
    // Comparing the whole vectors makes one extra, missing or swapped write fail the test.
    EXPECT_EQ(writes, preset.writes);
    for (const auto& selector : preset.selectorsAfter)
        EXPECT_EQ(m_Simulated->Peek(selector.first).text, selector.second) << selector.first;
    // The button is disabled while the preset runs, so an enabled button shows that the preset
    // came to its end.
    EXPECT_TRUE(edge->isEnabled());
}

// Writes to TriggerMode belong to the TriggerSelector written last before them. For kind A the
// second TriggerMode=Off therefore goes to ExposureStart and the third to ExposureActive, and the
// final TriggerMode=On reaches ExposureStart, which was selected again in between.
INSTANTIATE_TEST_SUITE_P(
    EachCameraKind, EdgePresetTest,
    ::testing::Values(
        // Exposure active's trigger, on at the start, is turned off by a walk
        // over the other selectors with the mode box showing Off.
        PresetCase{"A",
                   &TriggerTest::MakeRoutingCamera,
                   {"ExposureMode=Timed", "TriggerMode=Off", "TriggerSelector=ExposureStart", "TriggerMode=On",
                    "TriggerMode=Off", "TriggerSelector=AcquisitionStart", "TriggerSelector=ExposureActive",
                    "TriggerMode=Off", "TriggerSelector=ExposureStart", "TriggerSource=InputLines",
                    "TriggerActivation=FallingEdge", "LineSelector=Line0", "LineRouting=Trigger",
                    "AcquisitionMode=Continuous", "TriggerMode=On"},
                   {{"TriggerSelector", "ExposureStart"},
                    {"TriggerMode", "On"},
                    {"LineSelector", "Line0"},
                    {"LineRouting", "Trigger"}},
                   nullptr,
                   {}},
        PresetCase{"B",
                   &TriggerTest::MakeLevelWordCamera,
                   {"TriggerMode=Off", "TriggerSelector=AcquisitionStart", "TriggerSelector=FrameStart",
                    "TriggerActivation=FallingEdge", "TriggerSource=Line1", "AcquisitionMode=Continuous",
                    "TriggerMode=On"},
                   {{"TriggerSelector", "FrameStart"}, {"TriggerMode", "On"}, {"LineOutSelector", "SyncOut2"}},
                   nullptr,
                   {}},
        // Frame start's own trigger, on at the start, is off while its source changes.
        PresetCase{"C",
                   &TriggerTest::MakeUserOutputCamera,
                   {"ExposureMode=Timed", "TriggerSelector=AcquisitionStart", "TriggerMode=Off",
                    "TriggerSelector=FrameStart", "TriggerMode=Off", "LineSelector=Line0", "TriggerSource=Line0",
                    "TriggerActivation=FallingEdge", "AcquisitionMode=Continuous", "TriggerMode=On"},
                   {{"TriggerSelector", "FrameStart"}, {"TriggerMode", "On"}, {"LineSelector", "Line0"}},
                   nullptr,
                   {}},
        // The mode box shows frame start's Off when acquisition start is chosen:
        // its trigger must still be written off, or the camera waits for it.
        PresetCase{"C",
                   &TriggerTest::MakeUserOutputCamera,
                   {"ExposureMode=Timed", "TriggerSelector=AcquisitionStart", "TriggerMode=Off",
                    "TriggerSelector=FrameStart", "LineSelector=Line0", "TriggerSource=Line0",
                    "TriggerActivation=FallingEdge", "AcquisitionMode=Continuous", "TriggerMode=On"},
                   {{"TriggerSelector", "FrameStart"}, {"TriggerMode", "On"}, {"LineSelector", "Line0"}},
                   "AcquisitionStartOn",
                   {{"AcquisitionStart", "On", ""}, {"FrameStart", "Off", ""}}}),
    [](const ::testing::TestParamInfo<PresetCase>& info) {
        // googletest needs unique names made of letters, digits and underscores. The two kind C
        // cases become "KindC" and "KindC_AcquisitionStartOn"; without the start they would
        // collide.
        return std::string("Kind") + info.param.kind + (info.param.start ? std::string("_") + info.param.start : "");
    });

// One preset on one order of trigger selectors. The same preset is run on both orders of the same
// two selectors, since a walk that depends on the order could miss the first or the last one.
struct SelectorsCase
{
    // The object name of the preset's button; the test name is derived from it by cutting off
    // "m_Button".
    const char* button;
    std::vector<std::string> selectors;  // in the camera's order, all triggered, the first one selected
    const char* triggered;               // the one selector the preset leaves triggered
};

class PresetSelectorsTest : public IOTriggerWidgetTest, public ::testing::WithParamInterface<SelectorsCase>
{
};

// A kind B camera: whatever order the camera lists its selectors in, a preset
// leaves the trigger on only for the selector it sets up.
TEST_P(PresetSelectorsTest, TurnTheTriggerOffForEveryOtherSelector)
{
    const SelectorsCase& preset = GetParam();
    auto camera = TriggerTest::MakeLevelWordCamera();
    // Builds the selector's entries in the order of the case, numbered 0, 1, 2 by position.
    std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> entries;
    for (size_t i = 0; i < preset.selectors.size(); ++i)
        entries.push_back({preset.selectors[i], static_cast<long long>(i), true});
    camera->AddEnumeration("TriggerSelector", entries, preset.selectors.front());
    // Turns on the trigger of each selector in the list, so that one the preset passes over is
    // still On at the end and is caught by the loop below.
    for (const std::string& selector : preset.selectors) {
        camera->ChangeText("TriggerSelector", selector);
        camera->ChangeText("TriggerMode", "On");
    }
    // The loop above ends on the last selector. Going back to the first makes the page start on
    // it, as the case describes.
    camera->ChangeText("TriggerSelector", preset.selectors.front());
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    QPushButton* button = Button(preset.button);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // Must be read before the loop below, which moves the selector itself in order to look at each
    // trigger.
    EXPECT_EQ(m_Simulated->Peek("TriggerSelector").text, preset.triggered);
    for (const std::string& selector : preset.selectors) {
        m_Simulated->ChangeText("TriggerSelector", selector);
        // The mode read here is that of the selector just chosen. The comparison is between a
        // std::string and a char pointer, so it goes by text.
        EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, selector == preset.triggered ? "On" : "Off")
            << preset.button << ", " << selector;
    }
}

// Each of the three presets runs on both orders of two selectors, and Level also runs on a list
// with a third one that it has no use for. Edge and Level must end on FrameStart, Bulk on
// AcquisitionStart.
INSTANTIATE_TEST_SUITE_P(
    EachPresetAndOrder, PresetSelectorsTest,
    ::testing::Values(SelectorsCase{"m_ButtonEdge", {"FrameStart", "AcquisitionStart"}, "FrameStart"},
                      SelectorsCase{"m_ButtonEdge", {"AcquisitionStart", "FrameStart"}, "FrameStart"},
                      SelectorsCase{"m_ButtonLevel", {"FrameStart", "AcquisitionStart"}, "FrameStart"},
                      SelectorsCase{"m_ButtonLevel", {"AcquisitionStart", "FrameStart"}, "FrameStart"},
                      SelectorsCase{"m_ButtonBulk", {"FrameStart", "AcquisitionStart"}, "AcquisitionStart"},
                      SelectorsCase{"m_ButtonBulk", {"AcquisitionStart", "FrameStart"}, "AcquisitionStart"},
                      SelectorsCase{"m_ButtonLevel", {"AcquisitionStart", "FrameStart", "FrameBurstStart"},
                                    "FrameStart"}),
    [](const ::testing::TestParamInfo<SelectorsCase>& info) {
        // Cuts "m_ButtonEdge" down to "Edge" and appends the selectors in order, as in
        // "Edge_FrameStart_AcquisitionStart". The order has to be part of the name, as it is all
        // that sets some cases apart.
        std::string name = std::string(info.param.button).substr(std::string("m_Button").size());
        for (const std::string& selector : info.param.selectors)
            name += "_" + selector;
        return name;
    });

// One preset on one kind of camera, whose list of trigger selectors the test extends by a burst
// trigger.
struct OwnTriggerCase
{
    const char* kind;
    std::shared_ptr<SimulatedCamera> (*make)();
    // The test replaces the camera's list with this one plus the burst trigger, so a selector left
    // out here would be gone from the camera under test.
    std::vector<std::string> selectors; // the camera's own, in its order
    const char* button;
    const char* own; // the one selector the preset leaves triggered
};

void PrintTo(const OwnTriggerCase& preset, std::ostream* os)
{
    *os << "kind " << preset.kind << ", " << preset.button;
}

class OwnTriggerTest : public IOTriggerWidgetTest, public ::testing::WithParamInterface<OwnTriggerCase>
{
};

// Every kind of camera may offer a trigger selector that no preset uses (a
// burst trigger, here on from the start): a preset leaves the trigger on only
// for its own selector, or the camera would wait for the other one as well
// and deliver nothing.
TEST_P(OwnTriggerTest, APresetLeavesOnlyItsOwnTriggerOn)
{
    const OwnTriggerCase& preset = GetParam();
    auto camera = preset.make();
    // A copy, because the parameter is const and shared with the rest of the run. The added
    // selector goes last, so the camera's own ones keep their positions and numbers.
    std::vector<std::string> selectors = preset.selectors;
    selectors.push_back("FrameBurstStart");
    std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> entries;
    for (size_t i = 0; i < selectors.size(); ++i)
        entries.push_back({selectors[i], static_cast<long long>(i), true});
    // Read before the enumeration is defined anew, so that the new one can start on the selector
    // the camera had.
    const std::string current = camera->Peek("TriggerSelector").text;
    camera->AddEnumeration("TriggerSelector", entries, current);
    // The burst trigger is switched on and then left again. The page therefore opens on another
    // selector, and its mode box does not show that the burst trigger is on: the preset has to
    // find that out by itself.
    camera->ChangeText("TriggerSelector", "FrameBurstStart");
    camera->ChangeText("TriggerMode", "On");
    camera->ChangeText("TriggerSelector", current);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    QPushButton* button = Button(preset.button);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(m_Simulated->Peek("TriggerSelector").text, preset.own);
    // Checks the added selector together with the camera's own. It comes after the check of the
    // selected one, because it moves the selector.
    for (const std::string& selector : selectors) {
        m_Simulated->ChangeText("TriggerSelector", selector);
        EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, selector == preset.own ? "On" : "Off") << selector;
    }
}

// The selectors of each kind of camera in its own order. Kinds B and C offer the same two in
// opposite order, and kind A has three. They have to match what the TriggerTest cameras offer, as
// OwnTriggerTest builds the list under test from them.
const std::vector<std::string> kRoutingSelectors = {"AcquisitionStart", "ExposureStart", "ExposureActive"};
const std::vector<std::string> kLevelWordSelectors = {"FrameStart", "AcquisitionStart"};
const std::vector<std::string> kUserOutputSelectors = {"AcquisitionStart", "FrameStart"};

// Three presets on three kinds of camera. On kind A each preset has a selector of its own, while
// on kinds B and C Edge and Level share FrameStart.
INSTANTIATE_TEST_SUITE_P(
    EachKindAndPreset, OwnTriggerTest,
    ::testing::Values(OwnTriggerCase{"A", &TriggerTest::MakeRoutingCamera, kRoutingSelectors, "m_ButtonEdge",
                                     "ExposureStart"},
                      OwnTriggerCase{"A", &TriggerTest::MakeRoutingCamera, kRoutingSelectors, "m_ButtonLevel",
                                     "ExposureActive"},
                      OwnTriggerCase{"A", &TriggerTest::MakeRoutingCamera, kRoutingSelectors, "m_ButtonBulk",
                                     "AcquisitionStart"},
                      OwnTriggerCase{"B", &TriggerTest::MakeLevelWordCamera, kLevelWordSelectors,
                                     "m_ButtonEdge", "FrameStart"},
                      OwnTriggerCase{"B", &TriggerTest::MakeLevelWordCamera, kLevelWordSelectors,
                                     "m_ButtonLevel", "FrameStart"},
                      OwnTriggerCase{"B", &TriggerTest::MakeLevelWordCamera, kLevelWordSelectors,
                                     "m_ButtonBulk", "AcquisitionStart"},
                      OwnTriggerCase{"C", &TriggerTest::MakeUserOutputCamera, kUserOutputSelectors,
                                     "m_ButtonEdge", "FrameStart"},
                      OwnTriggerCase{"C", &TriggerTest::MakeUserOutputCamera, kUserOutputSelectors,
                                     "m_ButtonLevel", "FrameStart"},
                      OwnTriggerCase{"C", &TriggerTest::MakeUserOutputCamera, kUserOutputSelectors,
                                     "m_ButtonBulk", "AcquisitionStart"}),
    [](const ::testing::TestParamInfo<OwnTriggerCase>& info) {
        // Gives names such as "KindA_Level"; kind and button together are unique in the table.
        return std::string("Kind") + info.param.kind + "_" +
               std::string(info.param.button).substr(std::string("m_Button").size());
    });

// A starting state, a preset, and the state it must lead to. The interesting cases show, in the
// page's boxes, a value that belongs to another selector than the one the preset sets up.
struct StartStateCase
{
    // Used directly as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::shared_ptr<SimulatedCamera> (*make)();
    const char* button;
    const char* exposureMode;         // at the start; nullptr: the camera's own
    std::vector<SelectorState> start; // the last one selected
    // Visited in this order after the click, each by selecting it. The source is compared only
    // where it is given.
    std::vector<SelectorState> after;
};

void PrintTo(const StartStateCase& preset, std::ostream* os)
{
    *os << preset.name;
}

class PresetStartStateTest : public IOTriggerWidgetTest, public ::testing::WithParamInterface<StartStateCase>
{
};

// Whatever the boxes showed for the selector selected before, a preset's
// steps reach the selector they are meant for.
TEST_P(PresetStartStateTest, StepsReachTheSelectorTheyAreMeantFor)
{
    // A preset that skips a write because the box already shows the wanted value would go wrong
    // when that value is another selector's. The test therefore looks at the camera through each
    // selector afterwards and not at the boxes.
    const StartStateCase& preset = GetParam();
    auto camera = preset.make();
    if (preset.exposureMode)
        camera->ChangeText("ExposureMode", preset.exposureMode);
    // Done before the page is built, so that the boxes show the last state in the list. An empty
    // list keeps the camera's own state.
    SetSelectorStates(*camera, preset.start);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    QPushButton* button = Button(preset.button);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // Selects each expected selector in turn, since the mode and the source can be read only for
    // the one selected.
    for (const SelectorState& expected : preset.after) {
        m_Simulated->ChangeText("TriggerSelector", expected.selector);
        EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, expected.mode) << expected.selector;
        if (!expected.source.empty()) {
            EXPECT_EQ(m_Simulated->Peek("TriggerSource").text, expected.source) << expected.selector;
        }
    }
}

// Take C_Edge_SourceShownIsAnothersLine: AcquisitionStart is listed last, so the source box opens
// on its Line0, while FrameStart still has Software. Edge then has to write Line0 for FrameStart
// although the box showed Line0 before, and the case checks that FrameStart ends with On and
// Line0.
INSTANTIATE_TEST_SUITE_P(
    KindsAAndC, PresetStartStateTest,
    ::testing::Values(
        StartStateCase{"C_Edge_AcquisitionStartOn", &TriggerTest::MakeUserOutputCamera, "m_ButtonEdge", nullptr,
                       {{"AcquisitionStart", "On", "Software"}, {"FrameStart", "Off", "Software"}},
                       {{"AcquisitionStart", "Off", ""}, {"FrameStart", "On", "Line0"}}},
        StartStateCase{"C_Level_AcquisitionStartOn", &TriggerTest::MakeUserOutputCamera, "m_ButtonLevel", nullptr,
                       {{"AcquisitionStart", "On", "Software"}, {"FrameStart", "Off", "Software"}},
                       {{"AcquisitionStart", "Off", ""}, {"FrameStart", "On", "Line0"}}},
        StartStateCase{"C_Bulk_FrameStartOn", &TriggerTest::MakeUserOutputCamera, "m_ButtonBulk", nullptr,
                       {{"FrameStart", "On", "Software"}, {"AcquisitionStart", "Off", "Software"}},
                       {{"FrameStart", "Off", ""}, {"AcquisitionStart", "On", "Line0"}}},
        StartStateCase{"C_Edge_SourceShownIsAnothersLine", &TriggerTest::MakeUserOutputCamera, "m_ButtonEdge",
                       nullptr, {{"FrameStart", "On", "Software"}, {"AcquisitionStart", "On", "Line0"}},
                       {{"AcquisitionStart", "Off", ""}, {"FrameStart", "On", "Line0"}}},
        StartStateCase{"C_Bulk_SourceShownIsAnothersLine", &TriggerTest::MakeUserOutputCamera, "m_ButtonBulk",
                       nullptr, {{"AcquisitionStart", "On", "Software"}, {"FrameStart", "On", "Line0"}},
                       {{"FrameStart", "Off", ""}, {"AcquisitionStart", "On", "Line0"}}},
        // Kind A offers all three selectors in both exposure modes: every one is checked.
        StartStateCase{"A_Edge_SourceShownIsAnothersInputLines", &TriggerTest::MakeRoutingCamera, "m_ButtonEdge",
                       nullptr,
                       {{"ExposureActive", "Off", "Software"},
                        {"ExposureStart", "Off", "Software"},
                        {"AcquisitionStart", "On", "InputLines"}},
                       {{"ExposureStart", "On", "InputLines"}, {"AcquisitionStart", "Off", ""},
                        {"ExposureActive", "Off", ""}}},
        // Acquisition start's trigger on while the mode box shows another selector's Off.
        StartStateCase{"A_Edge_AcquisitionStartOn", &TriggerTest::MakeRoutingCamera, "m_ButtonEdge", nullptr,
                       {{"AcquisitionStart", "On", "Software"},
                        {"ExposureActive", "Off", "Software"},
                        {"ExposureStart", "Off", "Software"}},
                       {{"ExposureStart", "On", "InputLines"}, {"AcquisitionStart", "Off", ""},
                        {"ExposureActive", "Off", ""}}},
        StartStateCase{"A_Edge_TimedAcquisitionStartOn", &TriggerTest::MakeRoutingCamera, "m_ButtonEdge", "Timed",
                       {{"AcquisitionStart", "On", "InputLines"},
                        {"ExposureActive", "On", "Software"},
                        {"ExposureStart", "Off", "Software"}},
                       {{"ExposureStart", "On", "InputLines"}, {"AcquisitionStart", "Off", ""},
                        {"ExposureActive", "Off", ""}}},
        StartStateCase{"A_Level_CamerasOwnState", &TriggerTest::MakeRoutingCamera, "m_ButtonLevel", nullptr, {},
                       {{"ExposureActive", "On", "InputLines"}, {"AcquisitionStart", "Off", ""},
                        {"ExposureStart", "Off", ""}}},
        StartStateCase{"A_Level_AcquisitionStartOn", &TriggerTest::MakeRoutingCamera, "m_ButtonLevel", nullptr,
                       {{"AcquisitionStart", "On", "Software"},
                        {"ExposureStart", "Off", "Software"},
                        {"ExposureActive", "Off", "Software"}},
                       {{"ExposureActive", "On", "InputLines"}, {"AcquisitionStart", "Off", ""},
                        {"ExposureStart", "Off", ""}}},
        StartStateCase{"A_Bulk_ExposureStartOn", &TriggerTest::MakeRoutingCamera, "m_ButtonBulk", "Timed",
                       {{"ExposureStart", "On", "Software"}, {"AcquisitionStart", "Off", "InputLines"}},
                       {{"ExposureStart", "Off", "InputLines"}, {"AcquisitionStart", "On", ""},
                        {"ExposureActive", "Off", ""}}},
        // Acquisition start's own source and activation, not only exposure start's, come from the input lines.
        StartStateCase{"A_Bulk_AcquisitionStartOnSoftware", &TriggerTest::MakeRoutingCamera, "m_ButtonBulk", "Timed",
                       {{"ExposureStart", "Off", "Software"}, {"AcquisitionStart", "Off", "Software"}},
                       {{"ExposureStart", "Off", ""}, {"AcquisitionStart", "On", "InputLines"},
                        {"ExposureActive", "Off", ""}}},
        StartStateCase{"A_Bulk_ExposureActiveOn", &TriggerTest::MakeRoutingCamera, "m_ButtonBulk", "Timed",
                       {{"ExposureActive", "On", "InputLines"},
                        {"ExposureStart", "Off", "Software"},
                        {"AcquisitionStart", "Off", "Software"}},
                       {{"ExposureStart", "Off", "InputLines"}, {"AcquisitionStart", "On", ""},
                        {"ExposureActive", "Off", ""}}}),
    [](const ::testing::TestParamInfo<StartStateCase>& info) { return std::string(info.param.name); });

// Kind A, one preset after another from the camera's own state (every trigger
// on): each leaves the trigger on only for its own selector, and that one selected.
TEST_F(IOTriggerWidgetTest, KindAPresetsInSequenceLeaveOnlyTheirOwnTriggerOn)
{
    // Maps each preset button to the one selector whose trigger it leaves on. Each button used in
    // the sequences below needs an entry, because the lookup uses the result of the search
    // unchecked.
    const std::vector<std::pair<std::string, std::string>> own = {
        {"m_ButtonEdge", "ExposureStart"}, {"m_ButtonLevel", "ExposureActive"}, {"m_ButtonBulk", "AcquisitionStart"}};
    // All six ordered pairs of two different presets, so each preset is tried after each of the
    // other two.
    const std::vector<std::vector<std::string>> sequences = {
        {"m_ButtonBulk", "m_ButtonEdge"}, {"m_ButtonBulk", "m_ButtonLevel"}, {"m_ButtonLevel", "m_ButtonBulk"},
        {"m_ButtonLevel", "m_ButtonEdge"}, {"m_ButtonEdge", "m_ButtonLevel"}, {"m_ButtonEdge", "m_ButtonBulk"}};
    for (const auto& sequence : sequences) {
        // Each sequence starts on a new camera and a new page. On the first pass there is no page
        // yet, which TearDown() allows for.
        TearDown();
        ASSERT_NO_FATAL_FAILURE(Build(TriggerTest::MakeRoutingCamera()));
        std::string done;
        for (const std::string& button : sequence) {
            // Collects the buttons pressed so far, as in "m_ButtonBulk then m_ButtonEdge", so that
            // a failure tells which step of the sequence it belongs to.
            done += (done.empty() ? "" : " then ") + button;
            ASSERT_TRUE(Button(button.c_str())->isEnabled()) << done;
            Button(button.c_str())->click();
            const std::string triggered =
                std::find_if(own.begin(), own.end(), [&](const auto& entry) { return entry.first == button; })
                    ->second;
            EXPECT_EQ(m_Simulated->Peek("TriggerSelector").text, triggered) << done;
            for (const char* selector : {"AcquisitionStart", "ExposureStart", "ExposureActive"}) {
                m_Simulated->ChangeText("TriggerSelector", selector);
                EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, selector == triggered ? "On" : "Off")
                    << done << ": " << selector;
            }
            // The loop above leaves ExposureActive selected. Without putting the selector back,
            // the second preset would start from the state the check made and not from the one the
            // first preset left.
            m_Simulated->ChangeText("TriggerSelector", triggered);
        }
    }
}

// Both presets run on the same camera, so Bulk also has to undo what Level set: the activation
// goes from LevelLow to FallingEdge, ExposureAuto from "other" to Off, and the acquisition mode
// from Continuous to MultiFrame.
TEST_F(IOTriggerWidgetTest, LevelAndBulkSetUpAKindBCamera)
{
    ASSERT_NO_FATAL_FAILURE(Build(TriggerTest::MakeLevelWordCamera()));
    Button("m_ButtonLevel")->click();
    EXPECT_EQ(m_Simulated->Peek("TriggerSelector").text, "FrameStart");
    EXPECT_EQ(m_Simulated->Peek("TriggerSource").text, "Line1");
    EXPECT_EQ(m_Simulated->Peek("TriggerActivation").text, "LevelLow");
    EXPECT_EQ(m_Simulated->Peek("ExposureAuto").text, "other");
    EXPECT_EQ(m_Simulated->Peek("AcquisitionMode").text, "Continuous");
    EXPECT_TRUE(Button("m_ButtonLevel")->isEnabled());

    Button("m_ButtonBulk")->click();
    EXPECT_EQ(m_Simulated->Peek("TriggerSelector").text, "AcquisitionStart");
    EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, "On");
    EXPECT_EQ(m_Simulated->Peek("TriggerSource").text, "Line1");
    EXPECT_EQ(m_Simulated->Peek("TriggerActivation").text, "FallingEdge");
    EXPECT_EQ(m_Simulated->Peek("ExposureAuto").text, "Off");
    EXPECT_EQ(m_Simulated->Peek("AcquisitionMode").text, "MultiFrame");
    EXPECT_EQ(m_Simulated->Peek("AcquisitionFrameCount").integer, 10);
    EXPECT_TRUE(Button("m_ButtonBulk")->isEnabled());
}

// The preset buttons come back only while the acquisition mode can be changed;
// a disabled button cannot be clicked, so the presets are run as the slots.
TEST_F(IOTriggerWidgetTest, WithTheAcquisitionModeReadOnlyThePresetButtonsStayDisabled)
{
    const char* const buttons[] = {"m_ButtonEdge", "m_ButtonLevel", "m_ButtonBulk"};
    // The slots are called by name through Qt's meta-object system, which reaches them without a
    // click. A misspelt name makes invokeMethod return false, and the assertion stops the test.
    for (const char* slot : {"OnEdgeMode", "OnLevelMode", "OnBulkMode"}) {
        TearDown();
        auto camera = TriggerTest::MakeLevelWordCamera();
        // Readable but not writable, set before the page is built.
        camera->SetAccess("AcquisitionMode", true, false);
        IOTriggerWidget* widget = nullptr;
        ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
        ASSERT_TRUE(QMetaObject::invokeMethod(widget, slot)) << slot;
        // Shows that the preset ran through to its last step. Otherwise buttons that stay disabled
        // could also mean that the slot had done nothing.
        EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, "On") << slot;
        for (const char* button : buttons)
            EXPECT_FALSE(Button(button)->isEnabled()) << slot << " " << button;
    }
}

// Edge and Bulk keep their own writes from the page's observers, and watch the
// camera again when they end.
TEST_F(IOTriggerWidgetTest, EveryPresetLeavesThePageWatchingTheCamera)
{
    for (const char* button : {"m_ButtonEdge", "m_ButtonLevel", "m_ButtonBulk"}) {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(Build(TriggerTest::MakeLevelWordCamera()));
        // Establishes that the page watches the camera before the click, so that the check
        // afterwards is about watching again and not about a feature that had no observer to begin
        // with.
        ASSERT_TRUE(m_Simulated->IsWatched("TriggerSource")) << button;
        Button(button)->click();
        EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, "On") << button;
        // Looks at more than the trigger: the level word and the acquisition mode must be watched
        // again too.
        for (const char* feature : {"TriggerSource", "TriggerMode", "AcquisitionMode", "LineOutLevels"})
            EXPECT_TRUE(m_Simulated->IsWatched(feature)) << button << " " << feature;
    }
}

// Bulk on a kind A camera runs the whole Edge preset first when the exposure
// mode shows "TriggerWidth"; either way it ends with ten frames, multi-frame.
TEST_F(IOTriggerWidgetTest, BulkOnAKindACameraEndsWithTenFramesAfterEdgeWhenTheExposureIsTriggerWidth)
{
    for (const bool triggerWidth : {true, false}) {
        TearDown();
        auto camera = TriggerTest::MakeRoutingCamera();
        // "TriggerWidth" is the value that makes Bulk run Edge first; "Timed" is the
        // counter-example.
        camera->ChangeText("ExposureMode", triggerWidth ? "TriggerWidth" : "Timed");
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        m_Simulated->ClearJournal();
        Button("m_ButtonBulk")->click();
        // Kept in one vector because the iterators found below are compared with each other and
        // with end(), which is valid only within the same container.
        const std::vector<std::string> journal = m_Simulated->Journal();
        // In this sequence the write of Continuous comes from Edge, so finding it tells that Edge
        // ran, and not finding it tells that Bulk went straight to its own steps.
        const auto continuous = std::find(journal.begin(), journal.end(), "AcquisitionMode=Continuous");
        const auto multiFrame = std::find(journal.begin(), journal.end(), "AcquisitionMode=MultiFrame");
        EXPECT_EQ(continuous != journal.end(), triggerWidth) << "Edge first: " << triggerWidth;
        // MultiFrame must be written in both cases. When Edge ran, it must come after Edge's
        // Continuous, or the camera would be left in the mode of the wrong preset.
        EXPECT_TRUE(multiFrame != journal.end() && (continuous == journal.end() || continuous < multiFrame))
            << triggerWidth;
        EXPECT_EQ(m_Simulated->Peek("AcquisitionMode").text, "MultiFrame") << triggerWidth;
        EXPECT_EQ(m_Simulated->Peek("AcquisitionFrameCount").integer, 10) << triggerWidth;
        EXPECT_EQ(m_Simulated->Peek("ExposureMode").text, "Timed") << triggerWidth;
    }
}

// Counts beyond the int range: the spin box keeps a usable range and Bulk's ten frames reach the camera.
TEST_F(IOTriggerWidgetTest, AFrameCountBeyondIntKeepsAUsableSpinBox)
{
    // The camera counts in 64 bits and the spin box in int, so limits and value have to be clamped
    // and not cut off. A maximum of 4294967295 becomes 2147483647, a value of 2 to the power 35 is
    // shown as 2147483647, and a minimum of minus 2 to the power 40 becomes the smallest int.
    const struct
    {
        long long minimum, maximum, value;
        int spinMinimum, spinMaximum, spinValue;
    } cases[] = {
        {1, 4294967295LL, 1, 1, std::numeric_limits<int>::max(), 1},
        {1, 1LL << 40, 1LL << 35, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
        {-(1LL << 40), 255, 3, std::numeric_limits<int>::min(), 255, 3},
    };
    for (const auto& count : cases) {
        TearDown();
        auto camera = TriggerTest::MakeLevelWordCamera();
        // AddInteger takes the value first and then the limits, unlike the order of the fields in
        // the table.
        camera->AddInteger("AcquisitionFrameCount", count.value, count.minimum, count.maximum);
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        auto* spin = m_Page->findChild<QSpinBox*>("m_SpinAcquisitionFrameCount");
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->minimum(), count.spinMinimum) << count.maximum;
        EXPECT_EQ(spin->maximum(), count.spinMaximum) << count.maximum;
        EXPECT_EQ(spin->value(), count.spinValue) << count.maximum;
        // Bulk must write ten even when the box showed a clamped value, as in the second case,
        // where the camera held 2 to the power 35.
        Button("m_ButtonBulk")->click();
        EXPECT_EQ(m_Simulated->Peek("AcquisitionFrameCount").integer, 10) << count.maximum;
    }
}

// The settling wait of a preset lasts its time while the page goes on handling events.
TEST_F(IOTriggerWidgetTest, APresetWaitsWithoutFreezingThePage)
{
    // Proves two things about the wait: that it lasts, and that events are handled meanwhile. The
    // probe is a zero timer, which can fire only when an event loop runs, and the preset's
    // disabled button serves as the sign that the preset is still under way.
    ASSERT_NO_FATAL_FAILURE(Build(TriggerTest::MakeRoutingCamera()));
    QPushButton* edge = Button("m_ButtonEdge");
    bool handled = false;
    bool handledDuringPreset = false;
    QTimer::singleShot(0, [&] {
        handled = true;
        // Edge is disabled for the duration of the preset. If this ran only after the click had
        // returned, the button would be enabled again and the flag would stay false.
        handledDuringPreset = !edge->isEnabled();
    });
    QElapsedTimer clock;
    clock.start();
    edge->click();
    // Only a lower bound is checked, so a slow machine cannot make the test fail.
    EXPECT_GE(clock.elapsed(), 200);
    // Gives the timer a chance to fire even if the preset handled no events. The test then fails
    // at the next check, which tells the two situations apart.
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return handled; }));
    EXPECT_TRUE(handledDuringPreset);
    EXPECT_EQ(m_Simulated->Peek("TriggerMode").text, "On");
}

// A page closed while its preset waits: the preset stops without touching it.
TEST_F(IOTriggerWidgetTest, APageClosedDuringAPresetWaitEndsThePreset)
{
    // The preset's button sits on the page that is deleted during its own click, so after the wait
    // neither the button nor the tab exists any more. The test goes on to use only the simulated
    // camera.
    for (const char* button : {"m_ButtonEdge", "m_ButtonBulk"}) {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(Build(TriggerTest::MakeRoutingCamera()));
        // The zero timer fires as soon as the preset's wait handles events, so the page is deleted
        // in the middle of the preset. Resetting m_Page keeps TearDown() from deleting the page
        // again.
        QTimer::singleShot(0, [&] {
            delete m_Page;
            m_Page = nullptr;
        });
        m_Simulated->ClearJournal();
        Button(button)->click();
        EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return m_Page == nullptr; })) << button;
        const std::vector<std::string> journal = m_Simulated->Journal();
        // Both writes belong to the later steps of the presets: Edge would set Continuous and Bulk
        // MultiFrame. Neither may reach the camera once the page is gone.
        EXPECT_TRUE(std::find(journal.begin(), journal.end(), "AcquisitionMode=Continuous") == journal.end())
            << button;
        EXPECT_TRUE(std::find(journal.begin(), journal.end(), "AcquisitionMode=MultiFrame") == journal.end())
            << button;
    }
}

// The journal is not cleared after the build, so the loop over it covers building, showing,
// refreshing and hiding together. A single entry that is not a walk over one of the four selectors
// fails the test, a write to TriggerSelector included.
TEST_F(IOTriggerWidgetTest, BuildingShowingAndRefreshingWriteNothingButSelectorWalks)
{
    for (auto make : {&TriggerTest::MakeRoutingCamera, &TriggerTest::MakeLevelWordCamera,
                      &TriggerTest::MakeUserOutputCamera}) {
        TearDown();
        IOTriggerWidget* widget = nullptr;
        ASSERT_NO_FATAL_FAILURE(widget = Build(make()));
        // Taken once the page stands and compared after it has been hidden, so that a selector
        // moved by showing or refreshing and not put back is noticed.
        const std::string lineSelector = m_Simulated->Peek("LineSelector").text;
        const std::string outSelector = m_Simulated->Peek("LineOutSelector").text;
        const std::string userSelector = m_Simulated->Peek("UserOutputSelector").text;
        const std::string routing = m_Simulated->Peek("LineRouting").text;
        m_Page->show();
        QMetaObject::invokeMethod(widget, "updateTimer");
        // The condition is never met, so this simply runs the event loop until its limit of 100 is
        // up, which gives queued and timed work of the shown page a chance to run.
        TabTest::ProcessEventsUntil([] { return false; }, 100);
        m_Page->hide();
        for (const std::string& entry : m_Simulated->Journal())
            EXPECT_TRUE(IsSelectorWalk(entry)) << m_Simulated->Description().id << ": " << entry;
        EXPECT_EQ(m_Simulated->Peek("LineSelector").text, lineSelector);
        EXPECT_EQ(m_Simulated->Peek("LineOutSelector").text, outSelector);
        EXPECT_EQ(m_Simulated->Peek("UserOutputSelector").text, userSelector);
        EXPECT_EQ(m_Simulated->Peek("LineRouting").text, routing);
    }
}

// Row n stands for bit n of LineOutLevels. Checking row 0 writes 1, and checking row 2 then writes
// 1 + 4 = 5.
TEST_F(IOTriggerWidgetTest, TheLevelWordHoldsOneBitPerCheckedRow)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeLevelWordCamera()));
    ASSERT_EQ(widget->OutputRows().size(), 3);
    EXPECT_EQ(widget->OutputLines(), (QStringList{"SyncOut1", "SyncOut2", "SyncOut3"}));
    EXPECT_TRUE(widget->OutputRows()[0]->status->isEnabled());  // source GPO, levels writable
    m_Simulated->ClearJournal();
    widget->OutputRows()[0]->status->setChecked(true);
    widget->OutputRows()[2]->status->setChecked(true);
    // The whole word is written at once, without selecting an output: there is no selector entry
    // between the two writes.
    EXPECT_EQ(m_Simulated->Journal(), (std::vector<std::string>{"LineOutLevels=1", "LineOutLevels=5"}));
    EXPECT_EQ(m_Simulated->Peek("LineOutLevels").integer, 5);
    auto* levels = m_Page->findChild<QLineEdit*>("m_EditOutLevels");
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->text(), "5");

    // The device sets the word; the boxes follow bit by bit.
    m_Page->show();
    // From here on the test decides when the page refreshes. A refresh by the page's own timer
    // could take the report before the test looks for its effect.
    StopTimedRefresh(widget);
    // 2 is bit 1 alone, so the box of row 1 must become checked, while that of row 0, checked
    // earlier by the test, must be cleared.
    ASSERT_TRUE(ChangeAndDeliver("LineOutLevels", [&] { m_Simulated->ChangeInteger("LineOutLevels", 2); }));
    RefreshNow(widget);
    EXPECT_TRUE(widget->OutputRows()[1]->status->isChecked());
    EXPECT_FALSE(widget->OutputRows()[0]->status->isChecked());
    EXPECT_EQ(levels->text(), "2");
}

// A change the camera reports reaches the controls that show it at the next refresh.
TEST_F(IOTriggerWidgetTest, TheRefreshReloadsTheControlsOfEachChangedFeature)
{
    using Camera = SimulatedCamera;
    // Declared outside the loop because the lambdas capture it by reference and must see the tab
    // of the current case, which is built anew each time.
    IOTriggerWidget* widget = nullptr;
    auto combo = [this](const char* name) { return m_Page->findChild<QComboBox*>(name)->currentText(); };
    auto outputRow = [&widget](int row) { return widget->OutputRows().at(row); };
    // One change made on the camera's side and the way to see it on the page.
    struct Case
    {
        const char* what;
        std::shared_ptr<SimulatedCamera> (*make)();
        const char* reported;  // the feature whose report the page acts on
        std::function<void(Camera&)> change;
        // Must be false before the change and true after it; the loop checks both.
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"activation", &TriggerTest::MakeRoutingCamera, "TriggerActivation",
         [](Camera& c) { c.ChangeText("TriggerActivation", "FallingEdge"); },
         [&] { return combo("m_ComboTriggerActivation") == "FallingEdge"; }},
        // Another selector and its mode: the activation shown is the newly selected trigger's.
        {"trigger mode", +[] {
             // ExposureStart gets an activation of its own and is then left again, so the page
             // opens on AcquisitionStart and shows a different activation at first.
             auto camera = TriggerTest::MakeRoutingCamera();
             camera->ChangeText("TriggerSelector", "ExposureStart");
             camera->ChangeText("TriggerActivation", "FallingEdge");
             camera->ChangeText("TriggerSelector", "AcquisitionStart");
             return camera;
         },
         "TriggerMode",
         [](Camera& c) {
             // Changes the selector as well as its mode. It is not enough to reload the mode box
             // alone: the activation box must follow to the FallingEdge stored for ExposureStart.
             c.ChangeText("TriggerSelector", "ExposureStart");
             c.ChangeText("TriggerMode", "Off");
         },
         [&] { return combo("m_ComboTriggerMode") == "Off" && combo("m_ComboTriggerActivation") == "FallingEdge"; }},
        {"frame count", &TriggerTest::MakeRoutingCamera, "AcquisitionFrameCount",
         [](Camera& c) { c.ChangeInteger("AcquisitionFrameCount", 7); },
         [&] { return m_Page->findChild<QSpinBox*>("m_SpinAcquisitionFrameCount")->value() == 7; }},
        {"acquisition mode read-only", &TriggerTest::MakeRoutingCamera, "AcquisitionMode",
         [](Camera& c) { c.SetAccess("AcquisitionMode", true, false); },
         [&] { return !Button("m_ButtonEdge")->isEnabled() && !Button("m_ButtonBulk")->isEnabled(); }},
        {"trigger source", &TriggerTest::MakeRoutingCamera, "TriggerSource",
         [](Camera& c) { c.ChangeText("TriggerSource", "InputLines"); },
         [&] { return combo("m_ComboTriggerSource") == "InputLines" && !Button("m_ButtonSWTrigger")->isEnabled(); }},
        {"line routing read-only", &TriggerTest::MakeRoutingCamera, "LineRouting",
         [](Camera& c) { c.SetAccess("LineRouting", true, false); },
         [&] { return !m_Page->findChild<QCheckBox*>("m_CBLineRouting")->isEnabled(); }},
        {"line routing", &TriggerTest::MakeRoutingCamera, "LineRouting",
         [](Camera& c) { c.ChangeText("LineRouting", "Trigger"); },
         [&] { return m_Page->findChild<QCheckBox*>("m_CBLineRouting")->isChecked(); }},
        {"exposure auto", &TriggerTest::MakeLevelWordCamera, "ExposureAuto",
         [](Camera& c) { c.ChangeText("ExposureAuto", "Continuous"); },
         [&] { return combo("m_ComboExposureAuto") == "Continuous"; }},
        {"output source", &TriggerTest::MakeLevelWordCamera, "LineOutSource",
         [](Camera& c) { c.ChangeText("LineOutSource", "ExposureActive"); },
         [&] { return outputRow(1)->source->currentText() == "ExposureActive"; }},
        {"output polarity", &TriggerTest::MakeLevelWordCamera, "LineOutPolarity",
         [](Camera& c) { c.ChangeText("LineOutPolarity", "Invert"); },
         [&] { return outputRow(1)->invert->isChecked(); }},
        {"user outputs on offer", &TriggerTest::MakeUserOutputCamera, "UserOutputSelector",
         [](Camera& c) { c.SetEntryAvailable("UserOutputSelector", "UserOutput2", false); },
         [&] { return outputRow(1)->userOutputSelector->count() == 1; }},
        {"user output value", &TriggerTest::MakeUserOutputCamera, "UserOutputValue",
         [](Camera& c) {
             // The value belongs to the selected user output. Line3, in row 1, follows
             // UserOutput1, so that one is selected for the change, and the camera's own choice,
             // UserOutput2, is put back afterwards.
             c.ChangeText("UserOutputSelector", "UserOutput1");
             c.ChangeBoolean("UserOutputValue", true);
             c.ChangeText("UserOutputSelector", "UserOutput2");
         },
         [&] { return outputRow(1)->userValue->isChecked(); }},
    };
    for (const Case& c : cases) {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(widget = Build(c.make())) << c.what;
        // Waits until the page has taken in what showing it set off, so that the refresh below
        // acts on the change made by this case.
        ASSERT_TRUE(ShowAndRefreshSettled(m_Page, widget, c.reported)) << c.what;
        // Without this check a case whose expectation held from the start would pass without the
        // refresh doing anything.
        ASSERT_FALSE(c.shown()) << c.what;
        ASSERT_TRUE(ChangeAndDeliver(c.reported, [&] { c.change(*m_Simulated); })) << c.what;
        RefreshNow(widget);
        EXPECT_TRUE(c.shown()) << c.what;
    }
}

// Only an output that the level word drives (source GPO) takes its level from
// the row's box: the box of an output with another source stays disabled when
// the word changes.
TEST_F(IOTriggerWidgetTest, OnlyAGpoOutputsLevelBoxIsEnabled)
{
    // Only SyncOut3 is taken off GPO, and the selector is then returned to SyncOut2, where this
    // camera starts.
    const std::shared_ptr<SimulatedCamera> camera = TriggerTest::MakeLevelWordCamera();
    camera->ChangeText("LineOutSelector", "SyncOut3");
    camera->ChangeText("LineOutSource", "ExposureActive");
    camera->ChangeText("LineOutSelector", "SyncOut2");
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
    ASSERT_EQ(widget->OutputRows().size(), 3);
    m_Page->show();
    StopTimedRefresh(widget);
    // 4 is bit 2, the bit of row 2. That box must show the level although it cannot be clicked:
    // whether it is checked follows the word, whether it is enabled follows the source.
    ASSERT_TRUE(ChangeAndDeliver("LineOutLevels", [&] { m_Simulated->ChangeInteger("LineOutLevels", 4); }));
    RefreshNow(widget);
    EXPECT_TRUE(widget->OutputRows()[2]->status->isChecked());
    EXPECT_TRUE(widget->OutputRows()[0]->status->isEnabled());
    EXPECT_TRUE(widget->OutputRows()[1]->status->isEnabled());
    EXPECT_FALSE(widget->OutputRows()[2]->status->isEnabled());
}

// Each output of a level-word camera is inverted through its own selector
// entry, from its own row's box, under either family of names; the selector
// is put back.
TEST_F(IOTriggerWidgetTest, ALevelWordCameraInvertsEachOutputFromItsOwnRow)
{
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        // The common start of the feature names, from which the test forms "LineOutSelector" and
        // "LineOutPolarity", or "SyncOutSelector" and "SyncOutPolarity".
        std::string prefix;
    } cameras[] = {{&TriggerTest::MakeLevelWordCamera, "LineOut"},
                   {&TriggerTest::MakeSyncOutCamera, "SyncOut"}};
    for (const auto& camera : cameras) {
        TearDown();
        IOTriggerWidget* widget = nullptr;
        ASSERT_NO_FATAL_FAILURE(widget = Build(camera.make()));
        const auto& rows = widget->OutputRows();
        ASSERT_EQ(rows.size(), 3) << camera.prefix;
        EXPECT_TRUE(rows[2]->invert->isEnabled()) << camera.prefix;
        // Row 0 is inverted and turned back, with row 2 inverted in between. If a row wrote
        // through another's selector entry, the final state would differ from Normal, Normal,
        // Invert.
        rows[0]->invert->setChecked(true);
        rows[2]->invert->setChecked(true);
        rows[0]->invert->setChecked(false);
        const std::string selector = camera.prefix + "Selector";
        // Read before the loop below moves the selector; both cameras start on SyncOut2.
        EXPECT_EQ(m_Simulated->Peek(selector).text, "SyncOut2") << camera.prefix;
        const std::pair<const char*, const char*> expected[] = {
            {"SyncOut1", "Normal"}, {"SyncOut2", "Normal"}, {"SyncOut3", "Invert"}};
        for (const auto& output : expected) {
            m_Simulated->ChangeText(selector, output.first);
            EXPECT_EQ(m_Simulated->Peek(camera.prefix + "Polarity").text, output.second)
                << camera.prefix << ", " << output.first;
        }
    }
}

// The page keeps the level word in 32 bits, so of 34 outputs the last two have no bit. Their rows
// exist, but their boxes must neither show nor change a level.
TEST_F(IOTriggerWidgetTest, RowsPastTheLevelWordAreLeftOut)
{
    auto camera = TriggerTest::MakeLevelWordCamera();
    std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> outputs;
    for (int i = 0; i < 34; ++i)
        outputs.push_back({"SyncOut" + std::to_string(i + 1), i, true});
    camera->AddEnumeration("LineOutSelector", outputs, "SyncOut1");
    // Bits 33 and 0 are set, and the maximum allows 34 bits, so it is not the camera's own limit
    // that keeps the upper bits out.
    camera->AddInteger("LineOutLevels", (1LL << 33) | 1, 0, (1LL << 34) - 1);
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
    const auto& rows = widget->OutputRows();
    ASSERT_EQ(rows.size(), 34);
    EXPECT_TRUE(rows[0]->status->isChecked());
    EXPECT_FALSE(rows[1]->status->isChecked());
    // Bit 33 is set on the camera, and still the box of row 33 stays unchecked.
    EXPECT_FALSE(rows[33]->status->isChecked());
    m_Simulated->ClearJournal();
    for (const auto& row : rows)
        row->status->setChecked(true);
    // All 34 boxes are checked, yet only the 32 lower bits are set; bit 33, set at the start, is
    // no longer part of the word.
    EXPECT_EQ(m_Simulated->Peek("LineOutLevels").integer, 0xFFFFFFFFLL);
    // A row past the word sets no bit, neither its own nor another's.
    for (const auto& row : rows)
        row->status->setChecked(false);
    // A shift that wrapped around at 32 would turn row 33 into bit 1 and give 2 here.
    rows[33]->status->setChecked(true);
    EXPECT_EQ(m_Simulated->Peek("LineOutLevels").integer, 0);
}

// A frame count of a float feature: no value or limits (NaN) and a step below
// one still give a usable spin box.
TEST_F(IOTriggerWidgetTest, AFloatFrameCountKeepsAUsableSpinBox)
{
    // Converting NaN to int has no defined result in C++, so the page has to replace it before it
    // reaches the spin box.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        // In the order in which AddFloat takes them.
        double value, minimum, maximum;
        int spinMinimum, spinMaximum, spinValue;
    } cases[] = {{none, 1, 255, 1, 255, 1}, {none, none, none, 0, 0, 0}};
    for (const auto& count : cases) {
        TearDown();
        auto camera = TriggerTest::MakeLevelWordCamera();
        // The step of 0.5 is the last argument. Cut to an int it would be 0, and the arrows of the
        // spin box would do nothing, hence the check for a single step of 1 below.
        camera->AddFloat("AcquisitionFrameCount", count.value, count.minimum, count.maximum, 0.5);
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        auto* spin = m_Page->findChild<QSpinBox*>("m_SpinAcquisitionFrameCount");
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->minimum(), count.spinMinimum) << count.minimum;
        EXPECT_EQ(spin->maximum(), count.spinMaximum) << count.minimum;
        EXPECT_EQ(spin->value(), count.spinValue) << count.minimum;
        EXPECT_EQ(spin->singleStep(), 1) << count.minimum;
    }
}

// Blocking is counted: after two calls with true, one call with false must not release the
// controls, or an inner user of the block would end the outer one's.
TEST_F(IOTriggerWidgetTest, SignalBlockingNests)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    m_Simulated->ClearJournal();
    widget->BlockControlSignals(true);
    widget->BlockControlSignals(true);
    widget->BlockControlSignals(false);
    // Changes the boxes while they are still blocked. They show the new state, but nothing may
    // reach the camera.
    widget->OutputRows()[1]->status->setChecked(true);
    m_Page->findChild<QComboBox*>("m_ComboTriggerMode")->setCurrentText("Off");
    EXPECT_TRUE(m_Simulated->Journal().empty());
    widget->BlockControlSignals(false);
    // The mode box was set to Off while blocked, so On is a real change and is signalled. Setting
    // the text already shown would send no signal, and the journal would stay empty.
    m_Page->findChild<QComboBox*>("m_ComboTriggerMode")->setCurrentText("On");
    EXPECT_EQ(m_Simulated->Journal(), std::vector<std::string>{"TriggerMode=On"});
}

// The slots reach a line or a user output by moving the shared selectors, which the user also sees
// and sets elsewhere on the page. So each action is followed by a look at both selectors, which
// must be back at Line0 and UserOutput2.
TEST_F(IOTriggerWidgetTest, EverySlotPutsTheSelectorsBack)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line2", "Line3"}));
    const auto& rows = widget->OutputRows();
    EXPECT_TRUE(rows[1]->userValue->isEnabled());   // Line3 follows UserOutput1
    EXPECT_FALSE(rows[0]->userValue->isEnabled());  // Line2 follows ExposureActive
    EXPECT_EQ(rows[1]->userOutputSelector->currentText(), "UserOutput1");

    // Each action sets a control to something other than what it shows, so that its signal fires.
    // They run on one page, one after the other, and the checks at the end expect their combined
    // result.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"invert", [&] { rows[0]->invert->setChecked(true); }},
        {"status", [&] { rows[1]->status->setChecked(true); }},
        {"user value", [&] { rows[1]->userValue->setChecked(true); }},
        {"source", [&] { rows[0]->source->setCurrentText("UserOutput2"); }},
        {"selectable output", [&] { widget->OptionalOutCombos()[0]->setCurrentText("Output"); }},
    };
    for (const auto& action : actions) {
        m_Simulated->ClearJournal();
        action.second();
        // Shows that the action wrote something. With an empty journal, unchanged selectors would
        // prove nothing.
        EXPECT_FALSE(m_Simulated->Journal().empty()) << action.first;
        EXPECT_EQ(m_Simulated->Peek("LineSelector").text, "Line0") << action.first;
        EXPECT_EQ(m_Simulated->Peek("UserOutputSelector").text, "UserOutput2") << action.first;
    }
    // Only now may the test move the selectors itself, to see that each write reached the output
    // or line it was meant for and not the one selected at the time.
    m_Simulated->ChangeText("UserOutputSelector", "UserOutput1");
    EXPECT_TRUE(m_Simulated->Peek("UserOutputValue").flag);
    m_Simulated->ChangeText("LineSelector", "Line2");
    EXPECT_TRUE(m_Simulated->Peek("LineInverter").flag);
    EXPECT_EQ(m_Simulated->Peek("LineSource").text, "UserOutput2");
    m_Simulated->ChangeText("LineSelector", "Line0");
    EXPECT_EQ(m_Simulated->Peek("LineMode").text, "Output");
}

// A choice in one row's combo is written for the lines whose combos show it, and
// leaves the other lines as they were.
TEST_F(IOTriggerWidgetTest, AChoiceIsWrittenOnlyForTheLinesShowingIt)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line2", "Line3"}));
    ASSERT_GE(widget->OptionalOutCombos().size(), 2);
    // Changes one combo of each kind. Line2 and Line0 must take the new choice, while Line3 keeps
    // UserOutput1 and Line1 stays an input, because their own combos show something else.
    widget->OutputRows()[0]->source->setCurrentText("Direct");
    widget->OptionalOutCombos()[0]->setCurrentText("Output");
    const struct
    {
        const char *line, *feature, *value;
    } expected[] = {{"Line2", "LineSource", "Direct"},
                    {"Line3", "LineSource", "UserOutput1"},
                    {"Line0", "LineMode", "Output"},
                    {"Line1", "LineMode", "Input"}};
    for (const auto& e : expected) {
        m_Simulated->ChangeText("LineSelector", e.line);
        EXPECT_EQ(m_Simulated->Peek(e.feature).text, e.value) << e.line << " " << e.feature;
    }
}

// The status box follows the source chosen: "Direct" on a per-line camera, "GPO"
// on a level-word camera; the user value box a user output.
TEST_F(IOTriggerWidgetTest, TheSourceChosenEnablesTheRowsStatusAndUserValue)
{
    // A source to choose and which of the row's two boxes it must enable.
    struct Step
    {
        const char* source;
        bool status, userValue;
    };
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        std::vector<Step> steps;
    } cases[] = {{TriggerTest::MakeUserOutputCamera,
                  {{"Direct", true, false}, {"UserOutput2", false, true}, {"ExposureActive", false, false}}},
                 {TriggerTest::MakeLevelWordCamera, {{"ExposureActive", false, false}, {"GPO", true, false}}}};
    // The steps of a camera run in turn on the same row. The level-word row starts on GPO, so its
    // list begins with another source to make the return to GPO a real change.
    for (const auto& c : cases) {
        TearDown();
        IOTriggerWidget* widget = nullptr;
        ASSERT_NO_FATAL_FAILURE(widget = Build(c.make()));
        ASSERT_FALSE(widget->OutputRows().isEmpty());
        // A reference into the rows of the current tab, valid only until the next TearDown().
        const OutputLineRow& row = *widget->OutputRows()[0];
        for (const Step& step : c.steps) {
            row.source->setCurrentText(step.source);
            // Setting a text that the combo does not offer leaves it unchanged without an error,
            // so this catches a camera that lacks the source.
            ASSERT_EQ(row.source->currentText(), step.source);
            EXPECT_EQ(row.status->isEnabled(), step.status) << step.source;
            // The handle is empty when the row has no user value column, which then counts as not
            // enabled.
            EXPECT_EQ(row.userValue && row.userValue->isEnabled(), step.userValue) << step.source;
        }
    }
}

// On a per-line camera a status click writes every output line from its own box,
// and an invert click reloads the status boxes from the camera afterwards.
TEST_F(IOTriggerWidgetTest, APerLineStatusClickWritesEachLineFromItsOwnBoxAndAnInvertReloadsThem)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line2", "Line3"}));
    const auto& rows = widget->OutputRows();
    // Reads the status of one line and returns to Line0, so that asking does not leave the camera
    // on another line than the page expects.
    auto statusOf = [&](const char* line) {
        m_Simulated->ChangeText("LineSelector", line);
        const bool status = m_Simulated->Peek("LineStatus").flag;
        m_Simulated->ChangeText("LineSelector", "Line0");
        return status;
    };
    // Line3 is switched on behind the page's back, and without a refresh its box stays unchecked.
    m_Simulated->ChangeText("LineSelector", "Line3");
    m_Simulated->ChangeBoolean("LineStatus", true);
    m_Simulated->ChangeText("LineSelector", "Line0");
    ASSERT_FALSE(rows[1]->status->isChecked());
    // The click on Line2's box writes both lines, and Line3 gets the state of its own unchecked
    // box: the level set on the camera is switched off again.
    rows[0]->status->setChecked(true);
    EXPECT_TRUE(statusOf("Line2"));
    EXPECT_FALSE(statusOf("Line3"));

    // The same change once more. This time an invert click follows, which must not write the stale
    // box but load the camera's state into it, so the box of row 1 becomes checked.
    m_Simulated->ChangeText("LineSelector", "Line3");
    m_Simulated->ChangeBoolean("LineStatus", true);
    m_Simulated->ChangeText("LineSelector", "Line0");
    rows[0]->invert->setChecked(true);
    EXPECT_TRUE(rows[1]->status->isChecked());
    EXPECT_TRUE(rows[0]->status->isChecked());
}

// Rows that show the same user output show the same value: a click writes
// that output once per such row and checks or clears their boxes too; a row
// showing another user output keeps its own.
TEST_F(IOTriggerWidgetTest, AUserValueReachesEveryRowShowingTheSameOutput)
{
    // Needs three output lines: Line1 on UserOutput2, and Line2 and Line3 both on UserOutput1.
    // Only the first two are set here, since Line3 already follows UserOutput1 on this camera.
    auto camera = TriggerTest::MakeUserOutputCamera();
    for (const auto& line :
         {std::make_pair("Line1", "UserOutput2"), std::make_pair("Line2", "UserOutput1")}) {
        camera->ChangeText("LineSelector", line.first);
        camera->ChangeText("LineMode", "Output");
        camera->ChangeText("LineSource", line.second);
    }
    camera->ChangeText("LineSelector", "Line0");
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line1", "Line2", "Line3"}));
    const auto& rows = widget->OutputRows();
    ASSERT_EQ(rows[0]->userOutputSelector->currentText(), "UserOutput2");
    ASSERT_EQ(rows[1]->userOutputSelector->currentText(), "UserOutput1");
    ASSERT_EQ(rows[2]->userOutputSelector->currentText(), "UserOutput1");

    for (const bool value : {true, false}) {
        m_Simulated->ClearJournal();
        rows[2]->userValue->setChecked(value);
        const std::vector<std::string> journal = m_Simulated->Journal();
        const std::string write = std::string("UserOutputValue=") + (value ? "true" : "false");
        // Rows 1 and 2 show UserOutput1, so the same value is written twice, while row 0 adds no
        // write.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), write), 2) << value;
        EXPECT_EQ(rows[1]->userValue->isChecked(), value);
        EXPECT_FALSE(rows[0]->userValue->isChecked()) << value;
        EXPECT_EQ(m_Simulated->Peek("UserOutputSelector").text, "UserOutput2") << value;
        // The selector is moved only after its resting place has been checked, and it is moved
        // back to UserOutput2 below so that the second pass starts from the same state.
        m_Simulated->ChangeText("UserOutputSelector", "UserOutput1");
        EXPECT_EQ(m_Simulated->Peek("UserOutputValue").flag, value);
        m_Simulated->ChangeText("UserOutputSelector", "UserOutput2");
        EXPECT_FALSE(m_Simulated->Peek("UserOutputValue").flag) << value;
    }
}

// Writing to a line takes a selector write first. If that is refused, the camera still has the
// previous line selected, and the value meant for Line2 would land on Line0.
TEST_F(IOTriggerWidgetTest, ARefusedSelectorWriteSkipsThatLinesWrite)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    m_Simulated->ClearJournal();
    // The refusal hits the first write to the selector, the one for Line2. The writes for Line3
    // and for going back to Line0 succeed again, as the expected journal shows.
    m_Simulated->InjectFailure("LineSelector", Access::Write, LrxErrorInvalidValue);
    widget->OutputRows()[1]->status->setChecked(true);
    // Line2 could not be selected: nothing is written to the line still selected (Line0).
    EXPECT_EQ(m_Simulated->Journal(),
              (std::vector<std::string>{"LineSelector=Line3", "LineStatus=true", "LineSelector=Line0"}));
    // Line0 is selected again at this point, so this is the status of the line that a misdirected
    // write would have changed.
    EXPECT_FALSE(m_Simulated->Peek("LineStatus").flag);
}

TEST_F(IOTriggerWidgetTest, ALineTurnedOutputGetsARowAtTheNextRefresh)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeUserOutputCamera()));
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line2", "Line3"}));
    m_Page->show();
    // The test refreshes once the report of the change is in: a timed refresh could drop it.
    StopTimedRefresh(widget);
    // The three steps form one change: Line1 becomes an output, and the selector is back at Line0
    // before the page refreshes.
    ASSERT_TRUE(ChangeAndDeliver("LineMode", [&] {
        m_Simulated->ChangeText("LineSelector", "Line1");
        m_Simulated->ChangeText("LineMode", "Output");
        m_Simulated->ChangeText("LineSelector", "Line0");
    }));
    RefreshNow(widget);
    EXPECT_EQ(widget->OutputLines(), (QStringList{"Line1", "Line2", "Line3"}));
    // Qt shows widgets added to a shown page from a queued call: wait for the labels themselves.
    auto shownNames = [&] {
        // Counts the labels with a line's name followed by ": " that are not hidden. Each
        // comparison adds 0 or 1.
        int names = 0;
        for (QLabel* label : m_Page->findChildren<QLabel*>())
            names += label->text().startsWith("Line") && label->text().endsWith(": ") && label->isVisibleTo(m_Page);
        return names;
    };
    // Three output rows and four rows of selectable lines give seven names. The wait ends early
    // when the number is reached.
    EXPECT_TRUE(TabTest::ProcessEventsUntil([&] { return shownNames() == 3 + 4; }));  // output and selectable rows
    // This is Qt's default maximum width, so the combo of a rebuilt row has no width limit of its
    // own.
    EXPECT_EQ(widget->OutputRows()[0]->source->maximumWidth(), 16777215);
    EXPECT_EQ(shownNames(), 3 + 4);
    m_Page->hide();
    EXPECT_EQ(m_Simulated->Peek("LineSelector").text, "Line0");
}

// Both updaters that touch a status box (the source's on a source change, the status's on a status
// change) enable it only while its line's source reads Direct and the status is writable. The
// camera keeps Line2 selected, so that each change reports only the feature changed and reaches
// only its own updater.
TEST_F(IOTriggerWidgetTest, AStatusBoxIsEnabledOnlyWhileItsSourceIsDirectAndTheStatusWritable)
{
    auto made = TriggerTest::MakeRoutingCamera();
    made->ChangeText("LineSelector", "Line2");
    IOTriggerWidget* widget = Build(made);
    ASSERT_EQ(widget->OutputLines(), (QStringList{"Line2", "Line3"}));
    m_Page->show();
    StopTimedRefresh(widget);
    // The walks of the refresh at showing reported line changes that rebuild the rows: a report
    // after them delivered, they are in, and the refresh takes them.
    SimulatedCamera& camera = *m_Simulated;
    // This first round gets the rebuild over with. It also puts the source on ExposureActive, so
    // that the first step, going to Direct, is a change.
    ASSERT_TRUE(ChangeAndDeliver("LineSource", [&] { camera.ChangeText("LineSource", "ExposureActive"); }));
    RefreshNow(widget);
    // Taken after the rebuild, since a rebuild replaces the row's widgets. The raw pointers stay
    // good only as long as the rows do, which the loop asserts at each step.
    QComboBox* source = widget->OutputRows()[0]->source.data();
    QCheckBox* status = widget->OutputRows()[0]->status.data();
    EXPECT_FALSE(status->isEnabled());
    // A change on the camera, the feature whose report is awaited, and what the row must show
    // afterwards.
    struct Step
    {
        const char* what;
        const char* feature;
        std::function<void()> change;
        const char* source;
        bool checked, enabled;
    };
    const Step steps[] = {
        {"source Direct", "LineSource", [&] { camera.ChangeText("LineSource", "Direct"); }, "Direct", false, true},
        {"status read-only", "LineStatus",
         [&] {
             // Access and value change together: the box must show the new status and be disabled
             // at the same refresh.
             camera.SetAccess("LineStatus", true, false);
             camera.ChangeBoolean("LineStatus", true);
         },
         "Direct", true, false},
        {"status writable", "LineStatus",
         [&] {
             camera.SetAccess("LineStatus", true, true);
             camera.ChangeBoolean("LineStatus", false);
         },
         "Direct", false, true},
        {"source ExposureActive", "LineSource", [&] { camera.ChangeText("LineSource", "ExposureActive"); },
         "ExposureActive", false, false},
        {"status set, source ExposureActive", "LineStatus", [&] { camera.ChangeBoolean("LineStatus", true); },
         "ExposureActive", true, false},
    };
    // The steps build on each other. In the last one the status is writable and set but the source
    // is ExposureActive, so the box is checked and still disabled: a status change alone must not
    // enable it.
    for (const Step& step : steps) {
        ASSERT_TRUE(ChangeAndDeliver(step.feature, step.change)) << step.what;
        RefreshNow(widget);
        // Nothing rebuilt the rows: the change went through its own updater.
        ASSERT_EQ(widget->OutputRows()[0]->status.data(), status) << step.what;
        EXPECT_EQ(source->currentText(), step.source) << step.what;
        EXPECT_EQ(status->isChecked(), step.checked) << step.what;
        EXPECT_EQ(status->isEnabled(), step.enabled) << step.what;
    }
}

// The output group is 35 pixels a row, plus 85 with a levels row or 50 without; the levels row
// is labelled after the family of the level word.
TEST_F(IOTriggerWidgetTest, TheOutputGroupsHeightAndLevelsLabelFollowTheCamera)
{
    // Two rows without a levels row give 2 * 35 + 50 = 120, and three rows with one give 3 * 35 +
    // 85 = 190.
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        int rows, height;
        const char* levelsLabel;
    } cases[] = {{&TriggerTest::MakeRoutingCamera, 2, 120, ""},
                 {&TriggerTest::MakeLevelWordCamera, 3, 190, "LineOutLevels"},
                 {&TriggerTest::MakeSyncOutCamera, 3, 190, "SyncLevels:"}};
    for (const auto& c : cases) {
        TearDown();
        IOTriggerWidget* widget = Build(c.make());
        const std::string id = m_Simulated->Description().id;
        ASSERT_EQ(widget->OutputRows().size(), c.rows) << id;
        auto* group = m_Page->findChild<QGroupBox*>("gb_Output");
        ASSERT_TRUE(group);
        // Equal minimum and maximum fix the group's height, so both are checked.
        EXPECT_EQ(group->minimumHeight(), c.height) << id;
        EXPECT_EQ(group->maximumHeight(), c.height) << id;
        // The levels row is looked for directly below the outputs: grid row 4 for three of them,
        // row 3 for two. For the camera without a level word that cell must hold no label text.
        EXPECT_EQ(GridText(m_Page, "grid_Output", c.rows + 1, 0), c.levelsLabel) << id;
    }
}

// The SW Trigger button is enabled for the source "Software" and any source
// naming a SoftwareSignal, and the input panel is taller on a camera whose
// trigger sources offer "InputLines".
TEST_F(IOTriggerWidgetTest, TheSWTriggerFollowsTheSourceAndThePanelTheInputLines)
{
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        std::vector<std::string> sources;
        const char* current;
        bool triggerEnabled;
        int panelHeight;
    } cases[] = {
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "Software"}, "Software", true, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "SoftwareSignal1"}, "SoftwareSignal1", true, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "MySoftwareSignal"}, "MySoftwareSignal", true, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "software"}, "software", false, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "softwareSignal1"}, "softwareSignal1", false, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Line0", "Software"}, "Line0", false, 425},
        {&TriggerTest::MakeUserOutputCamera, {"Software", "InputLinesOf2"}, "Software", true, 425},
        {&TriggerTest::MakeRoutingCamera, {"Software", "InputLines"}, "InputLines", false, 470},
        {&TriggerTest::MakeRoutingCamera, {"Software", "InputLines"}, "Software", true, 470},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        TearDown();
        const std::shared_ptr<SimulatedCamera> camera = c.make();
        std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> entries;
        for (const std::string& source : c.sources)
            entries.push_back({source, static_cast<long long>(entries.size()), true});
        camera->AddEnumeration("TriggerSource", entries, c.current);
        // The source list has just been defined anew, so it is tied to the trigger selector here,
        // which makes each selector have a source of its own.
        camera->SetSelector("TriggerSource", "TriggerSelector");
        ASSERT_TRUE(Build(camera));
        QPushButton* trigger = Button("m_ButtonSWTrigger");
        ASSERT_TRUE(trigger);
        EXPECT_EQ(trigger->isEnabled(), c.triggerEnabled);
        auto* panel = m_Page->findChild<QGroupBox*>("gb_TriggerInput");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->minimumHeight(), c.panelHeight);
        EXPECT_EQ(panel->maximumHeight(), c.panelHeight);
    }
}

// The "Trigger" group makes room for the line routing box: taller, and the SW
// Trigger button two rows further down.
TEST_F(IOTriggerWidgetTest, TheTriggerGroupMakesRoomForTheLineRouting)
{
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        int height, buttonRow;
    } cases[] = {{&TriggerTest::MakeRoutingCamera, 220, 6}, {&TriggerTest::MakeUserOutputCamera, 170, 4}};
    for (const auto& c : cases) {
        TearDown();
        ASSERT_TRUE(Build(c.make()));
        SCOPED_TRACE(m_Simulated->Description().id);
        QPushButton* trigger = Button("m_ButtonSWTrigger");
        ASSERT_TRUE(trigger);
        // The group is reached through the button's parent, and its title below confirms that it
        // is the right one.
        auto* group = qobject_cast<QGroupBox*>(trigger->parentWidget());
        ASSERT_TRUE(group);
        EXPECT_EQ(group->title(), "Trigger");
        EXPECT_EQ(group->minimumHeight(), c.height);
        EXPECT_EQ(group->maximumHeight(), c.height);
        auto* grid = qobject_cast<QGridLayout*>(group->layout());
        ASSERT_TRUE(grid);
        // getItemPosition fills in all four values. Should the button not be in this grid, the row
        // stays at -1 and the comparison below fails.
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(trigger), &row, &column, &rows, &columns);
        EXPECT_EQ(row, c.buttonRow);
    }
}

// A camera whose exposure auto offers "other" gets the exposure auto box;
// otherwise one whose exposure mode offers "Timed" gets the exposure mode box.
TEST_F(IOTriggerWidgetTest, TheExposureBoxFollowsWhatTheCameraOffers)
{
    // The last two cases differ in a single entry: "other" in the list brings the exposure auto
    // box, while "Off" and "Continuous" alone still give the exposure mode box. The two boxes
    // exclude each other in all four cases.
    const struct
    {
        std::shared_ptr<SimulatedCamera> (*make)();
        std::vector<std::string> exposureAuto;  // empty: no ExposureAuto
        bool autoBox, modeBox;
    } cases[] = {
        {&TriggerTest::MakeLevelWordCamera, {}, true, false},
        {&TriggerTest::MakeUserOutputCamera, {}, false, true},
        {&TriggerTest::MakeUserOutputCamera, {"Off", "Continuous"}, false, true},
        {&TriggerTest::MakeUserOutputCamera, {"Off", "other"}, true, false},
    };
    for (const auto& c : cases) {
        TearDown();
        const std::shared_ptr<SimulatedCamera> camera = c.make();
        if (!c.exposureAuto.empty()) {
            std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> entries;
            for (const std::string& entry : c.exposureAuto)
                entries.push_back({entry, static_cast<long long>(entries.size()), true});
            // The first entry, "Off" in both lists, becomes the current one.
            camera->AddEnumeration("ExposureAuto", entries, c.exposureAuto.front());
        }
        ASSERT_TRUE(Build(camera));
        SCOPED_TRACE(m_Simulated->Description().id + " " + std::to_string(c.exposureAuto.size()));
        EXPECT_EQ(m_Page->findChild<QComboBox*>("m_ComboExposureAuto") != nullptr, c.autoBox);
        EXPECT_EQ(m_Page->findChild<QComboBox*>("m_ComboExposureMode") != nullptr, c.modeBox);
    }
}

// Five user-value slots serve the first five rows; later rows get boxes connected to nothing.
TEST_F(IOTriggerWidgetTest, RowsFromTheSixthOnHaveNoUserValueConnection)
{
    auto camera = TriggerTest::MakeUserOutputCamera();
    std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> lines;
    for (int i = 0; i < 8; ++i)
        lines.push_back({"Line" + std::to_string(i), i, true});
    camera->AddEnumeration("LineSelector", lines, "Line0");
    for (int i = 1; i < 8; ++i) {
        // Line2 and Line3 are outputs on this camera already. With Line0 left as an input, the
        // other seven of the eight lines get a row.
        if (i != 2 && i != 3)
            ChangeOnLine(*camera, "Line" + std::to_string(i), [&] { camera->ChangeText("LineMode", "Output"); });
    }
    IOTriggerWidget* widget = Build(camera);
    const auto& rows = widget->OutputRows();
    ASSERT_EQ(rows.size(), 7);
    // disconnect returns true only if it found a connection to remove, so it doubles as the
    // question whether there was one. Rows 0 to 4 must answer yes, rows 5 and 6 no. The boxes are
    // unusable for further clicks afterwards.
    for (int i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i]->userValue) << i;
        // True when there was a connection to the page to take away.
        EXPECT_EQ(QObject::disconnect(rows[i]->userValue.data(), &QCheckBox::stateChanged, widget, nullptr), i < 5)
            << i;
    }
}

// Each mode combo shows its own line's mode; the invisible header names the output features the
// camera has; the group is 55 pixels a line.
TEST_F(IOTriggerWidgetTest, SelectableOutputsShowEachLinesModeUnderTheCamerasHeaders)
{
    const struct
    {
        // Features added to the camera with the single entry "Off"; here only their presence
        // counts. When both are there, LineOutSource wins over SyncOutSource, and a polarity
        // feature turns "Invert:" into "Polarity:".
        std::vector<std::string> extras;
        const char *sourceHeader, *invertHeader;
    } cases[] = {{{}, "LineSource:", "Invert:"},
                 {{"SyncOutSource"}, "SyncOutSource:", "Invert:"},
                 {{"SyncOutSource", "LineOutSource", "SyncOutPolarity"}, "LineOutSource:", "Polarity:"}};
    for (const auto& c : cases) {
        TearDown();
        auto camera = TriggerTest::MakeUserOutputCamera();
        for (const std::string& extra : c.extras)
            camera->AddEnumeration(extra, {{"Off", 0, true}}, "Off");
        Build(camera);
        auto* group = m_Page->findChild<QGroupBox*>("gb_SelectOutput");
        ASSERT_TRUE(group);
        const std::string what = c.sourceHeader;
        QStringList modes;
        // Row 0 holds the headers, so the four lines take rows 1 to 4. Line2 and Line3 are the
        // outputs, which gives Input, Input, Output, Output.
        for (int row = 1; row <= 4; ++row) {
            auto* combo = InGrid<QComboBox>(m_Page, "grid_SelectableOut", row, 1);
            ASSERT_TRUE(combo) << what << " row " << row;
            modes << combo->currentText();
        }
        EXPECT_EQ(modes, (QStringList{"Input", "Input", "Output", "Output"})) << what;
        EXPECT_EQ(GridText(m_Page, "grid_SelectableOut", 0, 1), c.sourceHeader);
        EXPECT_EQ(GridText(m_Page, "grid_SelectableOut", 0, 2), c.invertHeader) << what;
        // Four lines at 55 pixels each.
        EXPECT_EQ(group->minimumHeight(), 220) << what;
        EXPECT_EQ(group->maximumHeight(), 220) << what;
    }
}

TEST_F(IOTriggerWidgetTest, OnlyLinesWhoseWritableModeOffersOutputAreSelectable)
{
    const struct
    {
        bool writable, outputOffered;
        int rows;
    } cases[] = {{true, true, 4}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        TearDown();
        auto camera = TriggerTest::MakeUserOutputCamera();
        // Both conditions are set before the page is built, and each is taken away once while the
        // other holds. Either one missing must leave the list without a row.
        camera->SetEntryAvailable("LineMode", "Output", c.outputOffered);
        camera->SetAccess("LineMode", true, c.writable);
        Build(camera);
        // InGrid() uses the page unchecked, and it is null if the camera could not be started.
        ASSERT_TRUE(m_Page);
        int rows = 0;
        for (int row = 1; row <= 4; ++row)
            rows += InGrid<QComboBox>(m_Page, "grid_SelectableOut", row, 1) ? 1 : 0;
        EXPECT_EQ(rows, c.rows) << "writable " << c.writable << ", Output offered " << c.outputOffered;
    }
}

TEST_F(IOTriggerWidgetTest, AMissingInverterShowsUncheckedAndDisabled)
{
    auto camera = TriggerTest::MakeUserOutputCamera();
    // Injected before the page is built, so the rows get their first state from a read that ends
    // in "not found". The boxes must then be unchecked and not keep some undefined state.
    camera->InjectFailure("LineInverter", Access::Read, LrxErrorNotFound, 0, -1);
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
    for (const auto& row : widget->OutputRows())
        EXPECT_FALSE(row->invert->isChecked());
}

// Choosing another input line takes the routing along: off for the line left, on for the one
// chosen; without routing only the selector is written.
TEST_F(IOTriggerWidgetTest, TheRoutingFollowsTheChosenInputLine)
{
    for (const bool routed : {true, false}) {
        TearDown();
        auto camera = TriggerTest::MakeRoutingCamera();
        // Sets the routing of Line1, the line the page will open on, as the checks on the combo
        // and the box below confirm.
        ChangeOnLine(*camera, "Line1", [&] { camera->ChangeText("LineRouting", routed ? "Trigger" : "Off"); });
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        auto* line = m_Page->findChild<QComboBox*>("m_ComboInputLineSelector");
        auto* routing = m_Page->findChild<QCheckBox*>("m_CBLineRouting");
        ASSERT_TRUE(line && routing);
        ASSERT_EQ(line->currentText(), "Line1");
        ASSERT_EQ(routing->isChecked(), routed);
        m_Simulated->ClearJournal();
        line->setCurrentText("Line0");
        // The order carries the meaning: Off is written while Line1 is still selected, and Trigger
        // only after Line0 has been. With the selector first, Off would go to Line0 and Line1
        // would keep its routing.
        const std::vector<std::string> expected =
            routed ? std::vector<std::string>{"LineRouting=Off", "LineSelector=Line0", "LineRouting=Trigger"}
                   : std::vector<std::string>{"LineSelector=Line0"};
        EXPECT_EQ(m_Simulated->Journal(), expected) << routed;
        EXPECT_EQ(routing->isChecked(), routed);
        EXPECT_EQ(m_Simulated->Peek("LineSelector").text, "Line0");
        EXPECT_EQ(m_Simulated->Peek("LineRouting").text, routed ? "Trigger" : "Off");
        // Goes back to the line that was left, which must be Off in both cases. This comes last
        // because it moves the selector.
        m_Simulated->ChangeText("LineSelector", "Line1");
        EXPECT_EQ(m_Simulated->Peek("LineRouting").text, "Off") << routed;
    }
}

// A trigger selector whose current entry is gone and that offers exactly one is switched to it
// when the page is built; with two on offer, or with its own entry the one on offer, the
// camera's choice stays.
TEST_F(IOTriggerWidgetTest, ATriggerSelectorWithOneEntryOnOfferIsSwitchedToIt)
{
    // Selectors FrameStart (current) and AcquisitionStart; AcquisitionStart (current),
    // ExposureStart and ExposureActive.
    const auto twoSelectors = [] { return TriggerTest::MakeLevelWordCamera(); };
    const auto threeSelectors = [] { return TriggerTest::MakeRoutingCamera(); };
    const struct
    {
        // std::function lets the table hold lambdas, each of which has a type of its own.
        std::function<std::shared_ptr<SimulatedCamera>()> make;
        std::vector<std::string> unavailable;
        std::vector<std::string> writes;
        // Empty when the camera's current entry is not on offer and the page did not switch to
        // another, as in the last two cases: none left, or two to choose from.
        const char* shown;
    } cases[] = {{twoSelectors, {"FrameStart"}, {"TriggerSelector=AcquisitionStart"}, "AcquisitionStart"},
                 {twoSelectors, {}, {}, "FrameStart"},
                 {twoSelectors, {"AcquisitionStart"}, {}, "FrameStart"},
                 {twoSelectors, {"FrameStart", "AcquisitionStart"}, {}, ""},
                 {threeSelectors, {"AcquisitionStart"}, {}, ""}};
    for (const auto& c : cases) {
        TearDown();
        auto camera = c.make();
        for (const std::string& entry : c.unavailable)
            camera->SetEntryAvailable("TriggerSelector", entry, false);
        // Watch the selector's writes from the start of the build.
        ASSERT_NO_FATAL_FAILURE(Start(camera));
        // Build() would start the camera and build the tab in one go. The steps are done
        // separately here to clear the journal between them, so that it holds just the writes of
        // building.
        m_Simulated->ClearJournal();
        m_Page = new QWidget;
        new IOTriggerWidget(m_Features, m_Page);
        std::vector<std::string> writes;
        for (const std::string& entry : m_Simulated->Journal()) {
            // Line and output selectors are walked during the build as well. They are no concern
            // of this test and are left out.
            if (entry.rfind("TriggerSelector=", 0) == 0)
                writes.push_back(entry);
        }
        const std::string what = std::to_string(c.unavailable.size()) + " unavailable, first " +
                                 (c.unavailable.empty() ? std::string("-") : c.unavailable.front());
        EXPECT_EQ(writes, c.writes) << what;
        auto* selector = m_Page->findChild<QComboBox*>("m_ComboTriggerSelector");
        ASSERT_TRUE(selector) << what;
        EXPECT_EQ(selector->currentText().toStdString(), c.shown) << what;
    }
}

// The input line list leaves out the lines that were outputs when the page was built, removed
// from the last position back, also after a refresh refilled it.
TEST_F(IOTriggerWidgetTest, TheInputLineListLeavesOutTheOutputLines)
{
    // The second case shows why removal must start at the end: with outputs at positions 1 and 3,
    // removing position 1 first would move Line3 to position 2, and removing position 3 would then
    // miss it.
    const struct
    {
        std::vector<std::string> outputs;
        std::string inputs;
    } cases[] = {{{"Line2", "Line3"}, "Line0,Line1"}, {{"Line1", "Line3"}, "Line0,Line2"}};
    for (const auto& c : cases) {
        TearDown();
        auto camera = TriggerTest::MakeRoutingCamera();
        camera->ChangeText("LineSelector", "Line0");
        // Sets the mode of all four lines, so that the case does not depend on which ones the
        // camera has as outputs by default.
        for (const char* line : {"Line0", "Line1", "Line2", "Line3"}) {
            const bool output = std::find(c.outputs.begin(), c.outputs.end(), line) != c.outputs.end();
            ChangeOnLine(*camera, line, [&] { camera->ChangeText("LineMode", output ? "Output" : "Input"); });
        }
        IOTriggerWidget* widget = nullptr;
        ASSERT_NO_FATAL_FAILURE(widget = Build(camera));
        auto* line = m_Page->findChild<QComboBox*>("m_ComboInputLineSelector");
        ASSERT_TRUE(line);
        auto entries = [line] {
            QStringList texts;
            for (int i = 0; i < line->count(); ++i)
                texts << line->itemText(i);
            return texts.join(",").toStdString();
        };
        const std::string what = c.inputs;
        EXPECT_EQ(entries(), c.inputs);
        EXPECT_EQ(line->currentText(), "Line0") << what;
        m_Page->show();
        StopTimedRefresh(widget);
        // The selector is set to the value it already has. The report alone makes the page refill
        // the list, and the output lines must be left out again.
        ASSERT_TRUE(ChangeAndDeliver("LineSelector", [&] { m_Simulated->ChangeText("LineSelector", "Line0"); }))
            << what;
        RefreshNow(widget);
        EXPECT_EQ(entries(), c.inputs) << "after a refresh";
    }
}

TEST_F(IOTriggerWidgetTest, StreamingLocksTheTriggerControlsOfALevelWordCamera)
{
    IOTriggerWidget* widget = nullptr;
    ASSERT_NO_FATAL_FAILURE(widget = Build(TriggerTest::MakeLevelWordCamera()));
    widget->camIsStreaming(true);
    EXPECT_FALSE(Button("m_ButtonEdge")->isEnabled());
    EXPECT_FALSE(m_Page->findChild<QComboBox*>("m_ComboTriggerSource")->isEnabled());
    // The page itself is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() tells whether the hint would be seen if the page were.
    EXPECT_TRUE(m_Page->findChild<QLabel*>("l_notAcquireHint")->isVisibleTo(m_Page));
    widget->camIsStreaming(false);
    EXPECT_TRUE(Button("m_ButtonEdge")->isEnabled());
    EXPECT_FALSE(m_Page->findChild<QLabel*>("l_notAcquireHint")->isVisibleTo(m_Page));
}

TEST_F(IOTriggerWidgetTest, ACameraWithoutLinesIsRefusedWithCode4)
{
    // A camera with an exposure time and nothing else, so that the tab finds no lines to work on.
    auto bare = SimulatedSystem::MakeCamera("BARE-1");
    bare->AddFloat("ExposureTime", 1000, 10, 10000);
    ASSERT_NO_FATAL_FAILURE(Start(bare));
    // A local page, because the constructor is expected to throw: Build() is of no use here, and
    // m_Page stays null.
    QWidget page;
    try {
        IOTriggerWidget widget(m_Features, &page);
        FAIL() << "built without trigger lines";
    } catch (const TabExtensionException& refusal) {
        EXPECT_EQ(refusal.Code(), 4);
        EXPECT_EQ(refusal.WidgetName(), "IOTriggerWidget");
    }
    // A refused tab must leave the host's page without an accessible name.
    EXPECT_TRUE(page.accessibleName().isEmpty());
}

// Sends the host's streaming state.
class StreamingSource : public QObject
{
    Q_OBJECT
signals:
    // The plug-in connects to this signal by the text of its signature, so name and parameter type
    // must stay as they are in the SIGNAL macro below.
    void camIsStreaming(bool streaming);
};

// The plug-in relays each streaming change of the host once, with its value,
// to the tab it built.
TEST_F(IOTriggerWidgetTest, TheHostsStreamingStateReachesTheTabThroughThePlugIn)
{
    // Goes the way a host does: load the plug-in, connect the streaming signal, then have the tab
    // created. The order matters for the test, since the relay has to reach a tab that did not
    // exist when the signal was connected.
    ASSERT_NO_FATAL_FAILURE(Start(TriggerTest::MakeLevelWordCamera()));
    QPluginLoader loader(TRIGGER_PAGE);
    // A plug-in that cannot be loaded gives a null instance, and the cast passes the null on. The
    // assertion after it then prints the loader's own error.
    QObject* root = loader.instance();
    auto* plugin = qobject_cast<TabExtensionInterface*>(root);
    ASSERT_TRUE(plugin) << loader.errorString().toStdString();
    StreamingSource source;
    // This connection is expected to be turned down. deleteLater() merely serves as a slot that
    // any QObject has.
    EXPECT_FALSE(plugin->ConnectResetFPS(&source, SLOT(deleteLater())));
    ASSERT_TRUE(plugin->ConnectCamIsStreaming(&source, SIGNAL(camIsStreaming(bool))));
    m_Page = new QWidget;
    // 0 is the code for a tab that was built.
    ASSERT_EQ(plugin->CreateWidget(m_Features, m_Page), 0);
    // The plug-in holds its own copy of the tab's class: found by name.
    auto* edge = m_Page->findChild<QPushButton*>("m_ButtonEdge");
    auto* selector = m_Page->findChild<QComboBox*>("m_ComboTriggerSelector");
    ASSERT_TRUE(edge && selector);
    // The spy uses the signal's text because the test knows the plug-in only as a QObject and
    // through its interface.
    QSignalSpy relayed(root, SIGNAL(camStreaming(bool)));
    for (const bool streaming : {true, false, true}) {
        // Clearing before each change makes the count of 1 hold for that change alone. A signal
        // connected twice would show as 2.
        relayed.clear();
        emit source.camIsStreaming(streaming);
        ASSERT_EQ(relayed.count(), 1) << streaming;
        EXPECT_EQ(relayed.front().front().toBool(), streaming);
        // The tab's controls follow the relayed value directly, locked while streaming and free
        // otherwise. The second true in the list shows that locking works again after a release.
        EXPECT_EQ(edge->isEnabled(), !streaming);
        EXPECT_EQ(selector->isEnabled(), !streaming);
    }
}

} // namespace

#include "IOTriggerWidgetTest.moc"
