// The exposure group: logarithmic slider, the seconds / milliseconds /
// microseconds fields, the Exposure Auto buttons and the More/Less toggle.
#include "BrightnessFeatures.h"
#include "BrightnessWidget.h"
#include "sliderEditControl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <cmath>

using namespace BrightnessFeatures;

namespace {

const QString kMicroseconds = QString::fromUtf8("[\u00b5s]");

// Whole seconds, milliseconds and microseconds (with its fraction) of a time in microseconds.
struct ExposureSplit
{
    double s, ms, us;
};

ExposureSplit Split(double x)
{
    // Working from the largest unit down passes each remainder on: 1234567.5 gives s = 1, a rest
    // of 234567.5, ms = 234 and us = 567.5.
    const double s = std::trunc(x * 0.000001);
    const double rest = x - s * 1000000;
    const double ms = std::trunc(rest * 0.001);
    return {s, ms, rest - ms * 1000};
}

// The whole seconds and milliseconds fields in microseconds; 64-bit so that
// seconds beyond 2147 do not overflow.
double WholeMicroseconds(double s, double ms)
{
    return static_cast<double>(static_cast<qint64>(static_cast<qint64>(ms) * 1000.0) +
                               static_cast<qint64>(static_cast<qint64>(s) * 1000000.0));
}

bool HasFraction(double value)
{
    // Remainders up to 0.0001 count as rounding noise: 500.00005 is whole, 500.5 is not.
    return value - std::trunc(value) > 0.0001;
}

QPushButton* MakeAutoButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(60);
    button->setMaximumWidth(90);
    button->setFixedHeight(25);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCheckable(true);
    button->setChecked(false);
    return button;
}

} // namespace

void BrightnessWidget::BuildLogSlider()
{
    m_SliderExposureLog = new SliderEditControl("= " + kMicroseconds, true);
    m_SliderExposureLog->setObjectName("SliderExposureLog");
    m_ExposureSignals.Add(m_SliderExposureLog);
    UpdateLogSliderRange();
    ui.grid_Exposure->addWidget(m_SliderExposureLog, 3, 0, 1, 8);
    m_SliderExposureLog->setFocusPolicy(Qt::StrongFocus);
    // Connected after the range is set, so that this setup cannot reach the slot and write to the
    // camera.
    connect(m_SliderExposureLog, &SliderEditControl::valueChanged, this,
            &BrightnessWidget::OnLogSliderValueChanged);
}

void BrightnessWidget::BuildExposureFields()
{
    m_SliderSeconds = new SliderEditControl(tr("    [s] "), false);
    m_SliderMilliseconds = new SliderEditControl(tr("+ [ms]"), false);
    m_SliderMicroseconds = new SliderEditControl("+ " + kMicroseconds, false);
    m_SliderSeconds->setObjectName("SliderSeconds");
    m_SliderMilliseconds->setObjectName("SliderMilliseconds");
    m_SliderMicroseconds->setObjectName("SliderMicroseconds");
    int row = 0;
    for (SliderEditControl* field : {m_SliderSeconds, m_SliderMilliseconds, m_SliderMicroseconds}) {
        m_ExposureSignals.Add(field);
        ui.grid_Exposure->addWidget(field, row++, 0, 1, 8);
    }
    UpdateExposureFieldRanges();
    // One slot serves all three fields, because a change in any of them gives a new total time.
    for (SliderEditControl* field : {m_SliderSeconds, m_SliderMilliseconds, m_SliderMicroseconds})
        connect(field, &SliderEditControl::valueChanged, this,
                &BrightnessWidget::OnSecondsSliderValueChanged);
}

QGroupBox* BrightnessWidget::BuildAutoButtons(const QString& title, const QString& feature, QPushButton*& off,
                                              QPushButton*& once, QPushButton*& continuous)
{
    auto* group = new QGroupBox(title);
    group->setFixedHeight(75);
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QGridLayout(group);
    off = MakeAutoButton(tr("Off"), group);
    once = MakeAutoButton(tr("Once"), group);
    continuous = MakeAutoButton(tr("Continuous"), group);
    layout->addWidget(off, 0, 1);
    layout->addWidget(once, 0, 3);
    layout->addWidget(continuous, 0, 5);
    // A button whose entry the camera lacks is disabled by itself, so it stays disabled when
    // ShowAutoState later enables the group.
    const QStringList entries = m_pFeatureManager->GetEnumEntries(feature);
    off->setEnabled(entries.contains(kOff));
    once->setEnabled(entries.contains(kOnce));
    continuous->setEnabled(entries.contains(kContinuous));
    return group;
}

