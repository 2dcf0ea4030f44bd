// The AOI tab over simulated cameras of the three area generations: refusal
// and titles, the band's release, the presets, the edge messages, unusable
// increments, exposure limits, and that showing and refreshing write nothing.
#include "AutoROIWidget.h"

#include "PluginFeatureObserver.h"
#include "TabExtensionException.h"
#include "TabExtensionInterface.h"
#include "TabTestSupport.h"
#include "rubberbandlabel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPluginLoader>
#include <QPointer>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using TabTest::SimulatedCamera;
using TabTest::SimulatedSystem;

// An image of width x height with an AutofunctionAOI area 100, 80, 400 x 300.
std::shared_ptr<SimulatedCamera> MakeAOICamera(long long width, long long height, long long offsetStep,
                                               long long sizeStep = 8, bool floatOffsets = false)
{
    auto camera = SimulatedSystem::MakeCamera("AOI-1");
    camera->AddInteger("Width", width, 8, 4096, 8);
    camera->AddInteger("Height", height, 8, 4096, 8);
    if (floatOffsets) {
        camera->AddFloat("AutofunctionAOIOffsetX", 96.0, 0.0, double(width - 8), 0.0);
        camera->AddFloat("AutofunctionAOIOffsetY", 80.0, 0.0, double(height - 8), 0.0);
    } else {
        camera->AddInteger("AutofunctionAOIOffsetX", 96, 0, width - 8, offsetStep);
        camera->AddInteger("AutofunctionAOIOffsetY", 80, 0, height - 8, offsetStep);
    }
    camera->AddInteger("AutofunctionAOIWidth", 400, 8, width, sizeStep);
    camera->AddInteger("AutofunctionAOIHeight", 296, 8, height, sizeStep);
    camera->AddBoolean("AutofunctionAOIEnable", true);
    camera->AddFloat("ExposureTime", 20000.0, 20.0, 1e7, 0.0);
    camera->AddFloat("ExposureAutoMin", 100.0, 20.0, 1e7, 0.01);
    camera->AddFloat("ExposureAutoMax", 50000.0, 20.0, 1e7, 0.01);
    return camera;
}

std::shared_ptr<SimulatedCamera> MakeDSPCamera()
{
    auto camera = SimulatedSystem::MakeCamera("DSP-1");
    camera->AddInteger("Width", 640, 8, 640, 8);
    camera->AddInteger("Height", 480, 8, 480, 8);
    camera->AddInteger("DSPSubregionLeft", 10, 0, 1000, 1);
    camera->AddInteger("DSPSubregionRight", 600, 0, 1000, 1);
    camera->AddInteger("DSPSubregionTop", 0, 0, 1000, 1);
    camera->AddInteger("DSPSubregionBottom", 480, 0, 1000, 1);
    return camera;
}

// Where the image lies on the sensor, from whose corner AutoModeRegion areas count.
struct ImagePlace
{
    bool hasOffsets; // the camera has OffsetX and OffsetY
    long long left, top;
};

const ImagePlace kImageWithoutOffsets = {false, 0, 0};

// An image of 1000 x 800, and an area of the generation named by the prefix ("AutofunctionAOI"
// or "AutoModeRegion") that the camera keeps inside the image: an offset runs from the image's
// start to its end less the area's size, a size up to the image's end less the offset.
std::shared_ptr<SimulatedCamera> MakeBoundedAreaCamera(const std::string& prefix, long long offsetStep,
                                                       const ImagePlace& place = kImageWithoutOffsets)
{
    auto camera = SimulatedSystem::MakeCamera(prefix + "-1");
    camera->AddInteger("Width", 1000, 8, 4096, 8);
    camera->AddInteger("Height", 800, 8, 4096, 8);
    if (place.hasOffsets) {
        camera->AddInteger("OffsetX", place.left, 0, 4096, 1);
        camera->AddInteger("OffsetY", place.top, 0, 4096, 1);
    }
    const struct
    {
        std::string image, offset, size;
        long long start, extent;
    } axes[] = {{"Width", prefix + "OffsetX", prefix + "Width", place.left, 1000},
                {"Height", prefix + "OffsetY", prefix + "Height", place.top, 800}};
    for (const auto& axis : axes) {
        camera->AddInteger(axis.offset, axis.start, axis.start, axis.start + axis.extent, offsetStep);
        camera->AddInteger(axis.size, axis.extent, 8, axis.extent, 1);
        const std::string image = axis.image, offset = axis.offset, size = axis.size;
        const long long start = axis.start;
        camera->SetMaximumRule(
            offset, [=](SimulatedCamera& c) { return start + c.Peek(image).integer - c.Peek(size).integer; });
        camera->SetMaximumRule(
            size, [=](SimulatedCamera& c) { return start + c.Peek(image).integer - c.Peek(offset).integer; });
    }
    return camera;
}

std::vector<std::string> Tail(const std::vector<std::string>& journal, size_t count)
{
    if (journal.size() < count)
        return journal;
    return std::vector<std::string>(journal.end() - count, journal.end());
}

class AutoROIWidgetTest : public TabTest::SimulatedCameraTest
{
protected:
    void TearDown() override
    {
        delete m_Page;
        m_Page = nullptr;
        TabTest::SimulatedCameraTest::TearDown();
    }
    AutoROIWidget* Build(const std::shared_ptr<SimulatedCamera>& camera)
    {
        Start(camera);
        if (HasFatalFailure())
            return nullptr;
        m_Page = new QWidget;
        m_Page->resize(560, 900);
        m_Widget = new AutoROIWidget(m_Features, m_Page);
        return m_Widget;
    }
    void ShowAndSettle()
    {
        m_Page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Page));
        Settle();
    }
    // Lets queued change reports arrive, then runs the page's timed refresh.
    void Refresh()
    {
        Settle();
        QMetaObject::invokeMethod(m_Widget, "updateTimer");
    }
    static void Settle() { QTest::qWait(60); }
    // Changes the camera's integer and waits (bounded) until the page has its report.
    bool ChangeAndDeliver(const char* name, long long value)
    {
        return SimulatedCameraTest::ChangeAndDeliver(name, [&] { m_Simulated->ChangeInteger(name, value); });
    }
    // Shows the page and stops its once-a-second refresh, so that only the test refreshes.
    void ShowWithoutTimedRefresh()
    {
        ShowAndSettle();
        StopTimedRefresh(m_Widget);
    }
    void RefreshNow() { SimulatedCameraTest::RefreshNow(m_Widget); }
    QDoubleSpinBox* Spin(const char* name) const { return m_Widget->findChild<QDoubleSpinBox*>(name); }
    QLabel* Label(const char* name) const { return m_Widget->findChild<QLabel*>(name); }
    void Click(const char* button) const { m_Widget->findChild<QPushButton*>(button)->click(); }
    long long Integer(const char* name) const { return m_Simulated->Peek(name).integer; }

    QWidget* m_Page = nullptr;
    AutoROIWidget* m_Widget = nullptr;
};

