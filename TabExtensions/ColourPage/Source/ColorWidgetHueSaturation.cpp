// The colour tab's hue and saturation group: spin boxes, the saturation
// slider and the colour wheel. The camera's hue runs over a signed range
// around 0, the wheel's over 0..359: negative hues are shown as hue + 360.
#include "ColorWidget.h"

#include "ColorControlSetup.h"
#include "colorwheel.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <qwt_slider.h>

#include <cmath>

namespace {

constexpr int kReadOnlyHueLevel = 30;  // wheel saturation level while "Hue" cannot be written

} // namespace

void ColorWidget::CreateHueSaturationControls()
{
    m_SpinHue = new QDoubleSpinBox(this);
    SetupSpinBox(m_SpinHue);
    m_SpinSaturation = new QDoubleSpinBox(this);
    SetupSpinBox(m_SpinSaturation);
    m_LabelHue = new QLabel(tr("Hue:"), this);
    m_LabelHueMax = new QLabel(this);
    m_LabelHueMin = new QLabel(this);
    m_LabelSaturation = new QLabel(tr("Saturation:"), this);
    m_SliderSaturation = new QwtSlider(Qt::Vertical, this);
    m_SliderSaturation->setScalePosition(QwtSlider::LeadingScale);
    m_SliderSaturation->setGroove(true);
    m_SliderSaturation->setTrough(false);
    m_SliderSaturation->setHandleSize(QSize(18, 12));
    m_ColorWheel = new ColorWheel(this);
    m_ColorWheel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // The spacer goes in before the wheel, so it lies above it, where resizeEvent uses its height
    // to centre the wheel. The layout owns it from addItem on.
    m_SpacerWheel = new QSpacerItem(1, 1, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    vLayoutColorWheel->addItem(m_SpacerWheel);
    vLayoutColorWheel->addWidget(m_ColorWheel, 0, Qt::AlignVCenter);
    gridHueSaturation->addWidget(m_LabelHueMax, 4, 1, 1, 1, Qt::AlignLeft);
    gridHueSaturation->addWidget(m_LabelHue, 6, 1, 1, 1, Qt::AlignLeft);
    gridHueSaturation->addWidget(m_SpinHue, 8, 1, 1, 1, Qt::AlignLeft);
    gridHueSaturation->addWidget(m_LabelHueMin, 12, 1, 1, 1, Qt::AlignLeft);
    gridHueSaturation->addWidget(m_LabelSaturation, 0, 2, 1, 1, Qt::AlignRight);
    gridHueSaturation->addWidget(m_SpinSaturation, 1, 2, 1, 1, Qt::AlignRight);
    gridHueSaturation->addWidget(m_SliderSaturation, 2, 2, 18, 1, Qt::AlignRight);

    // The saturation slider and the wheel do not write to the camera themselves: their slots set
    // the spin boxes, whose slots do the writing.
    connect(m_SpinHue, SIGNAL(valueChanged(double)), this, SLOT(OnHueSpinValueChanged(double)));
    connect(m_ColorWheel, SIGNAL(colorChange(QColor)), this, SLOT(OnColorWheelColorChanged(QColor)));
    connect(m_SliderSaturation, SIGNAL(valueChanged(double)), this, SLOT(OnSliderSaturationValueChanged(double)));
    connect(m_SpinSaturation, SIGNAL(valueChanged(double)), this, SLOT(OnSpinSaturationValueChanged(double)));
}

void ColorWidget::InitHueSaturation()
{
    double hueMinimum = 0, hueMaximum = 0, hueIncrement = 1;
    const double hue = m_pFeatureManager->GetRange("Hue", hueMinimum, hueMaximum, hueIncrement);
    // Which ratio feature exists decides the hue increment, in place of the one read from the
    // camera. "BalanceRatioRaw" wins if both exist; with neither, the camera's increment stays.
    if (m_pFeatureManager->FeatureExists("BalanceRatioRaw"))
        hueIncrement = 0.1;
    else if (m_pFeatureManager->FeatureExists("BalanceRatioAbs"))
        hueIncrement = 1;
    double satMinimum = 0, satMaximum = 0, satIncrement = 0.1;
    const double saturation = m_pFeatureManager->GetRange("Saturation", satMinimum, satMaximum, satIncrement);
    // The wheel takes whole-number levels. A span of 0 to 200 is passed on as it is, while a span
    // of 0 to 2 is multiplied by 100, so 1.25 becomes level 125.
    m_SaturationScale = satMaximum - satMinimum > 199 ? 1 : 100;

    // The slots are connected already, so without this block setting ranges and values could reach
    // them.
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    const bool hueWritable = m_pFeatureManager->IsWritable("Hue");
    const bool saturationWritable = m_pFeatureManager->IsWritable("Saturation");

    m_SpinHue->setRange(hueMinimum, hueMaximum);
    // The arrows move by at least 1 even where the increment is finer; finer values can still be
    // typed, as far as the decimals allow.
    m_SpinHue->setSingleStep(hueIncrement >= 1 ? hueIncrement : 1);
    // Set before the value, because the spin box rounds a value to the decimals it has at that
    // time.
    m_SpinHue->setDecimals(DecimalsFor(hueIncrement));
    m_SpinHue->setValue(hue);
    m_SpinHue->setEnabled(hueWritable);

    // Only a negative minimum is moved into the wheel's range: -40 to 40 gives the limits 320 and
    // 40, an arc that passes through 0.
    m_ColorWheel->SetHueLimits(hueMinimum < 0 ? hueMinimum + 360 : hueMinimum, hueMaximum);
    m_ColorWheel->SetHue(static_cast<int>(hue));
    m_ColorWheel->SetSaturation(hueWritable ? static_cast<int>(saturation * m_SaturationScale) : kReadOnlyHueLevel);
    m_ColorWheel->setEnabled(hueWritable);

    m_LabelHueMin->setText(QString::number(hueMinimum, 'g', 6));
    m_LabelHueMax->setText(QString::number(hueMaximum, 'g', 6));

    m_SpinSaturation->setRange(satMinimum, satMaximum);
    m_SpinSaturation->setSingleStep(std::max(0.2, satIncrement));
    m_SpinSaturation->setValue(saturation);
    m_SpinSaturation->setEnabled(saturationWritable);
    // The scale comes first because the slider limits a value to its current scale.
    m_SliderSaturation->setScale(satMinimum, satMaximum);
    m_SliderSaturation->setValue(saturation);
    m_SliderSaturation->setEnabled(saturationWritable);
}

// Example with one decimal: 12.3 gives factor 10, scaled 123.5 and result 12.35, which a downward
// snap on a grid of 0.1 turns into 12.3. Likewise -12.3 becomes -12.25 and snaps to -12.3. A
// feature without a positive increment gets its value unchanged.
double ColorWidget::RoundForWrite(const QString& feature, double value, int decimals) const
{
    if (m_pFeatureManager->GetIncrement(feature) <= 0)
        return value;
    // Half of the last shown decimal, so that the manager's downward snap lands on the nearest grid point.
    const int factor = static_cast<int>(std::pow(10.0, decimals));
    const float scaled = static_cast<float>(factor * value + 0.5);
    return static_cast<double>(scaled / static_cast<float>(factor));
}

// The fraction is cut off, not rounded. While the hue cannot be written, the level is fixed and
// the saturation has no influence on it.
int ColorWidget::WheelSaturationLevel(double saturation) const
{
    return m_pFeatureManager->IsWritable("Hue") ? static_cast<int>(saturation * m_SaturationScale)
                                                : kReadOnlyHueLevel;
}

// Example: -90 is shown at 270, and -0.5 becomes 359.5 and is cut to 359.
void ColorWidget::ShowHueOnWheel(double hue)
{
    if (hue < 0)
        hue += 360;
    m_ColorWheel->SetHue(static_cast<int>(hue));
}

// Hue is written here alone; a change on the wheel arrives by way of the spin box. The block keeps
// signals of the wheel from coming back while it is being set.
void ColorWidget::OnHueSpinValueChanged(double value)
{
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    // While the tab is not visible, a change only moves the wheel and does not reach the camera.
    if (isVisible()) {
        value = RoundForWrite("Hue", value, m_SpinHue->decimals());
        m_pFeatureManager->SetValue("Hue", value);
    }
    ShowHueOnWheel(value);
}

void ColorWidget::OnColorWheelColorChanged(QColor color)
{
    int hue = color.hue();
    // A grey has no hue: nothing to take over.
    if (hue < 0)
        return;
    // Maps the upper half of the circle to negative hues: 270 becomes -90, while 180 stays 180.
    if (hue >= 181 && hue <= 359)
        hue -= 360;
    // Left unblocked on purpose: valueChanged leads to OnHueSpinValueChanged, which writes the
    // hue. An unchanged value emits nothing, so nothing is written.
    m_SpinHue->setValue(hue);
}

void ColorWidget::OnSliderSaturationValueChanged(double value)
{
    {
        ControlSignalBlocker::Scope blocked(m_ControlBlocker);
        m_ColorWheel->SetSaturation(WheelSaturationLevel(value));
    }
    // Must stay outside the block above, because the spin box's valueChanged has to reach
    // OnSpinSaturationValueChanged, which does the write.
    m_SpinSaturation->setValue(value);
}

// The block keeps setting the slider from calling OnSliderSaturationValueChanged, which would set
// this spin box again.
void ColorWidget::OnSpinSaturationValueChanged(double value)
{
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    m_ColorWheel->SetSaturation(WheelSaturationLevel(value));
    m_SliderSaturation->setValue(value);
    if (isVisible())
        m_pFeatureManager->SetValue("Saturation", RoundForWrite("Saturation", value, m_SpinSaturation->decimals()));
}

// Depends on the block held by RefreshControls; without it, setValue would reach
// OnHueSpinValueChanged and write the value just read.
void ColorWidget::RefreshHue()
{
    const bool writable = m_pFeatureManager->IsWritable("Hue");
    m_SpinHue->setEnabled(writable);
    m_ColorWheel->setEnabled(writable);
    const double hue = m_pFeatureManager->GetValue("Hue");
    ShowHueOnWheel(hue);
    m_SpinHue->setValue(hue);
}

void ColorWidget::RefreshSaturation()
{
    const bool writable = m_pFeatureManager->IsWritable("Saturation");
    m_SliderSaturation->setEnabled(writable);
    m_SpinSaturation->setEnabled(writable);
    // The small addition keeps WheelSaturationLevel from cutting one level too many: 1.15 * 100
    // comes out just under 115 in floating point and would give 114, while 1.1501 * 100 gives 115.
    const double saturation = m_pFeatureManager->GetValue("Saturation") + 0.0001;
    m_ColorWheel->SetSaturation(WheelSaturationLevel(saturation));
    m_SliderSaturation->setValue(saturation);
    m_SpinSaturation->setValue(saturation);
}
