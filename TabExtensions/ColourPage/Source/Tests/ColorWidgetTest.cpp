// The colour tab over a simulated colour camera: refusal of a mono camera,
// selector walks, matrix sums, user writes, and that loading, showing and
// refreshing the tab write nothing but selector walks that are put back.
#include "ColorWidget.h"
#include "TabExtensionException.h"
#include "TabTestSupport.h"
#include "colorwheel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TabTest::SimulatedCamera;
using TabTest::SimulatedSystem;
using KPX::LrxAPI::Simulator::SimulatedEntry;

// The white balance ratio under the name given (or one of its alternatives).
std::shared_ptr<SimulatedCamera> MakeColourCamera(const std::string& ratio = "BalanceRatio")
{
    // Builds a camera whose selectors rest on "Green" and "Gain11". The white balance walk visits
    // neither "Green" on its way, so a selector that is not put back shows up in the tests.
    auto camera = SimulatedSystem::MakeCamera("COLOUR-1");
    camera->AddEnumeration("PixelFormat", {{"BayerRG8", 1, true}, {"RGB8Packed", 2, true}}, "BayerRG8");
    camera->AddEnumeration("BalanceWhiteAuto", {{"Off", 0, true}, {"Once", 1, true}, {"Continuous", 2, true}}, "Off");
    camera->AddEnumeration("BalanceRatioSelector",
                           {{"Red", 0, true}, {"Green", 1, true}, {"Blue", 2, true}, {"Green_Red", 3, true},
                            {"Green_Blue", 4, true}},
                           "Green");
    camera->AddFloat(ratio, 1.25, 0.8, 3.0, 0.01);
    // Ties the ratio to the selector, so a ratio is read and changed for the entry selected at
    // that moment.
    camera->SetSelector(ratio, "BalanceRatioSelector");
    camera->AddFloat("Hue", 10.0, -180.0, 180.0, 1.0);
    camera->AddFloat("Saturation", 1.0, 0.0, 2.0, 0.01);
    camera->AddBoolean("ColorTransformationEnable", true);
    std::vector<SimulatedEntry> gains;
    for (int row = 0; row < 3; ++row) {
        // The first digit is the row and the second the column, so "Gain11" is the middle cell
        // with the value 4.
        for (int column = 0; column < 3; ++column)
            gains.push_back({"Gain" + std::to_string(row) + std::to_string(column), row * 3 + column, true});
    }
    camera->AddEnumeration("ColorTransformationValueSelector", gains, "Gain11");
    camera->AddFloat("ColorTransformationValue", 0.0, -4.0, 4.0, 0.01);
    camera->SetSelector("ColorTransformationValue", "ColorTransformationValueSelector");
    camera->AddCommand("ColorTransformationReset");
    // rows (1.5, -0.25, -0.25), (-0.25, 1.5, -0.25), (-0.25, -0.25, 1.5)
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The entry must be selected before the value changes, or the number would land in
            // another cell. The Change calls act as the device and leave no entry in the journal
            // of writes.
            camera->ChangeText("ColorTransformationValueSelector",
                               "Gain" + std::to_string(row) + std::to_string(column));
            camera->ChangeFloat("ColorTransformationValue", row == column ? 1.5 : -0.25);
        }
    }
    // The loop ends on "Gain22"; the tests expect the selector to rest on "Gain11".
    camera->ChangeText("ColorTransformationValueSelector", "Gain11");
    return camera;
}

// Recognises the writes that only move a selector. Searching backwards from position 0 can match
// at the start alone, which makes it a prefix test.
bool IsSelectorWalk(const std::string& entry)
{
    return entry.rfind("BalanceRatioSelector=", 0) == 0 || entry.rfind("ColorTransformationValueSelector=", 0) == 0;
}

// Returns the matching journal entries in the order they were written. The prefix should end in
// "=": "ColorTransformationValue" without it would also match the writes to
// "ColorTransformationValueSelector".
std::vector<std::string> Writes(const std::vector<std::string>& journal, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& entry : journal) {
        if (entry.rfind(prefix, 0) == 0)
            found.push_back(entry);
    }
    return found;
}