void BrightnessWidget::ShowAutoState(const QString& state, QGroupBox* group, QPushButton* off,
                                     QPushButton* once, QPushButton* continuous)
{
    if (state.isEmpty()) {
        group->setEnabled(false);
        return;
    }
    group->setEnabled(true);
    // The buttons are checkable but not exclusive, and a click flips only the one pressed. Setting
    // all three from the state leaves at most one checked.
    off->setChecked(state == kOff);
    once->setChecked(state == kOnce);
    continuous->setChecked(state == kContinuous);
}

void BrightnessWidget::BuildExposureAutoButtons()
{
    m_GroupExposureAuto = BuildAutoButtons(tr("Exposure Auto"), kExposureAuto, m_ButtonExpOff,
                                           m_ButtonExpOnce, m_ButtonExpContinuous);
    m_GroupExposureAuto->setObjectName("GroupExposureAuto");
    ui.grid_Exposure->addWidget(m_GroupExposureAuto, 4, 0, 1, 7, Qt::AlignBottom);
    connect(m_ButtonExpOff, &QPushButton::clicked, this, &BrightnessWidget::OnBtnExpOffClicked);
    connect(m_ButtonExpOnce, &QPushButton::clicked, this, &BrightnessWidget::OnBtnExpOnceClicked);
    connect(m_ButtonExpContinuous, &QPushButton::clicked, this, &BrightnessWidget::OnBtnExpAutoClicked);
}

void BrightnessWidget::BuildDetailsToggle()
{
    m_ButtonMoreLess = new QPushButton(tr("Less"));
    m_ButtonMoreLess->setObjectName("ButtonMoreLess");
    m_ButtonMoreLess->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    m_ButtonMoreLess->setMinimumWidth(35);
    m_ButtonMoreLess->setMaximumWidth(45);
    m_GroupDetails = new QGroupBox("Details");
    m_GroupDetails->setMinimumSize(63, 75);
    m_GroupDetails->setMaximumWidth(1000000);
    m_GroupDetails->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* layout = new QGridLayout(m_GroupDetails);
    layout->addWidget(m_ButtonMoreLess, 0, 1, Qt::AlignCenter);
    ui.grid_Exposure->addWidget(m_GroupDetails, 4, 7, 1, 1);
    connect(m_ButtonMoreLess, &QPushButton::clicked, this, &BrightnessWidget::OnBtnAdvancedClicked);
}

void BrightnessWidget::UpdateLogSliderRange()
{
    bool writable = true;
    double minimum = 0, maximum = 0, increment = 0;
    const double value =
        m_pFeatureManager->GetRange(kExposureTime, kExposureTimeAbs, writable, minimum, maximum, increment);
    // The current value decides the format: at 500 the slider shows integers in steps of 1, at
    // 500.5 it uses the camera's increment as its step.
    const bool fraction = HasFraction(value);
    m_SliderExposureLog->SetIntegerDisplay(!fraction);
    m_SliderExposureLog->SetRange(minimum, maximum, fraction ? increment : 1);
    m_SliderExposureLog->SetScaleMaxMinor(10);
    if (maximum < 10000000)
        m_SliderExposureLog->SetScaleMaxMajor(4);
    m_SliderExposureLog->setEnabled(writable);
}

void BrightnessWidget::UpdateExposureFieldRanges()
{
    bool writable = false;
    double minimum = 0, maximum = 0, increment = 0;
    const double value =
        m_pFeatureManager->GetRange(kExposureTime, kExposureTimeAbs, writable, minimum, maximum, increment);
    // Adding 0.5 before the cut rounds the maximum to the nearest second: 9600000 gives 10, and
    // 400000 gives 0, which leaves the field no room.
    const double seconds = std::trunc(maximum * 0.000001 + 0.5);
    m_SliderSeconds->SetRange(0, seconds, 1);
    if (seconds <= 9)
        m_SliderSeconds->SetUnitTicks(std::trunc(minimum * 0.000001 + 0.5), seconds);
    m_SliderMilliseconds->SetRange(0, 999, 1);
    const bool fraction = HasFraction(value);
    m_SliderMicroseconds->SetIntegerDisplay(!fraction);
    m_SliderMicroseconds->SetRange(minimum, 999, fraction ? increment : 1);
    // Kept for the slots: WriteExposure rounds by the increment, and the maximum limits the fields
    // and the slider's snap.
    m_ExposureMin = minimum;
    m_ExposureMax = maximum;
    m_ExposureIncrement = increment;
    for (SliderEditControl* field : {m_SliderSeconds, m_SliderMilliseconds, m_SliderMicroseconds})
        field->setEnabled(writable);
    m_ExposureWritable = writable;
}