TEST_F(AutoROIWidgetTest, ACameraWithoutAreaFeaturesIsRefusedWithCode4)
{
    auto camera = SimulatedSystem::MakeCamera("PLAIN-1");
    camera->AddInteger("Width", 640, 8, 640, 8);
    ASSERT_NO_FATAL_FAILURE(Start(camera));
    QWidget page;
    try {
        AutoROIWidget widget(m_Features, &page);
        FAIL() << "built without area features";
    } catch (const TabExtensionException& refusal) {
        EXPECT_EQ(refusal.Code(), 4);
        EXPECT_EQ(refusal.WidgetName(), "AutoROIWidget");
        EXPECT_EQ(refusal.Message(), "camera does not support auto AOI, widget not created");
    }
    EXPECT_TRUE(page.accessibleName().isEmpty());
}

TEST_F(AutoROIWidgetTest, TheTitleFollowsTheAreaGeneration)
{
    struct Case
    {
        std::shared_ptr<SimulatedCamera> camera;
        const char* title;
    };
    auto modeRegion = SimulatedSystem::MakeCamera("MODE-1");
    modeRegion->AddInteger("Width", 640, 8, 640, 8);
    modeRegion->AddInteger("Height", 480, 8, 480, 8);
    modeRegion->AddInteger("AutoModeRegionHeight", 100, 1, 480, 1);
    const Case cases[] = {{MakeAOICamera(1000, 800, 8), "Autofunction AOI"},
                          {MakeDSPCamera(), "Autofunction ROI"},
                          {modeRegion, "Autofunction ROI"}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Build(c.camera));
        EXPECT_EQ(m_Page->accessibleName(), c.title);
        EXPECT_EQ(m_Widget->accessibleName(), c.title);
        TearDown();
    }
}

// The image the area lies in: the image width over the area width's grid plus the least vertical
// area offset, and the image height plus the least horizontal one, less the least image height
// when the area height's grid does not divide the image height. The Full preset shows it.
TEST_F(AutoROIWidgetTest, TheImageSizeComesFromTheImageTheAreaGridsAndTheLeastOffsets)
{
    const struct
    {
        long long heightStep, width, height;
    } cases[] = {{8, 1004, 802}, {7, 1004, 794}};
    for (const auto& c : cases) {
        auto camera = SimulatedSystem::MakeCamera("GRID-1");
        camera->AddInteger("Width", 1000, 8, 4096, 8);
        camera->AddInteger("Height", 800, 8, 4096, 8);
        camera->AddInteger("AutofunctionAOIOffsetX", 96, 2, 992, 1);
        camera->AddInteger("AutofunctionAOIOffsetY", 80, 4, 792, 1);
        camera->AddInteger("AutofunctionAOIWidth", 400, 8, 1000, 8);
        camera->AddInteger("AutofunctionAOIHeight", 296, 8, 800, c.heightStep);
        camera->AddBoolean("AutofunctionAOIEnable", true);
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        Click("m_ButtonFull");
        EXPECT_EQ(Spin("m_SpinWidth")->value(), c.width) << c.heightStep;
        EXPECT_EQ(Spin("m_SpinHeight")->value(), c.height) << c.heightStep;
        TearDown();
    }
}

// A subregion is edited by its four edges, an offset-and-size area by its offsets and sizes; the
// spin boxes of the other scheme stay off, also after a refresh has enabled the area.
TEST_F(AutoROIWidgetTest, TheLiveSpinBoxesFollowTheAreaGeneration)
{
    const struct
    {
        std::shared_ptr<SimulatedCamera> camera;
        const char *top, *left;
        bool edges;  // right and bottom live, width and height off
    } cases[] = {{MakeAOICamera(1000, 800, 8), "OffsetY:", "OffsetX:", false},
                 {MakeDSPCamera(), "Top:", "Left:", true}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Build(c.camera));
        ShowWithoutTimedRefresh();
        RefreshNow();
        const std::string id = m_Simulated->Description().id;
        // Switched off by the page itself, apart from the state of the group around them.
        auto live = [this](const char* name) { return !Spin(name)->testAttribute(Qt::WA_ForceDisabled); };
        EXPECT_TRUE(live("m_SpinTop")) << id;
        EXPECT_TRUE(live("m_SpinLeft")) << id;
        EXPECT_EQ(live("m_SpinRight"), c.edges) << id;
        EXPECT_EQ(live("m_SpinBottom"), c.edges) << id;
        EXPECT_EQ(live("m_SpinWidth"), !c.edges) << id;
        EXPECT_EQ(live("m_SpinHeight"), !c.edges) << id;
        QStringList captions;
        for (QLabel* label : m_Widget->findChildren<QLabel*>())
            captions << label->text();
        EXPECT_TRUE(captions.contains(c.top)) << id;
        EXPECT_TRUE(captions.contains(c.left)) << id;
        TearDown();
    }
}

// The band follows a change of the area while the area is in force: switched on, or on a camera
// without a switch.
TEST_F(AutoROIWidgetTest, TheBandFollowsTheAreaWhileItIsInForce)
{
    auto withoutSwitch = SimulatedSystem::MakeCamera("AOI-2");
    withoutSwitch->AddInteger("Width", 1000, 8, 4096, 8);
    withoutSwitch->AddInteger("Height", 800, 8, 4096, 8);
    withoutSwitch->AddInteger("AutofunctionAOIOffsetX", 96, 0, 992, 8);
    withoutSwitch->AddInteger("AutofunctionAOIOffsetY", 80, 0, 792, 8);
    withoutSwitch->AddInteger("AutofunctionAOIWidth", 400, 8, 1000, 8);
    withoutSwitch->AddInteger("AutofunctionAOIHeight", 296, 8, 800, 8);
    const struct
    {
        std::shared_ptr<SimulatedCamera> camera;
        const char* what;
    } cases[] = {{MakeAOICamera(1000, 800, 8), "switched on"}, {withoutSwitch, "without a switch"}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Build(c.camera));
        ShowWithoutTimedRefresh();
        RefreshNow();
        ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIOffsetX", 200)) << c.what;
        RefreshNow();
        // The band's left edge in image pixels.
        auto* band = m_Widget->findChild<RubberBandLabel*>();
        EXPECT_NEAR(band->BandGeometry().left() * 1000.0 / band->DisplayedWidth(), 200, 8) << c.what;
        TearDown();
    }
}