// The matrix cell's spin box at its place in the group's grid (rows 1 to 3, spin boxes in columns 1, 3, 5).
QDoubleSpinBox* Cell(QWidget* page, int row, int column)
{
    // Returns null when the grid, the item or a spin box is missing at that place, so tests check
    // the pointer before using it.
    auto* grid = page->findChild<QGridLayout*>("gridColorTransformation");
    QLayoutItem* item = grid ? grid->itemAtPosition(1 + row, 1 + 2 * column) : nullptr;
    return item ? qobject_cast<QDoubleSpinBox*>(item->widget()) : nullptr;
}

// Changes one cell of the matrix as the device would, leaving the selector as it was.
void ChangeCell(SimulatedCamera& camera, const std::string& entry, double value)
{
    const std::string selected = camera.Peek("ColorTransformationValueSelector").text;
    camera.ChangeText("ColorTransformationValueSelector", entry);
    camera.ChangeFloat("ColorTransformationValue", value);
    camera.ChangeText("ColorTransformationValueSelector", selected);
}

// Starts the colour camera before each test but leaves building the page to the test, so that a
// test can first change the camera's access rights or values.
class ColorWidgetTest : public TabTest::SimulatedCameraTest
{
protected:
    // A fatal failure inside Start only leaves Start itself; the macro makes it end the set-up
    // too.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(MakeColourCamera())); }
    void TearDown() override
    {
        // The page goes first because its widget works with the camera features that the base
        // class then takes down. The pointer keeps its old value, so a test that calls TearDown
        // itself must set it to null, or the final TearDown would delete the page twice.
        delete m_Page;
        TabTest::SimulatedCameraTest::TearDown();
    }
    // The page owns the widget, so deleting m_Page is enough. A second call without a TearDown in
    // between would lose the first page.
    ColorWidget* Build()
    {
        m_Page = new QWidget;
        return new ColorWidget(m_Features, m_Page);
    }

    QWidget* m_Page = nullptr;
};

// A refused constructor has to leave the page as if nothing had been built: no child widgets and
// an empty accessible name.
TEST_F(ColorWidgetTest, AMonoCameraIsRefusedWithCode4)
{
    auto mono = SimulatedSystem::MakeCamera("MONO-1");
    mono->AddFloat("ExposureTime", 1000, 10, 10000);
    // The fixture has already started the colour camera, so it is taken down by hand before the
    // mono camera starts.
    TearDown();
    m_Page = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(mono));
    QWidget page;
    // With a name set beforehand, an empty name afterwards shows that the constructor cleared it.
    page.setAccessibleName("before");
    try {
        ColorWidget widget(m_Features, &page);
        FAIL() << "built for a mono camera";
    } catch (const TabExtensionException& refusal) {
        EXPECT_EQ(refusal.Code(), 4);
        EXPECT_EQ(refusal.WidgetName(), "ColorWidget");
    }
    EXPECT_TRUE(page.accessibleName().isEmpty());
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
}

// Collects the journal over building, showing, a direct refresh and a timed one. Writing back a
// shown value at any of these stages would leave an entry that is not a selector move.
TEST_F(ColorWidgetTest, LoadingShowingAndRefreshingWriteNothing)
{
    ColorWidget* widget = Build();
    EXPECT_EQ(m_Page->accessibleName(), "Color");
    m_Page->show();
    // Calls the refresh slot by name, without waiting for the timer.
    QMetaObject::invokeMethod(widget, "updateTimer");
    auto* wheel = widget->findChild<ColorWheel*>();
    QLabel* warning = widget->findChild<QLabel*>("l_PixelFormatWarning");
    ASSERT_TRUE(wheel && warning);
    EXPECT_TRUE(warning->isVisible());
    // Changes from the device reach the tab, whose timer reloads every group.
    m_Simulated->ChangeFloat("Hue", -20.0);
    m_Simulated->ChangeFloat("Saturation", 1.5);
    m_Simulated->ChangeBoolean("ColorTransformationEnable", false);
    m_Simulated->ChangeText("BalanceWhiteAuto", "Continuous");
    m_Simulated->ChangeText("PixelFormat", "RGB8Packed");
    // The refresh timer ticks once a second; a loaded machine may delay a tick.
    EXPECT_TRUE(
        TabTest::ProcessEventsUntil([&] { return wheel->color().hue() == 340 && !warning->isVisible(); }));
    m_Page->hide();

    // The changes above came from the device and are not in the journal, so what is left was
    // written by the page.
    for (const std::string& entry : m_Simulated->Journal())
        EXPECT_TRUE(IsSelectorWalk(entry)) << entry;
    EXPECT_EQ(m_Simulated->Peek("BalanceRatioSelector").text, "Green");
    EXPECT_EQ(m_Simulated->Peek("ColorTransformationValueSelector").text, "Gain11");
    // The wheel shows -20 as hue 340; the camera must still hold -20.
    EXPECT_DOUBLE_EQ(m_Simulated->Peek("Hue").real, -20.0);
}