// Spreads one time over the three fields and sets the logarithmic slider to match. Callers keep
// the exposure signals blocked, or the SetValue calls could start another write.
void BrightnessWidget::UpdateExposureControls(double exposure)
{
    const ExposureSplit x = Split(exposure);
    const ExposureSplit top = Split(m_ExposureMax);
    // Smaller units are limited only while the larger ones are at their top. With a maximum of
    // 1500000, an exposure of 1600000 has its 600 ms cut to 500, while 900000 keeps its 900 ms.
    const bool atMaxS = x.s >= top.s;
    const bool atMaxMS = atMaxS && x.ms >= top.ms;
    double m = (atMaxS && x.ms > top.ms) ? top.ms : x.ms;
    double u = (atMaxMS && x.us > top.us) ? top.us : x.us;
    if (exposure < m_ExposureMin) {
        const double a = m_ExposureMin * 0.001;
        if (a > x.ms) {
            m = std::trunc(a);
            u = m_ExposureMin - a;
        }
        if (x.us < m_ExposureMin)
            u = m_ExposureMin;
    }
    // A field whose unit has nothing left to offer at the maximum is bounded (0, 1) and disabled.
    auto bound = [this](SliderEditControl* field, bool atMax, double top, bool& usable) {
        // With a maximum of 1500000 the milliseconds may reach 999 at 0 s but only 500 at 1 s; at
        // 1 s and 500 ms the microseconds have a top of 0 and are disabled.
        if (!atMax || top != 0) {
            field->SetBounds(0, atMax ? top : 999);
            usable = true;
            field->setEnabled(m_ExposureWritable);
        } else {
            field->SetBounds(0, 1);
            // Remembered for UpdateExposureEnabling, which would otherwise enable the field again
            // whenever the exposure is writable.
            usable = false;
            field->setEnabled(false);
        }
    };
    bound(m_SliderMilliseconds, atMaxS, top.ms, m_MillisecondsUsable);
    bound(m_SliderMicroseconds, atMaxMS, top.us, m_MicrosecondsUsable);
    m_SliderSeconds->SetValue(x.s);
    m_SliderMilliseconds->SetValue(m);
    m_SliderMicroseconds->SetValue(u);
    // Built from the adjusted parts, not from the raw exposure, so the slider agrees with the
    // fields.
    m_SliderExposureLog->SetValue(x.s * 1000000 + m * 1000 + u);
}

void BrightnessWidget::UpdateExposureEnabling()
{
    const bool writable = m_pFeatureManager->IsWritable(kExposureTime, kExposureTimeAbs);
    m_SliderExposureLog->setEnabled(writable);
    m_SliderSeconds->setEnabled(writable);
    m_SliderMilliseconds->setEnabled(writable && m_MillisecondsUsable);
    m_SliderMicroseconds->setEnabled(writable && m_MicrosecondsUsable);
    m_ExposureWritable = writable;
}

void BrightnessWidget::UpdateExposureAutoButtons()
{
    ShowAutoState(m_pFeatureManager->GetStringValueIfWritable(m_Features, kExposureAuto), m_GroupExposureAuto,
                  m_ButtonExpOff, m_ButtonExpOnce, m_ButtonExpContinuous);
}

void BrightnessWidget::UpdateExposureModeState()
{
    const QString mode = m_pFeatureManager->GetStringValue(kExposureMode);
    const QStringList entries = m_pFeatureManager->GetEnumEntries(kExposureAuto);
    // This test needs Timed mode, a writable feature and all three entries; if only Once is
    // missing, it still disables the whole group and not just that button.
    m_GroupExposureAuto->setEnabled(mode == "Timed" && entries.contains(kOff) && entries.contains(kOnce) &&
                                    entries.contains(kContinuous) &&
                                    m_pFeatureManager->IsWritable(kExposureAuto));
    // In TriggerWidth mode the length of the trigger signal sets the exposure, so the time
    // controls are switched off.
    ui.gb_Exposure->setEnabled(mode != "TriggerWidth");
}