TEST_F(AutoROIWidgetTest, LoadingBoundsTheSizesByTheImageAndKeepsFarEdgesAsTheyAre)
{
    auto area = SimulatedSystem::MakeCamera("AOI-3");
    area->AddInteger("Width", 1000, 8, 4096, 8);
    area->AddInteger("Height", 800, 8, 4096, 8);
    area->AddInteger("AutofunctionAOIOffsetX", 96, 0, 4088, 8);
    area->AddInteger("AutofunctionAOIOffsetY", 80, 0, 4088, 8);
    area->AddInteger("AutofunctionAOIWidth", 400, 8, 4096, 8);
    area->AddInteger("AutofunctionAOIHeight", 296, 8, 4096, 8);
    ASSERT_NO_FATAL_FAILURE(Build(area));
    EXPECT_EQ(Spin("m_SpinWidth")->maximum(), 1000);
    EXPECT_EQ(Spin("m_SpinHeight")->maximum(), 800);
    TearDown();

    // A new image size reloads the subregion (one beyond the image is replaced only when the page
    // is built).
    ASSERT_NO_FATAL_FAILURE(Build(MakeDSPCamera()));
    ShowWithoutTimedRefresh();
    ASSERT_TRUE(SimulatedCameraTest::ChangeAndDeliver("Width", [this] {
        m_Simulated->ChangeInteger("DSPSubregionRight", 700);
        m_Simulated->ChangeInteger("Width", 632);
    }));
    RefreshNow();
    EXPECT_EQ(Spin("m_SpinRight")->value(), 700);
}

// The Show Area box writes the camera's switch from its state and shows the camera's changes.
TEST_F(AutoROIWidgetTest, TheShowAreaBoxWritesAndShowsTheCamerasSwitch)
{
    auto camera = MakeAOICamera(1000, 800, 8);
    camera->AddBoolean("AutofunctionAOIShowArea", false);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    ShowWithoutTimedRefresh();
    auto* box = m_Widget->findChild<QCheckBox*>("m_CBShowArea");
    ASSERT_TRUE(box);
    box->click();
    EXPECT_TRUE(m_Simulated->Peek("AutofunctionAOIShowArea").flag);
    box->click();
    EXPECT_FALSE(m_Simulated->Peek("AutofunctionAOIShowArea").flag);
    ASSERT_TRUE(SimulatedCameraTest::ChangeAndDeliver(
        "AutofunctionAOIShowArea", [this] { m_Simulated->ChangeBoolean("AutofunctionAOIShowArea", true); }));
    RefreshNow();
    EXPECT_TRUE(box->isChecked());
}

// Full puts a subregion's near edges on their least values and its far edges that much short of
// the image's.
TEST_F(AutoROIWidgetTest, FullKeepsASubregionsLeastEdgesOffItsFarEdges)
{
    auto camera = MakeDSPCamera();
    camera->AddInteger("DSPSubregionLeft", 10, 4, 1000, 1);
    camera->AddInteger("DSPSubregionTop", 2, 2, 1000, 1);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    Click("m_ButtonFull");
    EXPECT_EQ(Spin("m_SpinLeft")->value(), 4);
    EXPECT_EQ(Spin("m_SpinTop")->value(), 2);
    EXPECT_EQ(Spin("m_SpinRight")->value(), 636);
    EXPECT_EQ(Spin("m_SpinBottom")->value(), 478);
}

TEST_F(AutoROIWidgetTest, ShowingAndRefreshingWriteNothing)
{
    for (const auto& camera : {MakeAOICamera(1000, 800, 8), MakeDSPCamera()}) {
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        ShowAndSettle();
        Refresh();
        QTest::qWait(300);
        EXPECT_TRUE(m_Simulated->Journal().empty()) << m_Simulated->Journal().front();
        TearDown();
    }
}

TEST_F(AutoROIWidgetTest, ReleasingTheBandSnapsTheOffsetsAndWritesOffsetsBeforeSizes)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 13), Q_ARG(int, 21), Q_ARG(int, 500),
                              Q_ARG(int, 300));
    const std::vector<std::string> expected = {"AutofunctionAOIOffsetX=24", "AutofunctionAOIOffsetY=16",
                                               "AutofunctionAOIHeight=300", "AutofunctionAOIWidth=500"};
    EXPECT_EQ(Tail(m_Simulated->Journal(), 4), expected);
    EXPECT_EQ(Spin("m_SpinHeight")->maximum(), 784);
    EXPECT_EQ(Spin("m_SpinWidth")->maximum(), 976);
}

TEST_F(AutoROIWidgetTest, WhileTheBandIsDraggedTheSpinBoxesFollowAndNothingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
    QMetaObject::invokeMethod(m_Widget, "OnGeometryChangeStarted");
    QMetaObject::invokeMethod(m_Widget, "OnUpdateGeometry", Q_ARG(int, 40), Q_ARG(int, 64), Q_ARG(int, 200),
                              Q_ARG(int, 100));
    EXPECT_EQ(Spin("m_SpinLeft")->value(), 64);
    EXPECT_EQ(Spin("m_SpinRight")->value(), 264);
    EXPECT_EQ(Spin("m_SpinBottom")->value(), 140);
    EXPECT_TRUE(m_Simulated->Journal().empty());
}

TEST_F(AutoROIWidgetTest, ANewImageSizeReplacesTheBandLabelAndTheSameSizeKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
    const QPointer<RubberBandLabel> first = m_Widget->findChild<RubberBandLabel*>();
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(ChangeAndDeliver("Width", 1000));
    RefreshNow();
    EXPECT_EQ(m_Widget->findChild<RubberBandLabel*>(), first.data());
    ASSERT_TRUE(ChangeAndDeliver("Width", 800));
    RefreshNow();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(m_Widget->findChildren<RubberBandLabel*>().size(), 1);
    EXPECT_TRUE(m_Simulated->Journal().empty());
}

