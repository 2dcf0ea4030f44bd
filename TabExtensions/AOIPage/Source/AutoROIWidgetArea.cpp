// The area group: image size, spin boxes and their slots, the rubber band
// exchange and loading the area from the camera.
#include "AutoROIWidget.h"

#include "QSpinBoxMouseEventfilter.h"
#include "rubberbandlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// How long m_TrustedUpdate stays set after a band's area was written, until OnResetTrustedUpdate
// clears it.
constexpr int kTrustedUpdateMs = 250;

// An increment the area arithmetic can divide by: below 1 (unreadable, 0, a
// float feature's fraction) counts as 1.
double UsableIncrement(double increment)
{
    // NaN fails the comparison too and gives 1, while an increment of 4 stays 4.
    return increment >= 1.0 ? increment : 1.0;
}

// Drops the fraction towards zero: 7.9 gives 7 and -7.9 gives -7. NaN and infinity give 0, as
// casting them would be undefined; a finite value must fit qint64.
qint64 Truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

qint64 AutoROIWidget::GetROIWidth() const
{
    // Cameras of the other two generations take the plain image width, without increment or
    // offset.
    if (!m_pFeatureManager->FeatureExists("AutofunctionAOIWidth"))
        return Truncated(m_pFeatureManager->GetValue("Width"));
    double offsetMinimum = 0, offsetMaximum = 0;
    m_pFeatureManager->GetRange("AutofunctionAOIOffsetY", offsetMinimum, offsetMaximum);
    const double increment = UsableIncrement(m_pFeatureManager->GetIncrement("AutofunctionAOIWidth"));
    double minimum = -1, maximum = -1;
    const double width = m_pFeatureManager->GetRange("Width", minimum, maximum);
    return Truncated(width / increment * increment + offsetMinimum);
}

// The result is kept in m_ROIHeight, which limits the band and the spin boxes until UpdateROISize
// reads it again.
qint64 AutoROIWidget::GetROIHeight() const
{
    if (!m_pFeatureManager->FeatureExists("AutofunctionAOIHeight"))
        return Truncated(m_pFeatureManager->GetValue("Height"));
    double heightMinimum = 0, heightMaximum = 0;
    const double height = m_pFeatureManager->GetRange("Height", heightMinimum, heightMaximum);
    double offsetMinimum = 0, offsetMaximum = 0;
    m_pFeatureManager->GetRange("AutofunctionAOIOffsetX", offsetMinimum, offsetMaximum);
    const double increment = UsableIncrement(m_pFeatureManager->GetIncrement("AutofunctionAOIHeight"));
    const qint64 wholeHeight = Truncated(height);
    // The remainder below needs a whole divisor of at least 1, or it would divide by zero.
    const qint64 step = std::max<qint64>(Truncated(increment), 1);
    // A height that is no multiple of the step first loses the minimum height: 1082 with step 4
    // and minimum 2 leaves 1080, while 1080 itself loses nothing.
    const double skip = wholeHeight % step != 0 ? heightMinimum : 0.0;
    return Truncated((wholeHeight - skip) / increment * increment + offsetMinimum);
}

// The label gets the image size at construction, so m_ROIWidth and m_ROIHeight must be current,
// and a new size needs a new label (see UpdateROISize). Its three signals split a drag into
// phases: the start pauses the refresh, updates are shown in the spin boxes, and the sent geometry
// is written to the camera.
RubberBandLabel* AutoROIWidget::CreateRubberBandLabel()
{
    auto* label = new RubberBandLabel(static_cast<int>(m_ROIWidth), static_cast<int>(m_ROIHeight), Qt::darkGreen);
    ui.grid_AutoROI->addWidget(label, 0, 0, 1, 1);
    connect(label, &RubberBandLabel::SendGeometry, this, &AutoROIWidget::OnSendGeometry);
    connect(label, &RubberBandLabel::UpdateGeometry, this, &AutoROIWidget::OnUpdateGeometry);
    connect(label, &RubberBandLabel::GeometryChangeStarted, this, &AutoROIWidget::OnGeometryChangeStarted);
    return label;
}

void AutoROIWidget::SetupSpinBox(QDoubleSpinBox* spinBox)
{
    spinBox->setMinimumWidth(60);
    spinBox->setMaximumWidth(90);
    spinBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Takes focus by Tab and click but not by the wheel, so scrolling over the tab does not move
    // the focus into a box.
    spinBox->setFocusPolicy(Qt::StrongFocus);
    spinBox->setEnabled(true);
    // The area is counted in whole pixels; the box rounds a fractional value it is given.
    spinBox->setDecimals(0);
}