void BrightnessWidget::WriteExposure(double time)
{
    double rounded = time;
    if (m_ExposureIncrement > 0) {
        // Rounds to the nearest multiple, halves upward: with an increment of 10, a time of 1017
        // gives k = 101.7 and n = 101, the remainder 0.7 raises n to 102, and 1020 is written. An
        // increment of 0 skips this and so avoids dividing by zero.
        const double k = time / m_ExposureIncrement;
        double n = std::floor(k);
        if (k - n >= 0.5)
            n = std::ceil(k);
        rounded = n * m_ExposureIncrement;
    }
    const double taken = m_pFeatureManager->SetValue(kExposureTime, kExposureTimeAbs, rounded);
    // Blocked because the controls are now corrected to the returned value, which must not count
    // as a new input.
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    UpdateExposureControls(taken);
}

void BrightnessWidget::OnLogSliderValueChanged(double value)
{
    // The top 5 percent is a very short stretch on a logarithmic scale, so it snaps to the end:
    // with a maximum of 1000000, 960000 becomes 1000000 and 940000 stays.
    const double time = value > 0.95 * m_ExposureMax ? m_ExposureMax : value;
    // The small addition lifts a time that rounding error left just under a half step: at an
    // increment of 10, 1014.99995 becomes 1015.00005 and goes to 1020.
    WriteExposure(time + 0.0001);
    emit resetFPS();
}

void BrightnessWidget::OnSecondsSliderValueChanged(double)
{
    // The slot's argument covers one field only, so the time is put together from all three: 1 s,
    // 500 ms and 20.5 microseconds give 1500020.5 plus the small addition.
    const double s = m_SliderSeconds->GetValue();
    const double ms = m_SliderMilliseconds->GetValue();
    const double us = m_SliderMicroseconds->GetValue();
    WriteExposure(WholeMicroseconds(s, ms) + (us + 0.0001));
    emit resetFPS();
}

void BrightnessWidget::OnExposureReturnPressed()
{
    WriteExposure(std::trunc(m_SliderSeconds->GetValue()) * 1000000 +
                  m_SliderMilliseconds->GetValue() * 1000 + m_SliderMicroseconds->GetValue());
}

void BrightnessWidget::OnLogSliderValueChangedGUI(double value)
{
    // Moves the other controls along with the slider, using the same snap as
    // OnLogSliderValueChanged, but writes nothing to the camera.
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    UpdateExposureControls(value > 0.95 * m_ExposureMax ? m_ExposureMax : value);
}

void BrightnessWidget::OnSecondsSliderValueChangedGUI(double)
{
    const double s = m_SliderSeconds->GetValue();
    const double ms = m_SliderMilliseconds->GetValue();
    const double us = m_SliderMicroseconds->GetValue();
    const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
    // Display only as well; it applies the limits again, for instance when the seconds reach their
    // top and the milliseconds must shrink.
    UpdateExposureControls(WholeMicroseconds(s, ms) + us);
}

void BrightnessWidget::OnBtnExpOffClicked()
{
    m_pFeatureManager->SetStringValue(kExposureAuto, kOff);
    UpdateExposureAutoButtons();
}

void BrightnessWidget::OnBtnExpOnceClicked()
{
    m_pFeatureManager->SetStringValue(kExposureAuto, kOnce);
    // A camera normally goes back to Off by itself after Once; ExposureAuto is observed, so
    // RefreshControls then moves the mark.
    UpdateExposureAutoButtons();
}

void BrightnessWidget::OnBtnExpAutoClicked()
{
    m_pFeatureManager->SetStringValue(kExposureAuto, kContinuous);
    UpdateExposureAutoButtons();
}

void BrightnessWidget::OnBtnAdvancedClicked()
{
    // The label doubles as the toggle's state, so the word compared here must be the one set
    // below. A label other than "More" counts as expanded.
    const bool expand = m_ButtonMoreLess->text() == "More";
    m_ButtonMoreLess->setText(expand ? "Less" : "More");
    for (SliderEditControl* field : {m_SliderMicroseconds, m_SliderMilliseconds, m_SliderSeconds})
        field->setVisible(expand);
    ui.gb_Exposure->setFixedHeight(expand ? 340 : 185);
    // The equals sign presents the slider as the sum of the fields above it, so it is dropped
    // while they are hidden.
    m_SliderExposureLog->SetUnit(expand ? "= " + kMicroseconds : kMicroseconds);
}