// A change the camera reports reaches the controls that show it at the next refresh.
TEST_F(ColorWidgetTest, TheRefreshReloadsTheControlsOfEachChangedFeature)
{
    using Camera = SimulatedCamera;
    // Row 0 is red and row 1 is blue, with the spin boxes in column 6 of the white balance grid.
    auto whiteBalanceCell = [this](int row) {
        auto* grid = m_Page->findChild<QGridLayout*>("grid_WhiteBalance");
        return qobject_cast<QDoubleSpinBox*>(grid->itemAtPosition(row, 6)->widget());
    };
    // Changes the red ratio as the device would and goes back to "Green". The inner lambda copies
    // the name, because it runs long after the argument is gone.
    auto setRedRatio = [](const std::string& ratio) {
        return [ratio](Camera& c) {
            c.ChangeText("BalanceRatioSelector", "Red");
            c.ChangeFloat(ratio, 2.0);
            c.ChangeText("BalanceRatioSelector", "Green");
        };
    };
    // Each case pairs a change on the camera with a check on the page. The ratio name decides
    // which camera is built, so the raw name is tested on a camera that has no "BalanceRatio".
    struct Case
    {
        const char* what;
        std::string ratio;     // the camera's name of the ratio
        const char* reported;  // the feature whose report the page acts on
        std::function<void(Camera&)> change;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"ratio", "BalanceRatio", "BalanceRatio", setRedRatio("BalanceRatio"),
         [&] { return whiteBalanceCell(0)->value() == 2.0; }},
        {"raw ratio", "BalanceRatioRaw", "BalanceRatioRaw", setRedRatio("BalanceRatioRaw"),
         [&] { return whiteBalanceCell(0)->value() == 2.0; }},
        {"ratio read-only", "BalanceRatio", "BalanceRatio",
         [](Camera& c) { c.SetAccess("BalanceRatio", true, false); },
         [&] { return !whiteBalanceCell(0)->isEnabled() && !whiteBalanceCell(1)->isEnabled(); }},
        {"white balance auto", "BalanceRatio", "BalanceWhiteAuto",
         [](Camera& c) { c.ChangeText("BalanceWhiteAuto", "Continuous"); },
         [&] {
             // Finds the button by its text; without such a button the check is false and the case
             // fails.
             for (QPushButton* button : m_Page->findChildren<QPushButton*>()) {
                 if (button->text() == "Continuous")
                     return button->isChecked();
             }
             return false;
         }},
        {"transformation enable", "BalanceRatio", "ColorTransformationEnable",
         [](Camera& c) { c.ChangeBoolean("ColorTransformationEnable", false); },
         [&] { return !m_Page->findChild<QCheckBox*>()->isChecked(); }},
        {"matrix cell", "BalanceRatio", "ColorTransformationValue",
         [](Camera& c) { ChangeCell(c, "Gain00", 2.0); }, [&] { return Cell(m_Page, 0, 0)->value() == 2.0; }},
    };
    for (const Case& c : cases) {
        // Every case gets its own camera and page, so a change from one cannot satisfy the check
        // of the next.
        TearDown();
        m_Page = nullptr;
        ASSERT_NO_FATAL_FAILURE(Start(MakeColourCamera(c.ratio))) << c.what;
        ColorWidget* widget = Build();
        ASSERT_TRUE(ShowAndRefreshSettled(m_Page, widget, c.reported)) << c.what;
        // The check must fail before the change, otherwise its success afterwards would prove
        // nothing.
        ASSERT_FALSE(c.shown()) << c.what;
        // Waits for the report of the named feature before the refresh, since the page reloads
        // what has been reported as changed.
        ASSERT_TRUE(ChangeAndDeliver(c.reported, [&] { c.change(*m_Simulated); })) << c.what;
        RefreshNow(widget);
        EXPECT_TRUE(c.shown()) << c.what;
    }
}