// Builds the group once for all generations: the six spin boxes exist on each camera, and the
// features decide which are connected for writing, which only show a derived value, and which
// captions and check boxes appear. Values are not loaded here; UpdateAreaControls does that
// afterwards.
void AutoROIWidget::CreateAreaControls()
{
    const FeatureManager& features = *m_pFeatureManager;
    // Read first, because CreateRubberBandLabel below passes both sizes to the label.
    m_ROIWidth = GetROIWidth();
    m_ROIHeight = GetROIHeight();
    ui.gb_AutoROI->setMaximumWidth(350);
    if (features.FeatureExists("AutofunctionAOIHeight"))
        ui.gb_AutoROI->setTitle(tr("Autofunction AOI"));
    else if (features.FeatureExists("AutoModeRegionHeight"))
        ui.gb_AutoROI->setTitle(tr("AutoMode ROI"));
    else
        ui.gb_AutoROI->setTitle(tr("Autofunction ROI"));
    m_RubberBandLabel = CreateRubberBandLabel();

    auto* box = new QGroupBox;
    box->setFixedHeight(200);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (features.FeatureExists("AutofunctionAOIHeight"))
        box->setTitle(tr("Autofunction AOI"));
    else if (features.FeatureExists("DSPSubregionTop"))
        box->setTitle(tr("DSPSubregion"));
    else
        box->setTitle(tr("AutoModeRegion"));

    // Holds the addresses of the members, so that one loop can create the boxes and a later one
    // can set them up.
    QDoubleSpinBox** spinBoxes[] = {&m_SpinTop, &m_SpinLeft, &m_SpinRight, &m_SpinBottom, &m_SpinWidth, &m_SpinHeight};
    for (QDoubleSpinBox** spinBox : spinBoxes)
        *spinBox = new QDoubleSpinBox;
    // The filters are created without a parent, so the destructor has to delete them.
    m_FilterTop = new QSpinBoxMouseEventFilter;
    m_SpinTop->installEventFilter(m_FilterTop);
    m_FilterLeft = new QSpinBoxMouseEventFilter;
    m_SpinLeft->installEventFilter(m_FilterLeft);
    m_FilterWidth = new QSpinBoxMouseEventFilter;
    m_SpinWidth->installEventFilter(m_FilterWidth);
    m_FilterHeight = new QSpinBoxMouseEventFilter;
    m_SpinHeight->installEventFilter(m_FilterHeight);
    // Without keyboard tracking a typed number is reported once, when it is finished: typing 1200
    // writes 1200 to the camera and not 1, 12 and 120 before it.
    for (QDoubleSpinBox** spinBox : spinBoxes) {
        (*spinBox)->setKeyboardTracking(false);
        SetupSpinBox(*spinBox);
        // Each box that can write a feature has to be registered here, or loading it would write
        // its value back to the camera.
        m_ControlBlocker.Add(*spinBox);
    }

    // On cameras with offsets the same two boxes hold the offset, hence the different captions.
    m_LabelTop = new QLabel(features.FeatureExists("DSPSubregionTop") ? tr("Top:") : tr("OffsetY:"));
    m_LabelLeft = new QLabel(features.FeatureExists("DSPSubregionLeft") ? tr("Left:") : tr("OffsetX:"));
    m_LabelRight = new QLabel(tr("Right:"));
    m_LabelBottom = new QLabel(tr("Bottom:"));
    m_LabelWidth = new QLabel(tr("Width:"));
    m_LabelHeight = new QLabel(tr("Height:"));
    // Both messages start hidden; EdgeMessage shows the one whose axis has a fault.
    for (QLabel** message : {&m_LabelVerticalError, &m_LabelHorizontalError}) {
        *message = new QLabel;
        (*message)->setStyleSheet("QLabel {color : red; }");
        (*message)->hide();
    }

    auto* grid = new QGridLayout;
    // The check box exists only with its feature. Elsewhere m_CBEnable stays null, so code that
    // uses it must test it first.
    if (features.FeatureExists("AutofunctionAOIEnable")) {
        m_CBEnable = new QCheckBox;
        m_LabelEnable = new QLabel(tr("Enable: "));
        grid->addWidget(m_LabelEnable, 0, 1, 1, 1, Qt::AlignCenter);
        grid->addWidget(m_CBEnable, 0, 2, 1, 2);
        connect(m_CBEnable, &QCheckBox::stateChanged, this, &AutoROIWidget::OnEnableStateChanged);
        m_ControlBlocker.Add(m_CBEnable);
    }
    if (features.FeatureExists("AutofunctionAOIShowArea")) {
        m_CBShowArea = new QCheckBox;
        m_LabelShowArea = new QLabel(tr("Show Area: "));
        grid->addWidget(m_LabelShowArea, 0, 5, 1, 1, Qt::AlignCenter);
        grid->addWidget(m_CBShowArea, 0, 6, 1, 2);
        connect(m_CBShowArea, &QCheckBox::stateChanged, this, &AutoROIWidget::OnShowAreaStateChanged);
        m_ControlBlocker.Add(m_CBShowArea);
    }
    // Captions sit in the given column and their boxes span the next two: the top caption is in
    // column 1 with its box in 2 and 3, the left caption in 5 with its box in 6 and 7.
    const struct
    {
        QLabel* caption;
        QDoubleSpinBox* spinBox;
        int row, column;
    } cells[] = {{m_LabelTop, m_SpinTop, 1, 1},       {m_LabelLeft, m_SpinLeft, 1, 5},
                 {m_LabelBottom, m_SpinBottom, 2, 1}, {m_LabelRight, m_SpinRight, 2, 5},
                 {m_LabelHeight, m_SpinHeight, 3, 1}, {m_LabelWidth, m_SpinWidth, 3, 5}};
    for (const auto& cell : cells) {
        grid->addWidget(cell.caption, cell.row, cell.column, 1, 1, Qt::AlignRight);
        grid->addWidget(cell.spinBox, cell.row, cell.column + 1, 1, 2);
    }
    grid->addWidget(m_LabelVerticalError, 4, 1, 1, 6);
    grid->addWidget(m_LabelHorizontalError, 5, 1, 1, 6);

    m_ButtonFull = new QPushButton(tr("Full"));
    m_ButtonQuarter = new QPushButton(tr("1/4"));
    m_ButtonSixteenth = new QPushButton(tr("1/16"));
    for (QPushButton* button : {m_ButtonFull, m_ButtonQuarter, m_ButtonSixteenth})
        button->setMaximumHeight(18);
    grid->addWidget(m_ButtonFull, 6, 2, 1, 1, Qt::AlignLeft);
    grid->addWidget(m_ButtonQuarter, 6, 3, 1, 3, Qt::AlignCenter);
    grid->addWidget(m_ButtonSixteenth, 6, 6, 1, 1, Qt::AlignRight);
    // Setting the layout makes the box the parent of the widgets added to the grid, and adding the
    // box to the form's grid gives it a parent in turn. That is what frees these objects.
    box->setLayout(grid);
    ui.grid_AutoROI->addWidget(box, 1, 0, 1, 1, Qt::AlignTop);

    // Gives a box both its connections: a changed value is written at once, and the end of editing
    // schedules a reading back from the camera. QOverload picks the double version of
    // valueChanged.
    auto connectSpin = [this](QDoubleSpinBox* spinBox, void (AutoROIWidget::*slot)(double)) {
        connect(spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, slot);
        connect(spinBox, &QDoubleSpinBox::editingFinished, this, &AutoROIWidget::OnSpinEditingFinished);
    };
    connectSpin(m_SpinTop, &AutoROIWidget::OnSpinTopValueChanged);
    connectSpin(m_SpinLeft, &AutoROIWidget::OnSpinLeftValueChanged);
    // Subregion cameras store edges, so width and height are derived and only shown; the other
    // generations store offset and size, so bottom and right are. The derived boxes have no slot
    // and are disabled after SetupSpinBox enabled them all.
    if (features.FeatureExists("DSPSubregionBottom")) {
        connectSpin(m_SpinRight, &AutoROIWidget::OnSpinRightValueChanged);
        connectSpin(m_SpinBottom, &AutoROIWidget::OnSpinBottomValueChanged);
        m_SpinWidth->setEnabled(false);
        m_SpinHeight->setEnabled(false);
    } else if (features.FeatureExists("AutofunctionAOIHeight", "AutoModeRegionHeight")) {
        connectSpin(m_SpinWidth, &AutoROIWidget::OnSpinWidthValueChanged);
        connectSpin(m_SpinHeight, &AutoROIWidget::OnSpinHeightValueChanged);
        m_SpinBottom->setEnabled(false);
        m_SpinRight->setEnabled(false);
    }
    const std::pair<QObject*, const char*> names[] = {
        {m_SpinTop, "m_SpinTop"},         {m_SpinLeft, "m_SpinLeft"},     {m_SpinRight, "m_SpinRight"},
        {m_SpinBottom, "m_SpinBottom"},   {m_SpinWidth, "m_SpinWidth"},   {m_SpinHeight, "m_SpinHeight"},
        {m_CBEnable, "m_CBEnable"},       {m_CBShowArea, "m_CBShowArea"}, {m_ButtonFull, "m_ButtonFull"},
        {m_ButtonQuarter, "m_ButtonQuarter"}, {m_ButtonSixteenth, "m_ButtonSixteenth"},
        {m_LabelVerticalError, "m_LabelVerticalError"}, {m_LabelHorizontalError, "m_LabelHorizontalError"}};
    // The check boxes may be null on cameras without their features and are then skipped.
    for (const auto& name : names) {
        if (name.first)
            name.first->setObjectName(name.second);
    }
    connect(m_ButtonFull, &QPushButton::clicked, this, &AutoROIWidget::OnROIFull);
    // Half of each side is a quarter of the area, and a quarter of each side is a sixteenth; the
    // captions name the area and the slots name the side.
    connect(m_ButtonQuarter, &QPushButton::clicked, this, &AutoROIWidget::OnROIHalf);
    connect(m_ButtonSixteenth, &QPushButton::clicked, this, &AutoROIWidget::OnROIQuarter);
}

