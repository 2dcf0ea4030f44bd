// The colour tab's white-balance group: red and blue ratios through
// "BalanceRatioSelector" and the automatic white balance buttons.
#include "ColorWidget.h"

#include "ColorControlSetup.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <qwt_slider.h>

#include <cmath>

namespace {

// Value reads and writes try the names in this order; ranges and writability in the other.
const char* const kRatio = "BalanceRatio";
const char* const kRatioRaw = "BalanceRatioRaw";
const char* const kRatioAbs = "BalanceRatioAbs";
const char* const kSelector = "BalanceRatioSelector";

// The caller sets the scale and value later through ApplyRatio; until then the slider keeps Qwt's
// own defaults.
QwtSlider* MakeRatioSlider(QWidget* parent)
{
    auto* slider = new QwtSlider(Qt::Horizontal, parent);
    slider->setScalePosition(QwtSlider::TrailingScale);
    slider->setGroove(true);
    slider->setTrough(false);
    slider->setHandleSize(QSize(12, 18));
    return slider;
}

// The buttons are checkable, so a click flips the checked state by itself. That state is
// provisional: UpdateBalanceWhiteAuto sets all three again from the camera after each click.
QPushButton* MakeAutoButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(60);
    button->setMaximumWidth(90);
    button->setMinimumHeight(25);
    button->setMaximumHeight(25);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCheckable(true);
    button->setChecked(false);
    return button;
}

} // namespace

void SetupSpinBox(QDoubleSpinBox* spin)
{
    spin->setMinimumWidth(60);
    spin->setMaximumWidth(75);
    spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin->setFocusPolicy(Qt::StrongFocus);
    spin->setEnabled(true);
    spin->setAlignment(Qt::AlignCenter);
    // Without keyboard tracking a typed number is reported once, on Enter or loss of focus. Typing
    // 1.25 therefore does not send 1 and 1.2 to the camera on the way.
    spin->setKeyboardTracking(false);
}

// Derives the number of decimals from the power of ten of the increment's fractional part. For
// 0.01 the logarithm is -2, which gives 2 decimals.
int DecimalsFor(double increment)
{
    const double fraction = increment - std::trunc(increment);
    // A whole increment such as 1 needs no decimals. It has to leave here, because the logarithm
    // of 0 is minus infinity and cannot be cast to an int.
    if (fraction == 0.0)
        return 0;
    return std::abs(static_cast<int>(std::trunc(std::log10(std::fabs(fraction)))));
}

// Slider and spin box of a channel drive each other through their slots, but the camera is written
// from the slider slots alone. InitWhiteBalance and the update methods use these pointers, so this
// has to run before them.
void ColorWidget::CreateWhiteBalanceControls()
{
    m_SliderRed = MakeRatioSlider(this);
    m_SpinRed = new QDoubleSpinBox(this);
    SetupSpinBox(m_SpinRed);
    m_LabelRed = new QLabel("Red", this);
    m_SliderBlue = MakeRatioSlider(this);
    m_SpinBlue = new QDoubleSpinBox(this);
    SetupSpinBox(m_SpinBlue);
    m_LabelBlue = new QLabel("Blue", this);

    grid_WhiteBalance->addWidget(m_SliderRed, 0, 1, 1, 5);
    grid_WhiteBalance->addWidget(m_SpinRed, 0, 6, 1, 1, Qt::AlignCenter);
    grid_WhiteBalance->addWidget(m_LabelRed, 0, 7, 1, 1, Qt::AlignCenter);
    grid_WhiteBalance->addWidget(m_SliderBlue, 1, 1, 1, 5);
    grid_WhiteBalance->addWidget(m_SpinBlue, 1, 6, 1, 1, Qt::AlignCenter);
    grid_WhiteBalance->addWidget(m_LabelBlue, 1, 7, 1, 1, Qt::AlignCenter);

    connect(m_SliderRed, SIGNAL(valueChanged(double)), this, SLOT(OnWhiteBalanceRedSliderValueChanged(double)));
    connect(m_SliderBlue, SIGNAL(valueChanged(double)), this, SLOT(OnWhiteBalanceBlueSliderValueChanged(double)));
    connect(m_SpinRed, SIGNAL(valueChanged(double)), this, SLOT(OnWhiteBalanceRedSpinValueChanged(double)));
    connect(m_SpinBlue, SIGNAL(valueChanged(double)), this, SLOT(OnWhiteBalanceBlueSpinValueChanged(double)));
}

