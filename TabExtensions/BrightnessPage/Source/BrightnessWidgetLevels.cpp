// The gain group with its Gain Auto buttons, and the auto target, black level
// and gamma groups.
#include "BrightnessFeatures.h"
#include "BrightnessWidget.h"
#include "sliderEditControl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpacerItem>

using namespace BrightnessFeatures;

namespace {

// What the framework reports as the increment of a float feature without one.
constexpr double kFloatWithoutIncrement = 0.01;

} // namespace

// Builds a slider control for each brightness level and carries values between it and the camera.
// BuildLevelControl reads range and value from the feature manager and connects nothing, so each
// caller can name, place and enable the control before its slot starts to listen. After that, a
// valueChanged signal leads to a slot that writes the value and shows what the manager returned,
// since the camera may take another value than the one asked for. The gain, auto target and black
// level slots do this under a scope on m_ExposureSignals; gamma does not. The gain auto buttons
// write a fixed text and then read the state back.
SliderEditControl* BrightnessWidget::BuildLevelControl(const QString& unit, const QStringList& names,
                                                       bool& writable, bool wholeStepsForFloat)
{
    writable = false;
    double minimum = 0, maximum = 0, increment = 1;
    // QStringList::value gives an empty string past the end of the list, so callers may pass one,
    // two or three names; gamma passes one.
    const double value = m_pFeatureManager->GetRange(names.value(0), names.value(1), names.value(2), writable,
                                                     minimum, maximum, increment);
    // A value outside the range is shown at the nearer bound: in a range of 0 to 100, 130 becomes
    // 100 and -3 becomes 0.
    const double shown = value < minimum ? minimum : qMin(value, maximum);
    auto* control = new SliderEditControl(unit, false);
    if (wholeStepsForFloat && increment == kFloatWithoutIncrement)
        increment = 1;
    // The range is set before the value, so that the value meets the scale it belongs to.
    control->SetRange(minimum, maximum, increment);
    control->SetValue(shown);
    return control;
}

void BrightnessWidget::BuildGainControls()
{
    bool writable = false;
    m_SliderGain = BuildLevelControl("[db]", {kGain, kGainRaw}, writable, true);
    m_SliderGain->setObjectName("SliderGain");
    ui.grid_Gain->addWidget(m_SliderGain, 0, 0, 1, 8);
    // Only the slider is switched off here, not a group around it, because the same grid also
    // holds the Gain Auto buttons, whose writability is separate.
    m_SliderGain->setEnabled(writable);
    connect(m_SliderGain, &SliderEditControl::valueChanged, this,
            &BrightnessWidget::OnGainSliderValueChanged);
}

void BrightnessWidget::BuildGainAutoButtons()
{
    // The three button members are filled in by this call, so the connections below must come
    // after it.
    m_GroupGainAuto = BuildAutoButtons(tr("Gain Auto"), kGainAuto, m_ButtonGainOff, m_ButtonGainOnce,
                                       m_ButtonGainContinuous);
    m_GroupGainAuto->setObjectName("GroupGainAuto");
    ui.grid_Gain->addWidget(m_GroupGainAuto, 2, 0, 1, 7, Qt::AlignBottom);
    ui.grid_Gain->addItem(new QSpacerItem(60, 1, QSizePolicy::Minimum, QSizePolicy::Minimum), 2, 7, 1, 1,
                          Qt::AlignBottom);
    // clicked is not emitted by setChecked, so showing a state read from the camera does not write
    // it back.
    connect(m_ButtonGainOff, &QPushButton::clicked, this, &BrightnessWidget::OnBtnGainOffClicked);
    connect(m_ButtonGainOnce, &QPushButton::clicked, this, &BrightnessWidget::OnBtnGainOnceClicked);
    connect(m_ButtonGainContinuous, &QPushButton::clicked, this, &BrightnessWidget::OnBtnGainAutoClicked);
}

void BrightnessWidget::BuildAutoTargetControls()
{
    // OnAutoTargetSliderValueChanged passes the same three names in the same order; keep the two
    // in step, or reading and writing may reach different features.
    const QStringList names{kExposureAutoTarget, kAutofunctionTargetIntensity, kIntensityControllerTarget};
    bool writable = false;
    m_SliderAutoTarget = BuildLevelControl(" ", names, writable, false);
    m_SliderAutoTarget->setObjectName("SliderAutoTarget");
    const QString title = m_pFeatureManager->GetDisplayName(names);
    ui.gb_AutoTarget->setTitle(title.isEmpty() ? QString("Exposure Auto Target") : title);
    ui.grid_AutoTarget->addWidget(m_SliderAutoTarget, 0, 0, 1, 1);
    ui.gb_AutoTarget->setEnabled(writable);
    connect(m_SliderAutoTarget, &SliderEditControl::valueChanged, this,
            &BrightnessWidget::OnAutoTargetSliderValueChanged);
}