// Reads the image size again and, if it changed, replaces the band label, whose size is set at
// construction. The members are updated before the new label is created, since it is built from
// them.
void AutoROIWidget::UpdateROISize()
{
    const qint64 oldWidth = m_ROIWidth;
    const qint64 oldHeight = m_ROIHeight;
    m_ROIWidth = GetROIWidth();
    m_ROIHeight = GetROIHeight();
    if (m_ROIWidth == oldWidth && m_ROIHeight == oldHeight)
        return;
    ui.grid_AutoROI->removeWidget(m_RubberBandLabel);
    // Later, not now: the refresh can run inside the old label's own release
    // handler (OnSendGeometry processes events), which must not lose its object.
    m_RubberBandLabel->hide();
    m_RubberBandLabel->deleteLater();
    m_RubberBandLabel = CreateRubberBandLabel();
    // The new label does not know the area yet, and the limits derived from the image size have
    // changed too.
    UpdateAreaControls();
}

// --- the spin boxes' writes

void AutoROIWidget::OnSpinTopValueChanged(double value)
{
    // The names are the alternatives of the three generations; a top edge and a vertical offset
    // are the same quantity. The value must already include the image offset on AutoModeRegion
    // cameras.
    m_pFeatureManager->SetValue("DSPSubregionTop", "AutofunctionAOIOffsetY", "AutoModeRegionOffsetY", value);
}