// The buttons are connected through clicked(), which setChecked does not emit.
// UpdateBalanceWhiteAuto can therefore change the checks without causing a write.
void ColorWidget::CreateBalanceWhiteAutoControls()
{
    m_GroupWhiteAuto = new QGroupBox(tr("Balance White Auto"), this);
    m_GroupWhiteAuto->setFixedHeight(75);
    m_GroupWhiteAuto->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_BtnWhiteOff = MakeAutoButton(tr("Off"), m_GroupWhiteAuto);
    m_BtnWhiteOnce = MakeAutoButton(tr("Once"), m_GroupWhiteAuto);
    m_BtnWhiteAuto = MakeAutoButton(tr("Continuous"), m_GroupWhiteAuto);
    auto* grid = new QGridLayout(m_GroupWhiteAuto);
    grid->addWidget(m_BtnWhiteOff, 0, 1);
    grid->addWidget(m_BtnWhiteOnce, 0, 3);
    grid->addWidget(m_BtnWhiteAuto, 0, 5);
    grid_WhiteBalance->addWidget(m_GroupWhiteAuto, 4, 1, 1, 6, Qt::AlignBottom);

    connect(m_BtnWhiteOff, SIGNAL(clicked()), this, SLOT(OnButtonWhiteOffClicked()));
    connect(m_BtnWhiteOnce, SIGNAL(clicked()), this, SLOT(OnButtonWhiteOnceClicked()));
    connect(m_BtnWhiteAuto, SIGNAL(clicked()), this, SLOT(OnButtonWhiteAutoClicked()));
}

// Runs the access while the selector points at the channel, then puts the selector back. A camera
// left on a "Green_" entry stays in that family: with "Green_Blue" selected, channel "Red" uses
// "Green_Red"; with plain "Green" it uses "Red".
template <class Access>
double ColorWidget::WithChannel(const QString& channel, Access access)
{
    const QString saved = m_pFeatureManager->GetStringValue(kSelector);
    const QString entry = saved.contains("Green_") ? "Green_" + channel : channel;
    m_pFeatureManager->SetStringValue(kSelector, entry);
    // The ratio belongs to the selected entry, so the access has to finish before the selector is
    // restored.
    const double result = access();
    m_pFeatureManager->SetStringValue(kSelector, saved);
    return result;
}

// Even this read writes to the camera: the selector is set to the channel and then set back.
double ColorWidget::GetBalanceRatio(const QString& channel)
{
    return WithChannel(channel, [&] { return m_pFeatureManager->GetValue(kRatio, kRatioRaw, kRatioAbs); });
}

// The lambda returns SetValue's result only because WithChannel expects a double from its access;
// the result is dropped here.
void ColorWidget::SetBalanceRatio(const QString& channel, double value)
{
    WithChannel(channel, [&] { return m_pFeatureManager->SetValue(kRatio, kRatioRaw, kRatioAbs, value); });
}

// Loads range, value and step into both controls of one channel. The caller must hold a signal
// block, since a slider change would otherwise be written to the camera as if the user had made
// it.
void ColorWidget::ApplyRatio(QwtSlider* slider, QDoubleSpinBox* spin, double minimum, double maximum,
                             double increment, double value)
{
    // The scale comes before the value because the slider bounds a value to its current range. The
    // spin box below follows the same order.
    slider->setScale(minimum, maximum);
    slider->setValue(value);
    slider->setSingleSteps(static_cast<uint>(std::max(0.0, std::trunc(increment))));
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setDecimals(DecimalsFor(increment));
    // The step never falls below the smallest shown digit, where a step would be rounded away. An
    // increment of 0 gives 0 decimals, so the step becomes 1.
    const double finest = std::pow(0.1, spin->decimals());
    spin->setSingleStep(increment > finest ? increment : finest);
}

// Visits the red and the blue entry to load each range and value, then restores the selector once
// for both. Starting from "Green" the camera sees Red, Blue, Green.
void ColorWidget::InitWhiteBalance()
{
    const QString saved = m_pFeatureManager->GetStringValue(kSelector);
    const QStringList entries = m_pFeatureManager->GetEnumEntries(kSelector);
    const bool writable = m_pFeatureManager->IsWritable(kSelector);

    struct Channel
    {
        const char* name;
        QwtSlider* slider;
        QDoubleSpinBox* spin;
    };
    for (const Channel& channel : {Channel{"Red", m_SliderRed, m_SpinRed}, Channel{"Blue", m_SliderBlue, m_SpinBlue}}) {
        // These defaults stay when the selector is read-only or no entry matches: both controls
        // then show 0 in a range from 0 to 0.
        double minimum = 0, maximum = 0, increment = 1, value = 0;
        if (writable) {
            for (const QString& entry : entries) {
                // The first entry containing the name wins, so the camera's order decides. In Red,
                // Green, Blue, Green_Red the plain "Red" is taken; a list with only "Green_Red"
                // matches too.
                if (entry.contains(channel.name)) {
                    m_pFeatureManager->SetStringValue(kSelector, entry);
                    value = m_pFeatureManager->GetRange(kRatio, kRatioAbs, kRatioRaw, minimum, maximum, increment);
                    break;
                }
            }
        }
        ControlSignalBlocker::Scope blocked(m_ControlBlocker);
        ApplyRatio(channel.slider, channel.spin, minimum, maximum, increment, value);
    }
    m_pFeatureManager->SetStringValue(kSelector, saved);

    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    // Here the selector's writability decides, and only for the spin boxes.
    // UpdateWhiteBalanceEnabled goes by the ratio's own writability and covers the sliders as
    // well.
    m_SpinRed->setEnabled(writable);
    m_SpinBlue->setEnabled(writable);
    m_SpinRed->setKeyboardTracking(false);
    m_SpinBlue->setKeyboardTracking(false);
}