// The ratio boxes follow writability: a selector that cannot be set leaves them off and empty at
// building; the Off button takes the ratio's writability again, Once does not.
TEST_F(ColorWidgetTest, TheRatioBoxesFollowWhatCanBeWritten)
{
    // The spin boxes sit in column 6, red in row 0 and blue in row 1.
    auto ratioBox = [this](int row) {
        auto* grid = m_Page->findChild<QGridLayout*>("grid_WhiteBalance");
        return qobject_cast<QDoubleSpinBox*>(grid->itemAtPosition(row, 6)->widget());
    };
    auto click = [this](const QString& text) {
        for (QPushButton* button : m_Page->findChildren<QPushButton*>()) {
            if (button->text() == text)
                button->click();
        }
    };
    // With a read-only selector InitWhiteBalance never asks for a range, so both boxes keep the
    // range 0 to 0 and the value 0.
    m_Simulated->SetAccess("BalanceRatioSelector", true, false);
    Build();
    for (int row : {0, 1}) {
        EXPECT_FALSE(ratioBox(row)->isEnabled()) << row;
        EXPECT_EQ(ratioBox(row)->value(), 0) << row;
    }
    TearDown();
    m_Page = nullptr;

    ASSERT_NO_FATAL_FAILURE(Start(MakeColourCamera()));
    Build();
    ASSERT_TRUE(ratioBox(0)->isEnabled());
    // The boxes were enabled from the selector's writability at building, so making the ratio
    // read-only now does not reach them by itself. Once leaves them on; Off reads the ratio's
    // writability and turns both off.
    m_Simulated->SetAccess("BalanceRatio", true, false);
    click("Once");
    EXPECT_TRUE(ratioBox(0)->isEnabled());
    click("Off");
    EXPECT_FALSE(ratioBox(0)->isEnabled());
    EXPECT_FALSE(ratioBox(1)->isEnabled());
}

TEST_F(ColorWidgetTest, TheWhiteBalanceWalksTheSelectorAndPutsItBack)
{
    ColorWidget* widget = Build();
    // Later reads of the ratios may add more moves, so only the first three are compared. They
    // come from InitWhiteBalance: red, blue, and one step back to "Green".
    const auto walk = Writes(m_Simulated->Journal(), "BalanceRatioSelector=");
    ASSERT_GE(walk.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(walk.begin(), walk.begin() + 3),
              (std::vector<std::string>{"BalanceRatioSelector=Red", "BalanceRatioSelector=Blue",
                                        "BalanceRatioSelector=Green"}));

    // A resting entry of the "Green_" family makes the write use "Green_Red" where plain "Red"
    // would be used otherwise. The whole journal is compared, so an extra write would fail the
    // test.
    m_Simulated->ChangeText("BalanceRatioSelector", "Green_Blue");
    m_Simulated->ClearJournal();
    widget->SetBalanceRatio("Red", 1.5);
    EXPECT_EQ(m_Simulated->Journal(),
              (std::vector<std::string>{"BalanceRatioSelector=Green_Red", "BalanceRatio=1.5",
                                        "BalanceRatioSelector=Green_Blue"}));
}

TEST_F(ColorWidgetTest, TheMatrixShowsItsRowAndColumnSums)
{
    Build();
    // Each row and each column adds up to 1.5 - 0.25 - 0.25 = 1. The leading space in the column
    // labels is what tells them apart from the row labels.
    int rows = 0, columns = 0;
    for (QLabel* label : m_Page->findChildren<QLabel*>()) {
        rows += label->text() == "1";
        columns += label->text() == " 1";
    }
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 3);
}