void AutoROIWidget::OnSpinLeftValueChanged(double value)
{
    m_pFeatureManager->SetValue("DSPSubregionLeft", "AutofunctionAOIOffsetX", "AutoModeRegionOffsetX", value);
}

void AutoROIWidget::OnSpinRightValueChanged(double value)
{
    // Only the subregion generation has a feature for the far edge. WriteSubregionEdges also calls
    // this slot directly, without going through the spin box.
    m_pFeatureManager->SetValue("DSPSubregionRight", value);
}

void AutoROIWidget::OnSpinBottomValueChanged(double value)
{
    m_pFeatureManager->SetValue("DSPSubregionBottom", value);
}

void AutoROIWidget::OnSpinWidthValueChanged(double value)
{
    // Subregion cameras have no size feature, which is why this slot is not connected for them.
    m_pFeatureManager->SetValue("AutofunctionAOIWidth", "AutoModeRegionWidth", value);
}

void AutoROIWidget::OnSpinHeightValueChanged(double value)
{
    m_pFeatureManager->SetValue("AutofunctionAOIHeight", "AutoModeRegionHeight", value);
}

void AutoROIWidget::OnSpinEditingFinished()
{
    // The delayed refresh lets the camera take the value first. Qt also reports the end of editing
    // when the focus leaves an unchanged box, so a refresh can follow without any write.
    ScheduleRefresh();
}

// --- the rubber band exchange

void AutoROIWidget::OnGeometryChangeStarted()
{
    // A refresh during the drag could put the camera's old area back under the mouse.
    // OnSendGeometry starts the timer again when the drag ends.
    StopRefreshTimer();
}

// Follows a band while it is dragged: the numbers change, but the camera gets nothing until
// OnSendGeometry.
void AutoROIWidget::OnUpdateGeometry(int top, int left, int width, int height)
{
    BlockControlSignals(true);
    ShowBandInSpinBoxes(top, left, width, height);
    BlockControlSignals(false);
}

// Callers must have blocked the signals, or each setValue would write its feature. Band
// coordinates count from the image's corner and the position boxes from the sensor's: with an
// image offset of 100, a band at left 20 and width 50 shows left 120, right 170 and width 50.
void AutoROIWidget::ShowBandInSpinBoxes(int top, int left, int width, int height)
{
    const int offX = ImageOffsetX();
    const int offY = ImageOffsetY();
    m_SpinTop->setValue(top + offY);
    m_SpinLeft->setValue(left + offX);
    m_SpinRight->setValue(left + width + offX);
    m_SpinBottom->setValue(top + height + offY);
    m_SpinWidth->setValue(width);
    m_SpinHeight->setValue(height);
}