// An empty value or a read-only feature disables the whole group. A mode other than the three
// named leaves every button unchecked.
void ColorWidget::UpdateBalanceWhiteAuto()
{
    const QString value = m_pFeatureManager->GetStringValue("BalanceWhiteAuto");
    const bool writable = m_pFeatureManager->IsWritable("BalanceWhiteAuto");
    m_GroupWhiteAuto->setEnabled(!value.isEmpty() && writable);
    m_BtnWhiteOff->setChecked(value == "Off");
    m_BtnWhiteOnce->setChecked(value == "Once");
    m_BtnWhiteAuto->setChecked(value == "Continuous");
}

void ColorWidget::UpdateWhiteBalanceEnabled()
{
    const bool writable = m_pFeatureManager->IsWritable(kRatio, kRatioAbs, kRatioRaw);
    // The casts give the braced list one element type; with mixed pointer types the loop would not
    // compile.
    for (QWidget* control : {static_cast<QWidget*>(m_SliderRed), static_cast<QWidget*>(m_SliderBlue),
                             static_cast<QWidget*>(m_SpinRed), static_cast<QWidget*>(m_SpinBlue)})
        control->setEnabled(writable);
    QPalette palette;
    palette.setColor(QPalette::WindowText, writable ? Qt::black : Qt::gray);
    m_SliderRed->setPalette(palette);
    m_SliderBlue->setPalette(palette);
}

void ColorWidget::UpdateWhiteBalanceValues()
{
    // Shows the ratios only: a refresh never writes them back.
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    // Both ratios are read before a control changes. Each read moves the selector and restores it,
    // so one refresh makes four selector writes.
    const double red = GetBalanceRatio("Red");
    const double blue = GetBalanceRatio("Blue");
    m_SpinRed->setValue(red);
    m_SliderRed->setValue(red);
    m_SpinBlue->setValue(blue);
    m_SliderBlue->setValue(blue);
}

void ColorWidget::OnWhiteBalanceRedSliderValueChanged(double value)
{
    // A spin box that already holds the value emits nothing, which ends the exchange between the
    // two controls.
    m_SpinRed->setValue(value);
    SetBalanceRatio("Red", value);
}

void ColorWidget::OnWhiteBalanceBlueSliderValueChanged(double value)
{
    m_SpinBlue->setValue(value);
    SetBalanceRatio("Blue", value);
}

// Writes through the slider: typing 1.5 moves the slider, whose slot finds the spin box already at
// 1.5 and sends the ratio.
void ColorWidget::OnWhiteBalanceRedSpinValueChanged(double value)
{
    m_SliderRed->setValue(value);
}

void ColorWidget::OnWhiteBalanceBlueSpinValueChanged(double value)
{
    m_SliderBlue->setValue(value);
}

// Writes the mode and reads it back, so the buttons show what the camera holds and not what was
// clicked. With updateEnabled the ratio controls also take over the ratio's current writability.
void ColorWidget::SetBalanceWhiteAuto(const QString& mode, bool updateEnabled)
{
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    m_pFeatureManager->SetStringValue("BalanceWhiteAuto", mode);
    UpdateBalanceWhiteAuto();
    if (updateEnabled)
        UpdateWhiteBalanceEnabled();
}

void ColorWidget::OnButtonWhiteOffClicked()
{
    SetBalanceWhiteAuto("Off", true);
}

// The ratio controls keep their enabled state here; only Off asks for the writability again.
void ColorWidget::OnButtonWhiteOnceClicked()
{
    SetBalanceWhiteAuto("Once", false);
}

void ColorWidget::OnButtonWhiteAutoClicked()
{
    SetBalanceWhiteAuto("Continuous", false);
}