TEST_F(ColorWidgetTest, AMatrixCellIsWrittenThroughItsSelectorEntry)
{
    // The first letter gives the row and the second the column, with r, g, b as 0, 1, 2: "gr" is
    // row 1, column 0. Unknown letters fall back to 0.
    EXPECT_EQ(ColorWidget::GetValueSelectorEntry("gr"), "Gain10");
    EXPECT_EQ(ColorWidget::GetValueSelectorEntry("rb"), "Gain02");
    EXPECT_EQ(ColorWidget::GetValueSelectorEntry("xx"), "Gain00");
    ColorWidget* widget = Build();
    m_Simulated->ClearJournal();
    widget->SetMatrixValue("rr", 1.5);
    // The order matters: the cell is selected, then written, and the selector returns to "Gain11"
    // where it was.
    EXPECT_EQ(m_Simulated->Journal(),
              (std::vector<std::string>{"ColorTransformationValueSelector=Gain00", "ColorTransformationValue=1.5",
                                        "ColorTransformationValueSelector=Gain11"}));
}

// While the user holds a cell, a refresh of the matrix leaves every cell as it
// is; the release writes the held cell, and the next refresh shows the camera.
TEST_F(ColorWidgetTest, AHeldCellKeepsTheMatrixFromRefreshesAndIsWrittenAtRelease)
{
    ColorWidget* widget = Build();
    m_Page->show();
    // With the timer stopped, the page refreshes only where the test calls RefreshNow.
    StopTimedRefresh(widget);
    QDoubleSpinBox* crr = Cell(m_Page, 0, 0);
    QDoubleSpinBox* cgg = Cell(m_Page, 1, 1);
    ASSERT_TRUE(crr && cgg);
    ASSERT_EQ(crr->value(), 1.5);
    m_Simulated->ClearJournal();
    // The press is not released until later, so the middle cell counts as held during the refresh
    // below.
    QTest::mousePress(cgg, Qt::LeftButton);
    ASSERT_TRUE(ChangeAndDeliver("ColorTransformationValue", [&] { ChangeCell(*m_Simulated, "Gain00", 2.0); }));
    RefreshNow(widget);
    // The camera already holds 2.0 for this cell, but the held neighbour keeps the old 1.5 on the
    // page.
    EXPECT_EQ(crr->value(), 1.5);
    EXPECT_TRUE(Writes(m_Simulated->Journal(), "ColorTransformationValue=").empty());

    QTest::mouseRelease(cgg, Qt::LeftButton);
    // The 1.5 is the unchanged value of the held middle cell, not that of the first cell, which
    // happens to show the same number.
    EXPECT_EQ(Writes(m_Simulated->Journal(), "ColorTransformationValue="),
              std::vector<std::string>{"ColorTransformationValue=1.5"});
    EXPECT_EQ(m_Simulated->Peek("ColorTransformationValueSelector").text, "Gain11");
    // The value 2.5 differs from both 1.5 and the skipped 2.0, so seeing it proves that refreshes
    // work again.
    ASSERT_TRUE(ChangeAndDeliver("ColorTransformationValue", [&] { ChangeCell(*m_Simulated, "Gain00", 2.5); }));
    RefreshNow(widget);
    EXPECT_EQ(crr->value(), 2.5);
}

TEST_F(ColorWidgetTest, PickingOnTheWheelWritesTheHueButAGreyWritesNothing)
{
    Build();
    m_Page->show();
    auto* wheel = m_Page->findChild<ColorWheel*>();
    ASSERT_TRUE(wheel);
    m_Simulated->ClearJournal();
    // A grey has no hue, and Qt reports -1 for it; that must not reach the camera as a hue.
    wheel->setColor(QColor(128, 128, 128));
    EXPECT_TRUE(Writes(m_Simulated->Journal(), "Hue=").empty());

    wheel->setColor(QColor::fromHsv(200, 255, 255));
    // The camera's range runs from -180 to 180, so 200 is written as 200 - 360 = -160, while the
    // wheel goes on showing 200.
    EXPECT_EQ(Writes(m_Simulated->Journal(), "Hue="), std::vector<std::string>{"Hue=-160"});
    EXPECT_EQ(wheel->color().hue(), 200);
    // Hues up to 180 are taken as they are, those above it as negative.
    m_Simulated->ClearJournal();
    wheel->setColor(QColor::fromHsv(180, 255, 255));
    wheel->setColor(QColor::fromHsv(181, 255, 255));
    EXPECT_EQ(Writes(m_Simulated->Journal(), "Hue="), (std::vector<std::string>{"Hue=180", "Hue=-179"}));
}