// While the band is dragged a refresh leaves the controls alone; the first refresh lifts the
// 350-pixel limit of the area box, not one during a drag.
TEST_F(AutoROIWidgetTest, ARefreshWhileTheBandIsDraggedChangesNothing)
{
    for (const bool dragging : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
        ShowWithoutTimedRefresh();
        QGroupBox* box = m_Widget->findChild<QGroupBox*>("gb_AutoROI");
        ASSERT_NE(box, nullptr);
        // Showing refreshed once: set the limit of the box again, as the page's construction does.
        box->setMaximumWidth(350);
        RubberBandLabel* band = m_Widget->findChild<RubberBandLabel*>();
        ASSERT_NE(band, nullptr);
        if (dragging) {
            QTest::mousePress(band, Qt::LeftButton, Qt::NoModifier, band->BandGeometry().center());
            ASSERT_TRUE(band->IsDragging());
        }
        ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIOffsetX", 200));
        RefreshNow();
        EXPECT_EQ(Spin("m_SpinLeft")->value(), dragging ? 96 : 200) << dragging;
        EXPECT_EQ(box->maximumWidth(), dragging ? 350 : 16777215) << dragging;
        TearDown();
    }
}

// The refresh sets the width's maximum to the room the offset leaves, not while the mouse holds
// the width's spin box.
TEST_F(AutoROIWidgetTest, TheWidthMaximumStaysWhileTheMouseHoldsItsSpinBox)
{
    for (const bool held : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
        QDoubleSpinBox* width = Spin("m_SpinWidth");
        if (held) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(width, &press);
        }
        ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIOffsetX", 200));
        RefreshNow();
        // The feature's own maximum, or the image's width less the offset.
        EXPECT_EQ(width->maximum(), held ? 1000 : 800) << held;
        TearDown();
    }
}

// The area of a camera whose areas count from the image's corner is checked against the image
// less its offset.
TEST_F(AutoROIWidgetTest, TheAreaCheckSubtractsTheImageOffset)
{
    struct Case
    {
        long long areaOffset;
        bool message;
    };
    // Image 1000 wide at offset 100; the area is 450 wide.
    const Case cases[] = {{600, false}, {650, false}, {660, true}};
    for (const Case& c : cases) {
        auto camera = SimulatedSystem::MakeCamera("MODE-2");
        camera->AddInteger("Width", 1000, 8, 4096, 8);
        camera->AddInteger("Height", 800, 8, 4096, 8);
        camera->AddInteger("OffsetX", 100, 0, 4096, 1);
        camera->AddInteger("OffsetY", 0, 0, 4096, 1);
        camera->AddInteger("AutoModeRegionOffsetX", 100, 0, 4096, 1);
        camera->AddInteger("AutoModeRegionOffsetY", 0, 0, 4096, 1);
        camera->AddInteger("AutoModeRegionWidth", 450, 1, 4096, 1);
        camera->AddInteger("AutoModeRegionHeight", 400, 1, 4096, 1);
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        QLabel* label = Label("m_LabelHorizontalError");
        ASSERT_TRUE(ChangeAndDeliver("AutoModeRegionOffsetX", c.areaOffset));
        RefreshNow();
        EXPECT_EQ(!label->isHidden(), c.message) << c.areaOffset << ": " << label->text().toStdString();
        TearDown();
    }
}

// Without the image's own offsets the image starts at the sensor's corner: an area that ends at
// the image's edge fits, one a pixel further does not.
TEST_F(AutoROIWidgetTest, TheAreaCheckWithoutImageOffsetsCountsThemAsZero)
{
    for (const long long areaOffset : {0, 1}) {
        ASSERT_NO_FATAL_FAILURE(Build(MakeBoundedAreaCamera("AutoModeRegion", 1)));
        ShowWithoutTimedRefresh();
        QLabel* label = Label("m_LabelHorizontalError");
        ASSERT_TRUE(ChangeAndDeliver("AutoModeRegionOffsetX", areaOffset));
        RefreshNow();
        EXPECT_EQ(!label->isHidden(), areaOffset == 1) << areaOffset << ": " << label->text().toStdString();
        TearDown();
    }
}

// Right after the band wrote its area the camera may still report the area it had: a refresh
// then shows no message (the update is trusted), while the same report otherwise does.
TEST_F(AutoROIWidgetTest, ARefreshRightAfterTheBandWroteTrustsTheArea)
{
    for (const bool afterBand : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 4)));
        QLabel* label = Label("m_LabelHorizontalError");
        // 800 + 400 is beyond the image's 1000.
        ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIOffsetX", 800));
        if (afterBand) {
            // The camera keeps the area it had: the band's writes fail.
            for (const char* name : {"AutofunctionAOIOffsetX", "AutofunctionAOIOffsetY", "AutofunctionAOIWidth",
                                     "AutofunctionAOIHeight"})
                m_Simulated->InjectFailure(name, KPX::LrxAPI::Simulator::Access::Write, LrxErrorInvalidValue, 0, -1);
            QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 0), Q_ARG(int, 96), Q_ARG(int, 400),
                                      Q_ARG(int, 296));
        }
        // At once: the trust ends with the next turns of the event loop.
        RefreshNow();
        EXPECT_EQ(label->isHidden(), afterBand) << afterBand << ": " << label->text().toStdString();
        TearDown();
    }
}

TEST_F(AutoROIWidgetTest, TheWidthIsCutToTheRoomTheOffsetLeaves)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 1, 1)));
    m_Simulated->ClearJournal();
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 0), Q_ARG(int, 900), Q_ARG(int, 200),
                              Q_ARG(int, 100));
    // The offset moves right: it goes after the width.
    const std::vector<std::string> journal = m_Simulated->Journal();
    std::vector<std::string> widths;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(widths),
                 [](const std::string& write) { return write.rfind("AutofunctionAOIWidth=", 0) == 0; });
    EXPECT_EQ(widths, std::vector<std::string>{"AutofunctionAOIWidth=100"});
    EXPECT_EQ(journal.back(), "AutofunctionAOIOffsetX=900");
    EXPECT_EQ(Integer("AutofunctionAOIWidth"), 100);
}

// Replays the camera's writes on its subregion from these edges, expecting left <= right and
// top <= bottom after each; the edges at the end, and the writes of one axis in their order.
struct SubregionReplay
{
    std::map<std::string, long long> edges;
    std::vector<std::string> horizontal, vertical;
};

