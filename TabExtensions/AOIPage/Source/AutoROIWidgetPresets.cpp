// Enabling the area controls, the check boxes, the presets and the
// subregion check.
#include "AutoROIWidget.h"

#include "rubberbandlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <cmath>

void AutoROIWidget::SetAreaControlsEnabled(bool enabled)
{
    if (m_CBShowArea)
        m_CBShowArea->setEnabled(enabled);
    m_RubberBandLabel->setEnabled(enabled);
    m_SpinTop->setEnabled(enabled);
    m_SpinLeft->setEnabled(enabled);
    if (m_pFeatureManager->FeatureExists("AutofunctionAOIHeight", "AutoModeRegionHeight")) {
        m_SpinWidth->setEnabled(enabled);
        m_SpinHeight->setEnabled(enabled);
    }
    m_ButtonFull->setEnabled(enabled);
    m_ButtonQuarter->setEnabled(enabled);
    m_ButtonSixteenth->setEnabled(enabled);
    ui.gb_AutoROI->setEnabled(enabled);
}

void AutoROIWidget::UpdateEnableCheckBox()
{
    if (!m_CBEnable)
        return;
    const bool enabled = m_pFeatureManager->GetValue("AutofunctionAOIEnable") != 0;
    {
        // Showing the camera's state must not write it back.
        const QSignalBlocker blocker(m_CBEnable);
        m_CBEnable->setChecked(enabled);
    }
    SetAreaControlsEnabled(enabled);
}

void AutoROIWidget::UpdateShowAreaCheckBox()
{
    if (!m_CBShowArea)
        return;
    const QSignalBlocker blocker(m_CBShowArea);
    m_CBShowArea->setChecked(m_pFeatureManager->GetValue("AutofunctionAOIShowArea") != 0);
}

void AutoROIWidget::OnEnableStateChanged(int state)
{
    if (!m_pFeatureManager->FeatureExists("AutofunctionAOIEnable"))
        return;
    // Inside the refresh the base's mutex is held: processing events there
    // could re-enter the refresh or the change report and deadlock.
    if (!m_InRefresh)
        QApplication::processEvents();
    m_pFeatureManager->SetValue("AutofunctionAOIEnable", state > 0 ? 1 : 0);
    ScheduleRefresh();
}

void AutoROIWidget::OnShowAreaStateChanged(int state)
{
    m_pFeatureManager->SetValue("AutofunctionAOIShowArea", state > 0 ? 1 : 0);
}

void AutoROIWidget::camIsStreaming(bool streaming)
{
    if (!m_pFeatureManager->FeatureExists("AutoModeRegionWidth"))
        return;
    m_CamIsStreaming = streaming;
    SetAreaControlsEnabled(!streaming);
}

void AutoROIWidget::SetFullArea()
{
    const qint64 height = GetROIHeight();
    const qint64 width = GetROIWidth();
    if (height > m_ROIHeight)
        m_pFeatureManager->SetValue("Height", double(height));
    if (width > m_ROIWidth)
        m_pFeatureManager->SetValue("Width", double(width));
    m_SpinWidth->setMaximum(double(width + ImageOffsetX()));
    m_SpinHeight->setMaximum(double(height + ImageOffsetY()));
}

void AutoROIWidget::OnROIFull()
{
    SetFullArea();
    // A subregion's edges move only outwards here, so the spin boxes' own
    // writes keep it valid. Offsets and sizes are shown without them: a box
    // that already showed its value would write nothing.
    const bool offsetsAndSizes = !m_pFeatureManager->FeatureExists("DSPSubregionTop");
    if (offsetsAndSizes)
        BlockControlSignals(true);
    m_SpinLeft->setValue(m_SpinLeft->minimum());
    m_SpinTop->setValue(m_SpinTop->minimum());
    m_SpinHeight->setValue(double(m_ROIHeight));
    m_SpinWidth->setValue(double(m_ROIWidth));
    m_SpinRight->setValue(double(m_ROIWidth) - m_SpinLeft->minimum());
    m_SpinBottom->setValue(double(m_ROIHeight) - m_SpinTop->minimum());
    if (offsetsAndSizes) {
        BlockControlSignals(false);
        WriteOffsetsAndSizes(m_SpinTop->minimum(), m_SpinLeft->minimum(), double(m_ROIHeight), double(m_ROIWidth));
    }
    ScheduleRefresh();
}

void AutoROIWidget::OnROIHalf()
{
    SetFractionOfArea(0.5);
}

void AutoROIWidget::OnROIQuarter()
{
    SetFractionOfArea(0.25);
}

void AutoROIWidget::SetFractionOfArea(double fraction)
{
    SetFullArea();
    const qint64 width = static_cast<qint64>(std::trunc(double(m_ROIWidth) * fraction));
    const qint64 height = static_cast<qint64>(std::trunc(double(m_ROIHeight) * fraction));
    const double x = double(m_ROIWidth - width) * 0.5 + ImageOffsetX();
    const double y = double(m_ROIHeight - height) * 0.5 + ImageOffsetY();
    // Shown without the spin boxes' own writes, which would send the left edge
    // beyond the right one, or an offset beside a size that no longer fits,
    // when the area moves right; and would write nothing where a box already
    // showed its value.
    BlockControlSignals(true);
    ShowFractionInSpinBoxes(x, y, width, height);
    BlockControlSignals(false);
    if (m_pFeatureManager->FeatureExists("DSPSubregionTop")) {
        // The edges as shown: on an odd image the centre falls between pixels,
        // and the spin boxes round it the same way for both edges.
        WriteSubregionEdges(m_SpinTop->value(), m_SpinLeft->value(), m_SpinRight->value(), m_SpinBottom->value());
    } else {
        // The offsets as computed: the camera's grid decides where a centre
        // between pixels goes.
        WriteOffsetsAndSizes(y, x, double(height), double(width));
    }
    ScheduleRefresh();
}

void AutoROIWidget::ShowFractionInSpinBoxes(double x, double y, qint64 width, qint64 height)
{
    m_SpinLeft->setValue(x);
    m_SpinTop->setValue(y);
    m_SpinHeight->setValue(double(height));
    m_SpinWidth->setValue(double(width));
    m_SpinRight->setValue(m_SpinLeft->value() + m_SpinWidth->value());
    m_SpinBottom->setValue(m_SpinTop->value() + m_SpinHeight->value());
}

bool AutoROIWidget::IsDSPSubregionValid() const
{
    const FeatureManager& features = *m_pFeatureManager;
    if (!features.FeatureExists("DSPSubregionTop"))
        return true;
    const double top = features.GetValue("DSPSubregionTop");
    const double bottom = features.GetValue("DSPSubregionBottom");
    const double left = features.GetValue("DSPSubregionLeft");
    const double right = features.GetValue("DSPSubregionRight");
    const double height = double(m_ROIHeight);
    const double width = double(m_ROIWidth);
    return top < bottom && top < height && bottom <= height && left < right && left < width && right <= width;
}