namespace {

// Snaps a band edge onto the spin box's grid; a remainder above the grid
// rounds up to the next grid point.
qint64 SnapToSpinGrid(qint64 value, const QDoubleSpinBox* spinBox)
{
    // The grid starts at the box's minimum, and a step below 1 counts as 1 so that the remainder
    // is defined.
    const qint64 step = std::max<qint64>(Truncated(spinBox->singleStep()), 1);
    const qint64 base = Truncated(spinBox->minimum());
    const qint64 distance = value - base;
    if (distance % step == 0)
        return value;
    // With minimum 1 and step 8, the value 21 lies 20 from the base: two whole steps and a
    // remainder of 4, so it becomes 1 + 16 + 8 = 25. Division truncates towards zero, so a
    // negative distance needs no extra step to round up: -3 becomes 1.
    return base + step * (distance / step) + (distance % step > 0 ? step : 0);
}

} // namespace

void AutoROIWidget::OnSendGeometry(int top, int left, int width, int height)
{
    // Shown with the writes blocked: a spin box's own write would send its edge
    // before the one that keeps the area valid (left beyond right), or an
    // offset not yet snapped. The writes below go in a safe order.
    OnUpdateGeometry(top, left, width, height);
    // The band works in image pixels; the offsets are added back only where the values are
    // written.
    const int offX = ImageOffsetX();
    const int offY = ImageOffsetY();
    const FeatureManager& features = *m_pFeatureManager;
    if (features.FeatureExists("DSPSubregionTop")) {
        // Edges go out as dragged, without snapping; the order of the writes is what matters here.
        WriteSubregionEdges(top, left, left + width, top + height);
    } else if (features.FeatureExists("AutofunctionAOIHeight", "AutoModeRegionHeight")) {
        // Snapping can move the corner right or down, so the room left for the size is computed
        // from the snapped position.
        const qint64 snappedLeft = SnapToSpinGrid(left, m_SpinLeft);
        const qint64 snappedTop = SnapToSpinGrid(top, m_SpinTop);
        qint64 sizeHeight = height;
        qint64 sizeWidth = width;
        {
            // A size cut by its new maximum is written below, in order.
            const ControlSignalBlocker::Scope blocked(m_ControlBlocker);
            m_SpinHeight->setMaximum(double(m_ROIHeight - snappedTop));
            m_SpinWidth->setMaximum(double(m_ROIWidth - snappedLeft));
        }
        // Keeps offset plus size inside the image: with an image height of 1000 and a snapped top
        // of 904, a height of 100 is cut to 96.
        if (sizeHeight > m_ROIHeight - snappedTop)
            sizeHeight = m_ROIHeight - snappedTop;
        if (sizeWidth > m_ROIWidth - snappedLeft)
            sizeWidth = m_ROIWidth - snappedLeft;
        // Set only while the snapped corner still lies inside the image, and before the writes, so
        // that it already holds when their effects arrive.
        if (snappedLeft < m_ROIWidth && snappedTop < m_ROIHeight)
            m_TrustedUpdate = true;
        WriteOffsetsAndSizes(double(snappedTop + offY), double(snappedLeft + offX), double(sizeHeight),
                             double(sizeWidth));
        // Can run a refresh that replaces m_RubberBandLabel through UpdateROISize, so no pointer
        // to the label may be kept across this call.
        QApplication::processEvents();
        QTimer::singleShot(kTrustedUpdateMs, this, &AutoROIWidget::OnResetTrustedUpdate);
    }
    // Ends the pause begun in OnGeometryChangeStarted; each branch above has to reach it, or the
    // periodic refresh would stay off.
    StartRefreshTimer();
}

// Writes through the slots, not the spin boxes, so it works while the boxes' signals are blocked
// and does not depend on their ranges.
void AutoROIWidget::WriteSubregionEdges(double top, double left, double right, double bottom)
{
    typedef void (AutoROIWidget::*EdgeWrite)(double);
    // Moving away from the origin writes the far edge first, so that the
    // camera never sees the near edge beyond the far one; so does any move
    // whose near edge would pass the current far edge (a subregion the camera
    // reports out of order).
    const auto writeAxis = [this](const char* nearName, const char* farName, double nearEdge, double farEdge,
                                  EdgeWrite writeNear, EdgeWrite writeFar) {
        const qint64 currentFar = Truncated(m_pFeatureManager->GetValue(farName));
        // Moving 100..200 to 300..400 writes the far edge first and passes through 100..400; near
        // first would give 300..200. Moving it to 0..50 writes near first and passes through
        // 0..200. If the camera reports 300..200 and 250..280 is wanted, the second test puts the
        // far edge first.
        if ((Truncated(m_pFeatureManager->GetValue(nearName)) < nearEdge && currentFar < farEdge) ||
            nearEdge >= currentFar) {
            (this->*writeFar)(farEdge);
            (this->*writeNear)(nearEdge);
        } else {
            (this->*writeNear)(nearEdge);
            (this->*writeFar)(farEdge);
        }
    };
    // The two axes do not constrain each other, so they can be written one after the other.
    writeAxis("DSPSubregionLeft", "DSPSubregionRight", left, right, &AutoROIWidget::OnSpinLeftValueChanged,
              &AutoROIWidget::OnSpinRightValueChanged);
    writeAxis("DSPSubregionTop", "DSPSubregionBottom", top, bottom, &AutoROIWidget::OnSpinTopValueChanged,
              &AutoROIWidget::OnSpinBottomValueChanged);
}