TEST_F(ColorWidgetTest, AUserChangeOfTheHueIsWrittenAndTheControlsSpeakAgain)
{
    Build();
    m_Page->show();
    QList<QDoubleSpinBox*> spins = m_Page->findChildren<QDoubleSpinBox*>();
    QDoubleSpinBox* hue = nullptr;
    for (QDoubleSpinBox* spin : spins) {
        // The lower limit identifies the hue box: the matrix cells start at -4 and the ratios at
        // 0.8.
        if (spin->minimum() == -180)
            hue = spin;
    }
    ASSERT_TRUE(hue);
    m_Simulated->ClearJournal();
    hue->setValue(30);
    EXPECT_EQ(Writes(m_Simulated->Journal(), "Hue="), std::vector<std::string>{"Hue=30"});
    // A second change must be written as well. It would be missing if signals stayed blocked after
    // the first write.
    hue->setValue(31);
    EXPECT_EQ(Writes(m_Simulated->Journal(), "Hue=").size(), 2u);
}

TEST_F(ColorWidgetTest, ThePixelFormatWarningShowsOnlyForBayer)
{
    ColorWidget* widget = Build();
    m_Page->show();
    QLabel* warning = m_Page->findChild<QLabel*>("l_PixelFormatWarning");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "Color has NO EFFECT for the pixelformat: BayerRG8!");
    // The device changes the format without telling the label, so the test calls the update
    // directly and does not wait for a refresh.
    m_Simulated->ChangeText("PixelFormat", "RGB8Packed");
    widget->UpdatePixelFormatWarning();
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(ColorWidgetTest, TheWheelFollowsTheCamerasHueRangeAndSaturation)
{
    Build();
    auto* wheel = m_Page->findChild<ColorWheel*>();
    ASSERT_TRUE(wheel);
    // The wheel counts from 0 to 359, so -180 becomes 180 and both limits meet at the same hue.
    // The labels below still show the camera's own numbers.
    EXPECT_DOUBLE_EQ(wheel->HueMin(), 180);
    EXPECT_DOUBLE_EQ(wheel->HueMax(), 180);
    // Level 100 is then doubled by the wheel, which gives 200.
    EXPECT_DOUBLE_EQ(wheel->RingSaturation(), 200);  // saturation 1 of 0..2 gives level 100
    QStringList texts;
    for (QLabel* label : m_Page->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("-180"));
    EXPECT_TRUE(texts.contains("180"));
}

// A camera without the enable switch, the reset command, hue, saturation or a ratio. The page has
// to work the colour transformation through "ColorTransformationMode" instead.
class ModeOnlyColorWidgetTest : public ColorWidgetTest
{
protected:
    void SetUp() override
    {
        auto camera = SimulatedSystem::MakeCamera("MODE-1");
        // Starting on "Once" lets a test see that the buttons take their state from the camera and
        // not from a default.
        camera->AddEnumeration("BalanceWhiteAuto", {{"Off", 0, true}, {"Once", 1, true}}, "Once");
        camera->AddEnumeration("ColorTransformationMode",
                               {{"Off", 0, true}, {"Manual", 1, true}, {"Temp6500K", 2, true}}, "Temp6500K");
        // The selector knows two of the nine cells, so the page also has to cope with entries that
        // are absent.
        camera->AddEnumeration("ColorTransformationValueSelector", {{"Gain00", 0, true}, {"Gain11", 4, true}},
                               "Gain00");
        camera->AddFloat("ColorTransformationValue", 1.0, -4.0, 4.0, 0.01);
        camera->SetSelector("ColorTransformationValue", "ColorTransformationValueSelector");
        ASSERT_NO_FATAL_FAILURE(Start(camera));
    }
};