void ReplaySubregionWrites(const std::vector<std::string>& journal, SubregionReplay& replay)
{
    for (const std::string& write : journal) {
        const size_t equals = write.find('=');
        ASSERT_NE(equals, std::string::npos) << write;
        const std::string name = write.substr(0, equals);
        replay.edges[name] = std::stoll(write.substr(equals + 1));
        EXPECT_LE(replay.edges["DSPSubregionLeft"], replay.edges["DSPSubregionRight"]) << "after " << write;
        EXPECT_LE(replay.edges["DSPSubregionTop"], replay.edges["DSPSubregionBottom"]) << "after " << write;
        (name == "DSPSubregionLeft" || name == "DSPSubregionRight" ? replay.horizontal : replay.vertical)
            .push_back(write);
    }
}

// Each write of a released band or a preset leaves the camera's subregion valid: moving away from
// the origin the far edge goes first, moving towards it the near edge.
TEST_F(AutoROIWidgetTest, BandsAndPresetsKeepTheSubregionValidAtEveryWrite)
{
    struct Case
    {
        long long left, right, top, bottom;          // the camera's subregion (image 640 x 480)
        std::function<void()> act;
        long long endLeft, endRight, endTop, endBottom;
        std::vector<std::string> movingEdges;        // the writes of the axis that moves, when checked
    };
    auto release = [this](int top, int left, int width, int height) {
        return [=] {
            QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, top), Q_ARG(int, left), Q_ARG(int, width),
                                      Q_ARG(int, height));
        };
    };
    auto click = [this](const char* button) { return [=] { Click(button); }; };
    const Case cases[] = {
        {100, 300, 0, 480, release(0, 400, 200, 480), 400, 600, 0, 480,
         {"DSPSubregionRight=600", "DSPSubregionLeft=400"}},
        {100, 300, 0, 480, release(0, 50, 100, 480), 50, 150, 0, 480, {"DSPSubregionLeft=50", "DSPSubregionRight=150"}},
        {0, 640, 100, 200, release(250, 0, 640, 100), 0, 640, 250, 350,
         {"DSPSubregionBottom=350", "DSPSubregionTop=250"}},
        {0, 640, 100, 200, release(20, 0, 640, 50), 0, 640, 20, 70, {"DSPSubregionTop=20", "DSPSubregionBottom=70"}},
        {10, 100, 0, 50, click("m_ButtonQuarter"), 160, 480, 120, 360, {}},
        {500, 600, 400, 470, click("m_ButtonSixteenth"), 240, 400, 180, 300, {}},
        {500, 600, 400, 470, click("m_ButtonFull"), 0, 640, 0, 480, {}},
    };
    for (const Case& c : cases) {
        auto camera = MakeDSPCamera();
        SubregionReplay replay;
        replay.edges = {{"DSPSubregionLeft", c.left}, {"DSPSubregionRight", c.right}, {"DSPSubregionTop", c.top},
                        {"DSPSubregionBottom", c.bottom}};
        for (const auto& edge : replay.edges)
            camera->ChangeInteger(edge.first, edge.second);
        Build(camera);
        c.act();
        const std::string what = std::to_string(c.endLeft) + ", " + std::to_string(c.endTop);
        ASSERT_NO_FATAL_FAILURE(ReplaySubregionWrites(m_Simulated->Journal(), replay)) << what;
        if (!c.movingEdges.empty()) {
            const bool horizontal = c.movingEdges[0].find("Left") != std::string::npos ||
                                    c.movingEdges[0].find("Right") != std::string::npos;
            EXPECT_EQ(horizontal ? replay.horizontal : replay.vertical, c.movingEdges) << what;
        }
        EXPECT_EQ(Integer("DSPSubregionLeft"), c.endLeft) << what;
        EXPECT_EQ(Integer("DSPSubregionRight"), c.endRight) << what;
        EXPECT_EQ(Integer("DSPSubregionTop"), c.endTop) << what;
        EXPECT_EQ(Integer("DSPSubregionBottom"), c.endBottom) << what;
        TearDown();
    }
}

// A subregion the camera reports out of order still ends where the released band is: the far
// edge goes first whenever the near one would pass the current far edge.
TEST_F(AutoROIWidgetTest, ABandReleasedOverASubregionOutOfOrderKeepsEachWriteValid)
{
    auto camera = MakeDSPCamera();
    camera->ChangeInteger("DSPSubregionLeft", 100);
    camera->ChangeInteger("DSPSubregionRight", 300);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    ShowWithoutTimedRefresh();
    ASSERT_TRUE(ChangeAndDeliver("DSPSubregionLeft", 500));
    RefreshNow();
    m_Simulated->ClearJournal();
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 0), Q_ARG(int, 400), Q_ARG(int, 200),
                              Q_ARG(int, 480));
    SubregionReplay replay;
    replay.edges = {{"DSPSubregionLeft", 500}, {"DSPSubregionRight", 300}, {"DSPSubregionTop", 0},
                    {"DSPSubregionBottom", 480}};
    ASSERT_NO_FATAL_FAILURE(ReplaySubregionWrites(m_Simulated->Journal(), replay));
    EXPECT_EQ(replay.horizontal, (std::vector<std::string>{"DSPSubregionRight=600", "DSPSubregionLeft=400"}));
    EXPECT_EQ(Integer("DSPSubregionLeft"), 400);
    EXPECT_EQ(Integer("DSPSubregionRight"), 600);
}

// An area: offsets and sizes, as the camera holds it.
struct Area
{
    long long left, top, width, height;
};

// Replays the camera's writes of its area from the start, expecting the area inside the image
// after each; answers the writes sorted, for comparing with the writes of the end area.
void ReplayAreaWrites(const std::vector<std::string>& journal, const std::string& prefix, const Area& start,
                      std::vector<std::string>& sorted, const ImagePlace& place = kImageWithoutOffsets)
{
    std::map<std::string, long long> area = {{prefix + "OffsetX", start.left},
                                             {prefix + "OffsetY", start.top},
                                             {prefix + "Width", start.width},
                                             {prefix + "Height", start.height}};
    for (const std::string& write : journal) {
        const size_t equals = write.find('=');
        ASSERT_NE(equals, std::string::npos) << write;
        area[write.substr(0, equals)] = std::stoll(write.substr(equals + 1));
        EXPECT_LE(area[prefix + "OffsetX"] + area[prefix + "Width"], place.left + 1000) << "after " << write;
        EXPECT_LE(area[prefix + "OffsetY"] + area[prefix + "Height"], place.top + 800) << "after " << write;
    }
    sorted = journal;
    std::sort(sorted.begin(), sorted.end());
}