void AutoROIWidget::WriteOffsetsAndSizes(double top, double left, double height, double width)
{
    // With the current area inside the image, a size written beside the current
    // offset fits when the offset grows, and a new offset beside the current
    // size fits when it shrinks.
    const bool leftLast = left > m_pFeatureManager->GetValue("AutofunctionAOIOffsetX", "AutoModeRegionOffsetX");
    const bool topLast = top > m_pFeatureManager->GetValue("AutofunctionAOIOffsetY", "AutoModeRegionOffsetY");
    // In an image 1000 wide, going from offset 0 and width 1000 to 500 and 500 writes the width
    // first; offset first would reach 1500. The way back writes the offset first, giving 0 + 500,
    // and then the width. Both decisions are made before the first write, which would change the
    // values they compare.
    if (!leftLast)
        OnSpinLeftValueChanged(left);
    if (!topLast)
        OnSpinTopValueChanged(top);
    // The sizes sit between the early and the late offsets, which gives both axes their right
    // order in one pass.
    OnSpinHeightValueChanged(height);
    OnSpinWidthValueChanged(width);
    if (leftLast)
        OnSpinLeftValueChanged(left);
    if (topLast)
        OnSpinTopValueChanged(top);
}

void AutoROIWidget::OnResetTrustedUpdate()
{
    m_TrustedUpdate = false;
}

// Draws the band from the spin boxes' present values, whereas UpdateAreaControls reads the camera.
// The band's signals are blocked while it is set, so that it does not report the area back as if
// the user had dragged it.
void AutoROIWidget::UpdateRubberBand()
{
    const FeatureManager& features = *m_pFeatureManager;
    if (features.FeatureExists("DSPSubregionTop")) {
        qint64 top = std::min(Truncated(m_SpinTop->value()), m_ROIHeight);
        qint64 bottom = std::min(Truncated(m_SpinBottom->value()), m_ROIHeight);
        qint64 left = std::min(Truncated(m_SpinLeft->value()), m_ROIWidth);
        const qint64 right = std::min(Truncated(m_SpinRight->value()), m_ROIWidth);
        // Edges out of order give an empty band instead of a negative size: top 300 and bottom 200
        // become top 200 and height 0.
        top = std::min(top, bottom);
        left = std::min(left, right);
        const QSignalBlocker blocker(m_RubberBandLabel);
        m_RubberBandLabel->SetAreaGeometry(int(top), int(left), int(right - left), int(bottom - top));
    } else if (features.FeatureExists("AutofunctionAOIHeight", "AutoModeRegionHeight")) {
        const int offX = ImageOffsetX();
        const int offY = ImageOffsetY();
        // The box counts from the sensor's corner, so its limit is the image height plus the image
        // offset. Subtracting the offset when drawing gives image pixels: top 150 with offset 100
        // is drawn at 50.
        const qint64 top = std::min(Truncated(m_SpinTop->value()), m_ROIHeight + offY);
        const qint64 height = std::min(Truncated(m_SpinHeight->value()), m_ROIHeight);
        const qint64 left = std::min(Truncated(m_SpinLeft->value()), m_ROIWidth + offX);
        const qint64 width = std::min(Truncated(m_SpinWidth->value()), m_ROIWidth);
        // Without an enable switch the area is always in force, so the band follows it.
        const bool inForce = features.FeatureExists("AutoModeRegionHeight") || !m_CBEnable || m_CBEnable->isChecked();
        // With an enable box that is unchecked, the band keeps its last geometry.
        if (inForce) {
            const QSignalBlocker blocker(m_RubberBandLabel);
            m_RubberBandLabel->SetAreaGeometry(int(top - offY), int(left - offX), int(width), int(height));
        }
    }
}

void AutoROIWidget::UpdateAreaControls()
{
    // Loading writes nothing back: every control is blocked, whoever calls.
    const ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    // A camera with both kinds of features is treated as a subregion camera; OnSendGeometry and
    // UpdateRubberBand test in the same order and must agree with this.
    if (m_pFeatureManager->FeatureExists("DSPSubregionTop"))
        UpdateDSPSubregionControls();
    else if (m_pFeatureManager->FeatureExists("AutofunctionAOIHeight", "AutoModeRegionHeight"))
        UpdateOffsetSizeControls();
}