TEST_F(ModeOnlyColorWidgetTest, ActiveModeIsShownWithoutWritingAndResetSwitchesThePresetAndBack)
{
    Build();
    m_Page->show();
    // Loading may move selectors, but writing the mode back would be a change to the camera.
    for (const std::string& entry : m_Simulated->Journal())
        EXPECT_TRUE(IsSelectorWalk(entry)) << entry;
    auto* enable = m_Page->findChild<QCheckBox*>();
    ASSERT_TRUE(enable);
    // The box is checked although the mode is a preset and not "Manual".
    EXPECT_TRUE(enable->isChecked());

    QPushButton* reset = nullptr;
    for (QPushButton* button : m_Page->findChildren<QPushButton*>()) {
        if (button->text() == "Reset")
            reset = button;
    }
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->isVisible());
    m_Simulated->ClearJournal();
    reset->click();
    // The reset writes the preset and then the mode that was active before. Here both are the
    // same, so the same write is expected twice.
    EXPECT_EQ(Writes(m_Simulated->Journal(), "ColorTransformationMode="),
              (std::vector<std::string>{"ColorTransformationMode=Temp6500K", "ColorTransformationMode=Temp6500K"}));

    m_Simulated->ClearJournal();
    enable->click();
    // Unchecking the box is written as the mode "Off", since this camera has no switch of its own
    // for it.
    EXPECT_EQ(Writes(m_Simulated->Journal(), "ColorTransformationMode="),
              std::vector<std::string>{"ColorTransformationMode=Off"});
}

// Without the reset command the reset switches to the preset and back to the
// mode the camera had, and shows the cells the camera then holds.
TEST_F(ModeOnlyColorWidgetTest, ResetReturnsToTheSavedModeAndReloadsTheCells)
{
    // Starting from "Manual" makes the two writes of the reset different, so their order can be
    // checked.
    m_Simulated->ChangeText("ColorTransformationMode", "Manual");
    ColorWidget* widget = Build();
    m_Page->show();
    // A timed refresh could load the changed cell before the click and hide whether the reset
    // reads it.
    StopTimedRefresh(widget);
    QDoubleSpinBox* crr = Cell(m_Page, 0, 0);
    ASSERT_TRUE(crr);
    ASSERT_EQ(crr->value(), 1.0);
    QPushButton* reset = nullptr;
    for (QPushButton* button : m_Page->findChildren<QPushButton*>()) {
        if (button->text() == "Reset")
            reset = button;
    }
    ASSERT_TRUE(reset);
    // What the preset left in the matrix, unseen by the page until the reset reads it.
    ChangeCell(*m_Simulated, "Gain00", 0.5);
    m_Simulated->ClearJournal();
    reset->click();
    EXPECT_EQ(Writes(m_Simulated->Journal(), "ColorTransformationMode="),
              (std::vector<std::string>{"ColorTransformationMode=Temp6500K", "ColorTransformationMode=Manual"}));
    EXPECT_EQ(m_Simulated->Peek("ColorTransformationMode").text, "Manual");
    // The page showed 1.0 until the click, so 0.5 can only come from the reset reading the cells
    // again.
    EXPECT_EQ(crr->value(), 0.5);
}

TEST_F(ModeOnlyColorWidgetTest, TheAutoWhiteBalanceButtonsShowWhatTheCameraHolds)
{
    Build();
    m_Page->show();
    QPushButton* once = nullptr;
    QPushButton* off = nullptr;
    for (QPushButton* button : m_Page->findChildren<QPushButton*>()) {
        if (button->text() == "Once")
            once = button;
        if (button->text() == "Off")
            off = button;
    }
    ASSERT_TRUE(once && off);
    EXPECT_TRUE(once->isChecked());
    EXPECT_FALSE(off->isChecked());
    // Drops the selector moves made while loading, so the journal holds only what the click
    // causes.
    m_Simulated->ClearJournal();
    off->click();
    // Off also asks for the ratio's writability, but that check writes nothing: the mode is the
    // single entry.
    EXPECT_EQ(m_Simulated->Journal(), std::vector<std::string>{"BalanceWhiteAuto=Off"});
    // Both buttons are checked because the states are set one by one from the value read back.
    EXPECT_TRUE(off->isChecked());
    EXPECT_FALSE(once->isChecked());
}

} // namespace