// On a camera that keeps its area inside the image, a released band and every preset reach the
// area they aim at: each offset and size is written once, the size before its offset when the
// offset moves away from the image's corner. The areas are in image pixels; AutoModeRegion
// cameras also with the image away from the sensor's corner.
TEST_F(AutoROIWidgetTest, BandsAndPresetsKeepAnOffsetAndSizeAreaInsideTheImageAtEveryWrite)
{
    auto release = [this](int top, int left, int width, int height) {
        return [=] {
            QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, top), Q_ARG(int, left), Q_ARG(int, width),
                                      Q_ARG(int, height));
        };
    };
    auto click = [this](const char* button) { return [=] { Click(button); }; };
    const struct
    {
        const char* what;
        Area start;
        std::function<void()> act;
        Area end;
    } cases[] = {
        {"band to the lower right", {0, 0, 1000, 800}, release(400, 500, 200, 100), {500, 400, 200, 100}},
        {"band over the image", {750, 600, 250, 200}, release(0, 0, 1000, 800), {0, 0, 1000, 800}},
        {"band to the upper left", {600, 500, 300, 200}, release(100, 200, 600, 500), {200, 100, 600, 500}},
        {"1/4 from the image", {0, 0, 1000, 800}, click("m_ButtonQuarter"), {250, 200, 500, 400}},
        {"1/16 from the image", {0, 0, 1000, 800}, click("m_ButtonSixteenth"), {375, 300, 250, 200}},
        {"1/4 from 1/16", {375, 300, 250, 200}, click("m_ButtonQuarter"), {250, 200, 500, 400}},
        {"1/16 from 1/4", {250, 200, 500, 400}, click("m_ButtonSixteenth"), {375, 300, 250, 200}},
        {"1/16 from the lower right", {900, 700, 100, 100}, click("m_ButtonSixteenth"), {375, 300, 250, 200}},
        {"Full from the lower right", {900, 700, 100, 100}, click("m_ButtonFull"), {0, 0, 1000, 800}},
        // the axes moving opposite ways; offsets and sizes growing together, or shrinking
        {"band to the lower left", {700, 0, 300, 800}, release(500, 100, 200, 300), {100, 500, 200, 300}},
        {"band to the upper right", {0, 500, 1000, 300}, release(100, 600, 300, 500), {600, 100, 300, 500}},
        {"band grown, lower right", {0, 0, 100, 100}, release(200, 300, 500, 400), {300, 200, 500, 400}},
        {"band shrunk, upper left", {900, 700, 100, 100}, release(100, 100, 50, 50), {100, 100, 50, 50}},
        {"band along the far edges", {492, 790, 508, 10}, release(791, 500, 500, 9), {500, 791, 500, 9}},
    };
    const struct
    {
        std::string prefix;
        ImagePlace place;
    } cameras[] = {{"AutofunctionAOI", kImageWithoutOffsets},
                   {"AutoModeRegion", kImageWithoutOffsets},
                   {"AutoModeRegion", {true, 16, 8}}};
    for (const auto& kind : cameras) {
        const std::string& prefix = kind.prefix;
        const ImagePlace& place = kind.place;
        // From image pixels to the camera's.
        auto onCamera = [&place](const Area& area) {
            return Area{area.left + place.left, area.top + place.top, area.width, area.height};
        };
        for (const auto& c : cases) {
            const std::string what = prefix + " at " + std::to_string(place.left) + ", " + c.what;
            const Area start = onCamera(c.start), end = onCamera(c.end);
            auto camera = MakeBoundedAreaCamera(prefix, 1, place);
            // Sizes first: the area starts inside the image at every step.
            camera->ChangeInteger(prefix + "Width", start.width);
            camera->ChangeInteger(prefix + "Height", start.height);
            camera->ChangeInteger(prefix + "OffsetX", start.left);
            camera->ChangeInteger(prefix + "OffsetY", start.top);
            ASSERT_NO_FATAL_FAILURE(Build(camera)) << what;
            m_Simulated->ClearJournal();
            c.act();
            std::vector<std::string> writes;
            ASSERT_NO_FATAL_FAILURE(ReplayAreaWrites(m_Simulated->Journal(), prefix, start, writes, place))
                << what;
            std::vector<std::string> expected = {prefix + "Height=" + std::to_string(end.height),
                                                 prefix + "OffsetX=" + std::to_string(end.left),
                                                 prefix + "OffsetY=" + std::to_string(end.top),
                                                 prefix + "Width=" + std::to_string(end.width)};
            EXPECT_EQ(writes, expected) << what;
            EXPECT_EQ(Integer((prefix + "OffsetX").c_str()), end.left) << what;
            EXPECT_EQ(Integer((prefix + "OffsetY").c_str()), end.top) << what;
            EXPECT_EQ(Integer((prefix + "Width").c_str()), end.width) << what;
            EXPECT_EQ(Integer((prefix + "Height").c_str()), end.height) << what;
            TearDown();
        }
    }
}

// Presets clicked one after another, before any refresh has brought the camera's ranges into
// the spin boxes: each reaches its area, and the area stays inside the image at every write.
TEST_F(AutoROIWidgetTest, PresetsOneAfterAnotherEachReachTheirArea)
{
    const std::pair<const char*, Area> clicks[] = {
        {"m_ButtonQuarter", {250, 200, 500, 400}}, {"m_ButtonFull", {0, 0, 1000, 800}},
        {"m_ButtonSixteenth", {375, 300, 250, 200}}, {"m_ButtonFull", {0, 0, 1000, 800}},
        {"m_ButtonSixteenth", {375, 300, 250, 200}}, {"m_ButtonQuarter", {250, 200, 500, 400}},
        {"m_ButtonSixteenth", {375, 300, 250, 200}}};
    for (const std::string prefix : {"AutofunctionAOI", "AutoModeRegion"}) {
        ASSERT_NO_FATAL_FAILURE(Build(MakeBoundedAreaCamera(prefix, 1))) << prefix;
        m_Simulated->ClearJournal();
        std::string done;
        for (const auto& click : clicks) {
            Click(click.first);
            done += std::string(done.empty() ? "" : ", ") + click.first;
            const Area& area = click.second;
            EXPECT_EQ(Integer((prefix + "OffsetX").c_str()), area.left) << prefix << ": " << done;
            EXPECT_EQ(Integer((prefix + "OffsetY").c_str()), area.top) << prefix << ": " << done;
            EXPECT_EQ(Integer((prefix + "Width").c_str()), area.width) << prefix << ": " << done;
            EXPECT_EQ(Integer((prefix + "Height").c_str()), area.height) << prefix << ": " << done;
        }
        std::vector<std::string> writes;
        ASSERT_NO_FATAL_FAILURE(ReplayAreaWrites(m_Simulated->Journal(), prefix, {0, 0, 1000, 800}, writes))
            << prefix;
        TearDown();
    }
}