// Builds the text and, although const, shows the axis's label as soon as one test fails. The
// caller must hide the label beforehand and set the text afterwards; without a fault the bare
// opening words come back and the label stays hidden.
QString AutoROIWidget::EdgeMessage(bool horizontal, double low, double high, double limit) const
{
    QLabel* label = horizontal ? m_LabelHorizontalError : m_LabelVerticalError;
    QString text = tr("Invalid settings: ");
    const auto append = [&](const QString& part) {
        text += part;
        label->show();
    };
    // The tests are independent and their texts add up: low 700, high 600 and limit 500 give all
    // three. An edge equal to the limit is valid.
    if (low > high)
        append(horizontal ? tr("Left > Right! ") : tr("Top > Bottom! "));
    if (low > limit)
        append(horizontal ? tr("Left > ROI Width! ") : tr("Top > ROI Height! "));
    if (high > limit)
        append(horizontal ? tr("Right > ROI Width! ") : tr("Bottom > ROI Height! "));
    return text;
}

AutoROIWidget::EdgePair AutoROIWidget::LoadEdgePair(QDoubleSpinBox* lowBox, const char* lowName,
                                                    QDoubleSpinBox* highBox, const char* highName,
                                                    const char* imageName)
{
    const FeatureManager& features = *m_pFeatureManager;
    EdgePair pair;
    double lowMaximum = 0, highMinimum = 0;
    // GetRange returns the value and fills in the limits. The pair keeps the camera's own numbers,
    // so the caller's checks see an edge that the box itself may have cut to its range.
    pair.low = features.GetRange(lowName, pair.lowMinimum, lowMaximum);
    pair.high = features.GetRange(highName, highMinimum, pair.highMaximum);
    // The image feature's maximum replaces both upper limits, so an edge can be set up to the
    // largest image and not just the current one.
    if (features.FeatureExists(imageName)) {
        double imageMinimum = 0, imageMaximum = 0;
        features.GetRange(imageName, imageMinimum, imageMaximum);
        lowMaximum = pair.highMaximum = imageMaximum;
    }
    // A far edge beyond the image stays visible as it is.
    pair.highMaximum = std::max(pair.highMaximum, pair.high);
    // The range goes first, because setValue cuts to the range in force. Setting a range can
    // itself change the old value, so signals must be blocked here.
    lowBox->setRange(pair.lowMinimum, lowMaximum);
    lowBox->setValue(pair.low);
    highBox->setRange(highMinimum, pair.highMaximum);
    highBox->setValue(pair.high);
    return pair;
}

void AutoROIWidget::UpdateDSPSubregionControls()
{
    const FeatureManager& features = *m_pFeatureManager;
    const EdgePair vertical = LoadEdgePair(m_SpinTop, "DSPSubregionTop", m_SpinBottom, "DSPSubregionBottom", "Height");
    const EdgePair horizontal = LoadEdgePair(m_SpinLeft, "DSPSubregionLeft", m_SpinRight, "DSPSubregionRight", "Width");
    const double top = vertical.low, bottom = vertical.high, left = horizontal.low, right = horizontal.high;

    // Hidden before the check, so that a message from an earlier load disappears once the edges
    // are valid.
    m_LabelVerticalError->hide();
    const QString verticalMessage = EdgeMessage(false, top, bottom, double(m_ROIHeight));
    m_LabelHorizontalError->hide();
    m_LabelVerticalError->setText(verticalMessage);
    m_LabelHorizontalError->setText(EdgeMessage(true, left, right, double(m_ROIWidth)));

    // Takes the far edge's upper limit, so the height of a dragged band is not cut when it is
    // shown.
    m_SpinHeight->setRange(vertical.lowMinimum, vertical.highMaximum);
    m_SpinWidth->setRange(horizontal.lowMinimum, horizontal.highMaximum);

    // Cut to the image for drawing only; the spin boxes and messages keep the edges the camera
    // reported.
    const qint64 bandTop = std::min(Truncated(top), m_ROIHeight);
    const qint64 bandBottom = std::min(Truncated(bottom), m_ROIHeight);
    const qint64 bandLeft = std::min(Truncated(left), m_ROIWidth);
    const qint64 bandRight = std::min(Truncated(right), m_ROIWidth);
    m_RubberBandLabel->SetAreaGeometry(int(bandTop), int(bandLeft), int(bandRight - bandLeft),
                                       int(bandBottom - bandTop));
    // One read-only edge disables the whole group, as moving the area needs all four edges to be
    // writable.
    ui.gb_AutoROI->setEnabled(features.IsWritable("DSPSubregionTop") && features.IsWritable("DSPSubregionLeft") &&
                              features.IsWritable("DSPSubregionRight") && features.IsWritable("DSPSubregionBottom"));
}