void BrightnessWidget::BuildBlackLevelControls()
{
    bool writable = false;
    m_SliderBlackLevel = BuildLevelControl(" ", {kBlackLevel, kBlackLevelValue}, writable, false);
    m_SliderBlackLevel->setObjectName("SliderBlackLevel");
    ui.grid_BlackLevel->addWidget(m_SliderBlackLevel, 0, 0, 1, 1);
    ui.gb_BlackLevel->setEnabled(writable);
    connect(m_SliderBlackLevel, &SliderEditControl::valueChanged, this,
            &BrightnessWidget::OnBlackLevelSliderValueChanged);
}

void BrightnessWidget::BuildGammaControls()
{
    // -1 stands for a camera without gamma. The control is still built inside the hidden group, so
    // m_SliderGamma is set in either case.
    if (m_pFeatureManager->GetValue(kGamma) == -1)
        ui.gb_Gamma->hide();
    bool writable = false;
    m_SliderGamma = BuildLevelControl(QString(), {kGamma}, writable, false);
    m_SliderGamma->setObjectName("SliderGamma");
    ui.gb_Gamma->setTitle(m_pFeatureManager->GetDisplayName(kGamma));
    ui.grid_Gamma->addWidget(m_SliderGamma, 0, 0, 1, 8);
    ui.gb_Gamma->setEnabled(writable);
    connect(m_SliderGamma, &SliderEditControl::valueChanged, this,
            &BrightnessWidget::OnGammaSliderEditValueChanged);
}

void BrightnessWidget::OnGainSliderValueChanged(double value)
{
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    // The gain shows the value taken even while the user holds the slider; the other level slots
    // ask IsBusy first.
    m_SliderGain->SetValue(m_pFeatureManager->SetValue(kGain, kGainRaw, value));
}

void BrightnessWidget::OnAutoTargetSliderValueChanged(double value)
{
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    const double taken = m_pFeatureManager->SetValue(kExposureAutoTarget, kAutofunctionTargetIntensity,
                                                     kIntensityControllerTarget, value);
    // Setting the value while the user drags or types would pull the control away from them.
    if (!m_SliderAutoTarget->IsBusy())
        m_SliderAutoTarget->SetValue(taken);
}

void BrightnessWidget::OnBlackLevelSliderValueChanged(double value)
{
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    // The value taken can differ from the one asked for: with a step of 0.25, 10.3 comes back as
    // 10.25.
    const double taken = m_pFeatureManager->SetValue(kBlackLevel, kBlackLevelValue, value);
    if (!m_SliderBlackLevel->IsBusy())
        m_SliderBlackLevel->SetValue(taken);
}

void BrightnessWidget::OnGammaSliderEditValueChanged(double value)
{
    const double taken = m_pFeatureManager->SetValue(kGamma, value);
    if (!m_SliderGamma->IsBusy())
        m_SliderGamma->SetValue(taken);
}

void BrightnessWidget::OnBtnGainOffClicked()
{
    m_pFeatureManager->SetStringValue(kGainAuto, kOff);
    UpdateGainAutoButtons();
}

void BrightnessWidget::OnBtnGainOnceClicked()
{
    m_pFeatureManager->SetStringValue(kGainAuto, kOnce);
    UpdateGainAutoButtons();
}

// Despite its name this slot serves the button for the continuous mode.
void BrightnessWidget::OnBtnGainAutoClicked()
{
    m_pFeatureManager->SetStringValue(kGainAuto, kContinuous);
    UpdateGainAutoButtons();
}

// The buttons follow the state read back from the camera, not the click, so a write that did not
// take effect is not shown as done.
void BrightnessWidget::UpdateGainAutoButtons()
{
    ShowAutoState(m_pFeatureManager->GetStringValueIfWritable(m_Features, kGainAuto), m_GroupGainAuto,
                  m_ButtonGainOff, m_ButtonGainOnce, m_ButtonGainContinuous);
}
