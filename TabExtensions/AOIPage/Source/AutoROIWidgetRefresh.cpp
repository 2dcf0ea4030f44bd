// The refresh after feature changes and the edge checks.
#include "AutoROIWidget.h"

#include "QSpinBoxMouseEventfilter.h"
#include "TabLogging.h"
#include "rubberbandlabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLabel>

#include <cmath>
#include <limits>

namespace {

// Brings the page's controls in line with the camera features named in the changed list.
// RefreshControls picks the update methods by feature name, and these end in UpdateLowEdge,
// UpdateHighEdge and UpdateSize, which serve both directions through a name table and the controls
// that Axis returns. An area is described either by its edges or by offset and size, and each
// method asks the camera which features exist before it reads them. Ranges are loaded before
// values throughout, because a spin box clamps a value to the range it has at that moment.
constexpr int kNoWidthLimit = 16777215;

// Clears the flag when the refresh ends, however it ends.
class RefreshScope
{
public:
    // Scopes on the same flag must not nest: the inner one would clear it while the outer refresh
    // still runs.
    explicit RefreshScope(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~RefreshScope() { m_Flag = false; }
    // The destructor of a copy would clear the flag too early.
    RefreshScope(const RefreshScope&) = delete;
    RefreshScope& operator=(const RefreshScope&) = delete;

private:
    bool& m_Flag;
};

} // namespace

// Expects the changed names to be collected already; it reads the list and leaves it as it is.
// During a drag it returns before touching anything, so the band and the spin boxes keep what the
// user is setting.
void AutoROIWidget::RefreshControls()
{
    if (m_RubberBandLabel->IsDragging())
        return;
    // The limit equals Qt's default maximum for widgets, so once lifted, later refreshes skip this
    // block unless the width is limited again.
    if (ui.gb_AutoROI->maximumWidth() < kNoWidthLimit) {
        qCDebug(lcTabExtensions) << "gb_AutoROI maximum width" << ui.gb_AutoROI->maximumWidth();
        ui.gb_AutoROI->setMaximumWidth(kNoWidthLimit);
    }
    const RefreshScope inRefresh(m_InRefresh);
    // Declared after the refresh flag and therefore destroyed first: the flag is still set when
    // the blocking ends.
    const ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    const QStringList& changed = *m_pChangedFeatureNames;
    const FeatureManager& features = *m_pFeatureManager;
    const auto has = [&changed](const char* name) { return changed.contains(name, Qt::CaseSensitive); };
    if (has("DSPSubregionTop"))
        UpdateTopControl();
    if (has("DSPSubregionLeft"))
        UpdateLeftControl();
    if (has("DSPSubregionRight"))
        UpdateRightControl();
    if (has("DSPSubregionBottom"))
        UpdateBottomControl();
    if (has("Height") || has("Width"))
        UpdateROISize();
    if (has("AutofunctionAOIHeight") || has("AutoModeRegionHeight"))
        UpdateHeightControl();
    if (has("AutofunctionAOIWidth") || has("AutoModeRegionWidth"))
        UpdateWidthControl();
    // An offset change goes through the whole low edge update, which also reloads the size and
    // recomputes the far edge.
    if (has("AutofunctionAOIOffsetX") || has("AutoModeRegionOffsetX")) {
        UpdateLeftControl();
        UpdateEnableCheckBox();
    }
    if (has("AutofunctionAOIOffsetY") || has("AutoModeRegionOffsetY")) {
        UpdateTopControl();
        UpdateEnableCheckBox();
    }
    if (has("AutofunctionAOIEnable") || has("AutofunctionAOIShowArea")) {
        UpdateShowAreaCheckBox();
        UpdateEnableCheckBox();
    }
    if (has("ExposureAutoMin")) {
        if (features.FeatureExists("ExposureAutoTimebase"))
            FillComboBox("ExposureAutoTimebase", m_ComboExpAutoTimebase, false);
        m_SpinExpAutoMin->setValue(features.GetValue("ExposureAutoMin"));
    }
    if (has("ExposureAutoMax")) {
        if (features.FeatureExists("ExposureAutoTimebase"))
            FillComboBox("ExposureAutoTimebase", m_ComboExpAutoTimebase, false);
        m_SpinExpAutoMax->setValue(features.GetValue("ExposureAutoMax"));
    }
    // A new timebase changes the limits as well as the values, so both ranges are read again and
    // set ahead of the values. With the old range, setValue would clamp a value that only fits the
    // new one.
    if (has("ExposureAutoTimebase")) {
        double minMinimum = -1, minMaximum = -1, maxMinimum = -1, maxMaximum = -1;
        const double minimum = features.GetRange("ExposureAutoMin", minMinimum, minMaximum);
        const double maximum = features.GetRange("ExposureAutoMax", maxMinimum, maxMaximum);
        FillComboBox("ExposureAutoTimebase", m_ComboExpAutoTimebase, false);
        m_SpinExpAutoMin->setRange(minMinimum, minMaximum);
        m_SpinExpAutoMin->setValue(minimum);
        m_SpinExpAutoMax->setRange(maxMinimum, maxMaximum);
        m_SpinExpAutoMax->setValue(maximum);
    }
    // Runs on every refresh that gets this far, even when no listed feature changed.
    SetAreaControlsEnabled(!m_CamIsStreaming);
}

namespace {

// The names of one direction of the area.
struct AxisNames
{
    const char* edgeLow;    // DSPSubregionLeft / Top
    const char* edgeHigh;   // DSPSubregionRight / Bottom
    const char* offset;     // AutofunctionAOIOffsetX / Y
    const char* offsetAlt;  // AutoModeRegionOffsetX / Y
    const char* size;       // AutofunctionAOIWidth / Height
    const char* sizeAlt;    // AutoModeRegionWidth / Height
};

// Filled by position, so the order must match the members of AxisNames.
const AxisNames kHorizontal = {"DSPSubregionLeft",      "DSPSubregionRight",    "AutofunctionAOIOffsetX",
                               "AutoModeRegionOffsetX", "AutofunctionAOIWidth", "AutoModeRegionWidth"};
const AxisNames kVertical = {"DSPSubregionTop",       "DSPSubregionBottom",    "AutofunctionAOIOffsetY",
                             "AutoModeRegionOffsetY", "AutofunctionAOIHeight", "AutoModeRegionHeight"};

} // namespace

AutoROIWidget::AxisControls AutoROIWidget::Axis(bool horizontal) const
{
    if (horizontal)
        return {m_SpinLeft, m_SpinRight, m_SpinWidth, m_FilterWidth, m_LabelHorizontalError, m_ROIWidth};
    return {m_SpinTop, m_SpinBottom, m_SpinHeight, m_FilterHeight, m_LabelVerticalError, m_ROIHeight};
}

// Compares the area's far end, counted from the image's start, with the image size. With an image
// 1000 wide at offset 100 and an area 450 wide, offset 650 gives 650 + 450 - 100 = 1000 and fits,
// while 660 gives 1010 and is reported. Hiding the label first removes a message that no longer
// applies.
void AutoROIWidget::CheckOffsetAndSize(bool horizontal, double offset, double size)
{
    const AxisControls axis = Axis(horizontal);
    const double imageOffset = horizontal ? ImageOffsetX() : ImageOffsetY();
    axis.message->hide();
    // An area the rubber band just wrote may briefly read as too large.
    if (offset + size - imageOffset <= double(axis.imageSize) || m_TrustedUpdate)
        return;
    const bool aoi = m_pFeatureManager->FeatureExists(horizontal ? "AutofunctionAOIWidth" : "AutofunctionAOIHeight");
    const QString kind = aoi ? tr("AOI") : tr("ROI");
    axis.message->setText(horizontal ? tr("Invalid settings: Width + OffsetX > ") + kind + tr(" Width")
                                     : tr("Invalid settings: Height + OffsetY > ") + kind + tr(" Height"));
    axis.message->show();
    // 0 is Qt::Unchecked: the area is switched off as well. On a page that is not visible, such as
    // one still being built, only the message is prepared.
    if (isVisible())
        OnEnableStateChanged(0);
}

// Returns the camera's value rather than the spin box's, which may be clamped or rounded, so
// callers calculate with what the camera reported.
double AutoROIWidget::LoadSpinBox(QDoubleSpinBox* spinBox, const char* name, const char* alternative)
{
    double minimum = -1, maximum = -1;
    const double value = m_pFeatureManager->GetRange(name, alternative, minimum, maximum);
    SetCheckedRange(spinBox, minimum, maximum, name);
    spinBox->setValue(value);
    return value;
}

// Falls back to offset and size only if the camera has no edge feature. The far edge is then
// derived: offset 200 and size 400 show 600.
void AutoROIWidget::UpdateLowEdge(bool horizontal)
{
    const AxisNames& names = horizontal ? kHorizontal : kVertical;
    const AxisControls axis = Axis(horizontal);
    const FeatureManager& features = *m_pFeatureManager;
    if (features.FeatureExists(names.edgeLow)) {
        const double low = LoadSpinBox(axis.low, names.edgeLow, "");
        axis.message->hide();
        axis.message->setText(EdgeMessage(horizontal, low, axis.high->value(), double(axis.imageSize)));
        UpdateSize(horizontal);
    } else if (features.FeatureExists(names.offset, names.offsetAlt)) {
        const double offset = LoadSpinBox(axis.low, names.offset, names.offsetAlt);
        // This sets the size's maximum to the camera's own, say 1000, and the step below may cut
        // it to the room left, 1000 - 200 = 800. The cut is limited to cameras with the first
        // offset name, since offsets of the alternative generation count from the sensor's corner.
        const double size = LoadSpinBox(axis.size, names.size, names.sizeAlt);
        axis.high->setValue(offset + size);
        // Never pull the maximum from under the user's mouse.
        if (!axis.sizeFilter->IsMousePressed() && features.FeatureExists(names.offset))
            axis.size->setMaximum(double(axis.imageSize) - offset);
        CheckOffsetAndSize(horizontal, offset, size);
    }
    UpdateRubberBand();
}

// Takes the near edge from its spin box, so that one has to be loaded first. RefreshControls keeps
// this order, and when both edges change the final message compares two new values. Without an
// edge feature only the band is updated.
void AutoROIWidget::UpdateHighEdge(bool horizontal)
{
    const AxisNames& names = horizontal ? kHorizontal : kVertical;
    const AxisControls axis = Axis(horizontal);
    if (m_pFeatureManager->FeatureExists(names.edgeHigh)) {
        const double high = std::trunc(LoadSpinBox(axis.high, names.edgeHigh, ""));
        axis.message->hide();
        axis.message->setText(EdgeMessage(horizontal, axis.low->value(), high, double(axis.imageSize)));
        UpdateSize(horizontal);
    }
    UpdateRubberBand();
}

void AutoROIWidget::UpdateSize(bool horizontal)
{
    const AxisNames& names = horizontal ? kHorizontal : kVertical;
    const AxisControls axis = Axis(horizontal);
    const FeatureManager& features = *m_pFeatureManager;
    if (features.FeatureExists(names.edgeHigh)) {
        // The wide range keeps the difference from being cut at the top; edges out of order, such
        // as 10 and 5, give -5 and show as 0.
        axis.size->setRange(0, std::numeric_limits<double>::max());
        axis.size->setValue(axis.high->value() - axis.low->value());
    } else if (features.FeatureExists(names.size, names.sizeAlt)) {
        const double size = std::trunc(LoadSpinBox(axis.size, names.size, names.sizeAlt));
        // The room for the offset can grow when the size shrinks: in an image of 1000, going from
        // size 1000 to 200 may raise the offset's maximum from 0 to 800. The new maximum must be
        // in place before the offset is set below.
        if (features.FeatureExists(names.offsetAlt)) {
            double minimum = -1, maximum = -1;
            features.GetRange(names.offsetAlt, minimum, maximum);
            axis.low->setMaximum(maximum);
        }
        const double offset = std::trunc(features.GetValue(names.offset, names.offsetAlt));
        axis.low->setValue(offset);
        CheckOffsetAndSize(horizontal, offset, size);
    }
    UpdateRubberBand();
}

void AutoROIWidget::UpdateLeftControl()
{
    UpdateLowEdge(true);
}

void AutoROIWidget::UpdateTopControl()
{
    UpdateLowEdge(false);
}

void AutoROIWidget::UpdateRightControl()
{
    UpdateHighEdge(true);
}

void AutoROIWidget::UpdateBottomControl()
{
    UpdateHighEdge(false);
}

void AutoROIWidget::UpdateWidthControl()
{
    UpdateSize(true);
}

void AutoROIWidget::UpdateHeightControl()
{
    UpdateSize(false);
}