void AutoROIWidget::UpdateOffsetSizeControls()
{
    const FeatureManager& features = *m_pFeatureManager;
    if (m_CBEnable) {
        const bool enabled = features.GetValue("AutofunctionAOIEnable") != 0;
        // Signals are blocked, so OnEnableStateChanged does not run, and the dependent controls
        // have to be switched explicitly below.
        m_CBEnable->setChecked(enabled);
        SetAreaControlsEnabled(enabled);
    }
    UpdateShowAreaCheckBox();

    // Row 0 is the vertical axis and row 1 the horizontal one; the arrays below use the same
    // index. Each feature is listed with its AutoModeRegion alternative.
    const struct
    {
        const char* offsetName;
        const char* offsetAlternative;
        const char* sizeName;
        const char* sizeAlternative;
        QDoubleSpinBox* offsetBox;
        QDoubleSpinBox* sizeBox;
        QDoubleSpinBox* edgeBox;
        qint64 imageSize;
        double offset, size;
    } axes[] = {{"AutofunctionAOIOffsetY", "AutoModeRegionOffsetY", "AutofunctionAOIHeight", "AutoModeRegionHeight",
                 m_SpinTop, m_SpinHeight, m_SpinBottom, m_ROIHeight, 0, 0},
                {"AutofunctionAOIOffsetX", "AutoModeRegionOffsetX", "AutofunctionAOIWidth", "AutoModeRegionWidth",
                 m_SpinLeft, m_SpinWidth, m_SpinRight, m_ROIWidth, 0, 0}};
    double offsetMinimum[2] = {0, 0}, offsetMaximum[2] = {0, 0}, sizeMaximum[2] = {0, 0};
    double offsets[2] = {0, 0}, sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const auto& axis = axes[i];
        double offsetIncrement = 0, sizeMinimum = 0, sizeIncrement = 0;
        offsets[i] = features.GetRange(axis.offsetName, axis.offsetAlternative, offsetMinimum[i], offsetMaximum[i],
                                       offsetIncrement);
        sizes[i] = features.GetRange(axis.sizeName, axis.sizeAlternative, sizeMinimum, sizeMaximum[i], sizeIncrement);
        // Only with the AutofunctionAOI size feature does the image size replace the maximum;
        // AutoModeRegion cameras keep the limit they report.
        if (features.FeatureExists(axis.sizeName))
            sizeMaximum[i] = double(axis.imageSize);
        axis.offsetBox->setRange(offsetMinimum[i], offsetMaximum[i]);
        // This step is also the grid OnSendGeometry snaps a dragged corner to, so it has to be the
        // camera's increment.
        axis.offsetBox->setSingleStep(offsetIncrement);
        axis.offsetBox->setValue(offsets[i]);
        axis.sizeBox->setRange(sizeMinimum, sizeMaximum[i]);
        axis.sizeBox->setSingleStep(sizeIncrement);
        axis.sizeBox->setValue(sizes[i]);
    }
    m_LabelVerticalError->hide();
    for (int i = 0; i < 2; ++i) {
        // The far edge is offset plus size, so its upper limit is the sum of both maxima: offset
        // 100 and size 200 show 300, and no pair within its ranges is cut.
        axes[i].edgeBox->setRange(offsetMinimum[i], sizeMaximum[i] + offsetMaximum[i]);
        axes[i].edgeBox->setValue(offsets[i] + sizes[i]);
    }
    const int offX = ImageOffsetX();
    const int offY = ImageOffsetY();
    // The offset is limited in sensor pixels, hence the added image offset, while the size needs
    // none.
    const qint64 top = std::min(Truncated(offsets[0]), m_ROIHeight + offY);
    const qint64 height = std::min(Truncated(sizes[0]), m_ROIHeight);
    const qint64 left = std::min(Truncated(offsets[1]), m_ROIWidth + offX);
    const qint64 width = std::min(Truncated(sizes[1]), m_ROIWidth);
    m_RubberBandLabel->SetAreaGeometry(int(top - offY), int(left - offX), int(width), int(height));
    // Placing a band writes both offsets and both sizes, so the group is usable only when all four
    // are writable.
    ui.gb_AutoROI->setEnabled(features.IsWritable("AutofunctionAOIHeight", "AutoModeRegionHeight") &&
                              features.IsWritable("AutofunctionAOIWidth", "AutoModeRegionWidth") &&
                              features.IsWritable("AutofunctionAOIOffsetX", "AutoModeRegionOffsetX") &&
                              features.IsWritable("AutofunctionAOIOffsetY", "AutoModeRegionOffsetY"));
}