// A band released past the grid of the offsets: the sizes are cut to the room the snapped
// offsets leave, and nothing but the four ordered writes reaches the camera.
TEST_F(AutoROIWidgetTest, CuttingTheSizesOfAReleasedBandWritesNothingOutOfOrder)
{
    auto camera = MakeBoundedAreaCamera("AutofunctionAOI", 8);
    camera->ChangeInteger("AutofunctionAOIWidth", 100);
    camera->ChangeInteger("AutofunctionAOIHeight", 100);
    camera->ChangeInteger("AutofunctionAOIOffsetX", 496);
    camera->ChangeInteger("AutofunctionAOIOffsetY", 400);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    m_Simulated->ClearJournal();
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 13), Q_ARG(int, 21), Q_ARG(int, 979),
                              Q_ARG(int, 787));
    const std::vector<std::string> expected = {"AutofunctionAOIOffsetX=24", "AutofunctionAOIOffsetY=16",
                                               "AutofunctionAOIHeight=784", "AutofunctionAOIWidth=976"};
    EXPECT_EQ(m_Simulated->Journal(), expected);
}

// Areas of this generation count from the sensor's corner, the band from the image's.
TEST_F(AutoROIWidgetTest, ReleasingTheBandAddsTheImageOffsetOnModeRegionCameras)
{
    auto camera = SimulatedSystem::MakeCamera("MODE-2");
    camera->AddInteger("Width", 640, 8, 4096, 8);
    camera->AddInteger("Height", 480, 8, 4096, 8);
    camera->AddInteger("OffsetX", 16, 0, 4096, 1);
    camera->AddInteger("OffsetY", 8, 0, 4096, 1);
    camera->AddInteger("AutoModeRegionOffsetX", 0, 0, 4096, 1);
    camera->AddInteger("AutoModeRegionOffsetY", 0, 0, 4096, 1);
    camera->AddInteger("AutoModeRegionWidth", 640, 1, 4096, 1);
    camera->AddInteger("AutoModeRegionHeight", 480, 1, 4096, 1);
    Build(camera);
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 40), Q_ARG(int, 100), Q_ARG(int, 200),
                              Q_ARG(int, 100));
    EXPECT_EQ(Spin("m_SpinLeft")->value(), 116);
    EXPECT_EQ(Spin("m_SpinTop")->value(), 48);
    EXPECT_EQ(Integer("AutoModeRegionOffsetX"), 116);
    EXPECT_EQ(Integer("AutoModeRegionOffsetY"), 48);
    EXPECT_EQ(Integer("AutoModeRegionWidth"), 200);
}

TEST_F(AutoROIWidgetTest, PresetsCentreAQuarterOrASixteenthOrCoverTheImage)
{
    struct Case
    {
        const char* button;
        long long left, top, width, height;
    };
    const Case cases[] = {{"m_ButtonQuarter", 250, 200, 500, 400},
                          {"m_ButtonSixteenth", 375, 300, 250, 200},
                          {"m_ButtonFull", 0, 0, 1000, 800}};
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 1, 1)));
    for (const Case& c : cases) {
        Click(c.button);
        EXPECT_EQ(Integer("AutofunctionAOIOffsetX"), c.left) << c.button;
        EXPECT_EQ(Integer("AutofunctionAOIOffsetY"), c.top) << c.button;
        EXPECT_EQ(Integer("AutofunctionAOIWidth"), c.width) << c.button;
        EXPECT_EQ(Integer("AutofunctionAOIHeight"), c.height) << c.button;
    }
}

// On an image of odd size the centred area starts half-way between pixels: the camera gets the
// edges the spin boxes show, so that the area keeps its size.
TEST_F(AutoROIWidgetTest, PresetsOnAnOddImageKeepTheSubregionsSize)
{
    auto camera = SimulatedSystem::MakeCamera("DSP-1");
    camera->AddInteger("Width", 645, 1, 645, 1);
    camera->AddInteger("Height", 481, 1, 481, 1);
    for (const char* edge : {"DSPSubregionLeft", "DSPSubregionTop"})
        camera->AddInteger(edge, 0, 0, 1000, 1);
    camera->AddInteger("DSPSubregionRight", 645, 0, 1000, 1);
    camera->AddInteger("DSPSubregionBottom", 481, 0, 1000, 1);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    Click("m_ButtonQuarter");
    EXPECT_EQ(Integer("DSPSubregionRight") - Integer("DSPSubregionLeft"), 322);
    EXPECT_EQ(Integer("DSPSubregionBottom") - Integer("DSPSubregionTop"), 240);
    EXPECT_EQ(double(Integer("DSPSubregionLeft")), Spin("m_SpinLeft")->value());
    EXPECT_EQ(double(Integer("DSPSubregionTop")), Spin("m_SpinTop")->value());
}

TEST_F(AutoROIWidgetTest, SubregionEdgesOutOfOrderOrBeyondTheImageAreReported)
{
    struct Case
    {
        long long right;
        const char* message;
    };
    const Case cases[] = {{5, "Invalid settings: Left > Right! "},
                          {700, "Invalid settings: Right > ROI Width! "},
                          {300, "Invalid settings: "}};
    ASSERT_NO_FATAL_FAILURE(Build(MakeDSPCamera()));
    ShowWithoutTimedRefresh();
    QLabel* label = Label("m_LabelHorizontalError");
    for (const Case& c : cases) {
        ASSERT_TRUE(ChangeAndDeliver("DSPSubregionRight", c.right));
        RefreshNow();
        EXPECT_EQ(label->text().toStdString(), c.message) << c.right;
        EXPECT_EQ(label->isVisible(), c.right != 300) << c.right;
    }
}

TEST_F(AutoROIWidgetTest, AnUnusableSubregionIsReportedAndReplacedByTheFullImage)
{
    auto camera = MakeDSPCamera();
    camera->ChangeInteger("DSPSubregionTop", 500);
    camera->ChangeInteger("DSPSubregionBottom", 400);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    EXPECT_EQ(Label("m_LabelVerticalError")->text(), "Invalid settings: Top > Bottom! Top > ROI Height! ");
    const std::vector<std::string> expected = {"DSPSubregionLeft=0", "DSPSubregionTop=0", "DSPSubregionRight=640",
                                               "DSPSubregionBottom=480"};
    EXPECT_EQ(m_Simulated->Journal(), expected);
}

TEST_F(AutoROIWidgetTest, AnAreaBeyondTheImageIsReportedAndSwitchedOff)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(640, 480, 8)));
    ShowWithoutTimedRefresh();
    m_Simulated->ClearJournal();
    ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIWidth", 100));
    ASSERT_TRUE(ChangeAndDeliver("AutofunctionAOIOffsetX", 600));
    QLabel* label = Label("m_LabelHorizontalError");
    RefreshNow();
    EXPECT_EQ(label->text().toStdString(), "Invalid settings: Width + OffsetX > AOI Width");
    EXPECT_TRUE(label->isVisible());
    const std::vector<std::string> journal = m_Simulated->Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "AutofunctionAOIEnable=false"), journal.end());
    EXPECT_FALSE(m_Widget->findChild<QCheckBox*>("m_CBEnable")->isChecked());
}

TEST_F(AutoROIWidgetTest, TheRefreshThatSwitchesTheAreaOffNeitherProcessesEventsNorDeadlocks)
{
    auto camera = MakeAOICamera(640, 480, 8);
    camera->ChangeInteger("AutofunctionAOIWidth", 100);
    camera->ChangeInteger("AutofunctionAOIOffsetX", 600);
    ASSERT_NO_FATAL_FAILURE(Build(camera));
    bool ranEarly = false;
    QMetaObject::invokeMethod(m_Widget, [&ranEarly] { ranEarly = true; }, Qt::QueuedConnection);
    // The show's refresh runs under the base's mutex with the observers registered.
    m_Page->show();
    EXPECT_FALSE(ranEarly);
    const std::vector<std::string> journal = m_Simulated->Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "AutofunctionAOIEnable=false"), journal.end());
    Refresh();
    EXPECT_TRUE(ranEarly);
}

TEST_F(AutoROIWidgetTest, IncrementsBelowOneCountAsOne)
{
    // Size increments of 0, and float offsets that give the spin boxes a step below 1.
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8, 0, true)));
    Click("m_ButtonFull");
    EXPECT_EQ(Spin("m_SpinHeight")->value(), 800);
    EXPECT_EQ(Spin("m_SpinWidth")->value(), 1000);
    QMetaObject::invokeMethod(m_Widget, "OnSendGeometry", Q_ARG(int, 13), Q_ARG(int, 21), Q_ARG(int, 500),
                              Q_ARG(int, 300));
    EXPECT_EQ(m_Simulated->Peek("AutofunctionAOIOffsetX").real, 21.0);
    EXPECT_EQ(m_Simulated->Peek("AutofunctionAOIOffsetY").real, 13.0);
}

TEST_F(AutoROIWidgetTest, ExposureLimitsKeepTheirLastDigitWhenLarge)
{
    ASSERT_NO_FATAL_FAILURE(Build(MakeAOICamera(1000, 800, 8)));
    QDoubleSpinBox* minimum = Spin("m_SpinExpAutoMin");
    ASSERT_EQ(minimum->decimals(), 2);
    minimum->setValue(1000000.13);
    EXPECT_NEAR(m_Simulated->Peek("ExposureAutoMin").real, 1000000.13, 1e-6);
}

} // namespace

namespace {

// Sends the host's streaming state.
class StreamingSource : public QObject
{
    Q_OBJECT
signals:
    void camIsStreaming(bool streaming);
};

TEST_F(AutoROIWidgetTest, TheHostsStreamingStateReachesTheTabThroughThePlugIn)
{
    auto camera = SimulatedSystem::MakeCamera("MODE-2");
    camera->AddInteger("Width", 640, 8, 640, 8);
    camera->AddInteger("Height", 480, 8, 480, 8);
    camera->AddInteger("AutoModeRegionOffsetX", 0, 0, 632, 1);
    camera->AddInteger("AutoModeRegionOffsetY", 0, 0, 472, 1);
    camera->AddInteger("AutoModeRegionWidth", 640, 8, 640, 1);
    camera->AddInteger("AutoModeRegionHeight", 480, 8, 480, 1);
    ASSERT_NO_FATAL_FAILURE(Start(camera));
    QPluginLoader loader(AOI_PAGE);
    auto* plugin = qobject_cast<TabExtensionInterface*>(loader.instance());
    ASSERT_TRUE(plugin) << loader.errorString().toStdString();
    EXPECT_EQ(loader.instance(), loader.instance());
    StreamingSource source;
    EXPECT_FALSE(plugin->ConnectResetFPS(&source, SLOT(deleteLater())));
    EXPECT_TRUE(plugin->ConnectCamIsStreaming(&source, SIGNAL(camIsStreaming(bool))));
    m_Page = new QWidget;
    ASSERT_EQ(plugin->CreateWidget(m_Features, m_Page), 0);
    // The plug-in holds its own copy of the tab's class: found by name.
    auto* left = m_Page->findChild<QDoubleSpinBox*>("m_SpinLeft");
    ASSERT_TRUE(left);
    emit source.camIsStreaming(true);
    EXPECT_FALSE(left->isEnabled());
    emit source.camIsStreaming(false);
    EXPECT_TRUE(left->isEnabled());
}

TEST_F(AutoROIWidgetTest, AnUnusableRangeFromTheCameraIsMadeUsableInsteadOfAborting)
{
    // (minimum, maximum): crossed, reaching below the image, or none at all
    // (a float feature without limits).
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const auto& range :
         {std::make_pair(50.0, 20.0), std::make_pair(-20.0, 600.0), std::make_pair(none, none)}) {
        TearDown();
        auto camera = MakeDSPCamera();
        if (std::isnan(range.first))
            camera->AddFloat("DSPSubregionLeft", 10, range.first, range.second);
        else
            camera->AddInteger("DSPSubregionLeft", 10, static_cast<long long>(range.first),
                               static_cast<long long>(range.second), 1);
        ASSERT_NO_FATAL_FAILURE(Build(camera));
        ShowWithoutTimedRefresh();
        ASSERT_TRUE(ChangeAndDeliver("DSPSubregionLeft", 12));
        RefreshNow();
        QDoubleSpinBox* left = Spin("m_SpinLeft");
        EXPECT_GE(left->minimum(), 0) << range.first;
        EXPECT_LE(left->minimum(), left->maximum()) << range.first;
    }
}

} // namespace

#include "AutoROIWidgetTest.moc"
