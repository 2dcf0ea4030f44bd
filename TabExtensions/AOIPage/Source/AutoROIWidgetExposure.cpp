// The exposure-auto limits and their time base.
#include "AutoROIWidget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

// Builds and serves the two exposure-auto limits and, where the camera has the feature, their time
// base. CreateExposureAutoControls makes the widgets and connects them, so it has to run before
// UpdateExposureAutoControls, which loads ranges and values from the feature manager with signals
// blocked. An edit travels the other way: a spin box's valueChanged reaches its slot, and
// WriteExposureLimit adjusts the number and sets the feature. The "Current" buttons write nothing
// themselves but set the spin box and let that same path do the work.
void AutoROIWidget::CreateExposureAutoControls()
{
    const bool timebase = m_pFeatureManager->FeatureExists("ExposureAutoTimebase");
    if (timebase) {
        m_ComboExpAutoTimebase = new QComboBox;
        m_ComboExpAutoTimebase->setMaximumHeight(18);
        m_ComboExpAutoTimebase->setMaximumWidth(100);
    }
    m_SpinExpAutoMin = new QDoubleSpinBox;
    m_SpinExpAutoMax = new QDoubleSpinBox;
    m_ButtonExpAutoMinCurrent = new QPushButton(tr("Current"));
    m_ButtonExpAutoMaxCurrent = new QPushButton(tr("Current"));
    for (QPushButton* button : {m_ButtonExpAutoMinCurrent, m_ButtonExpAutoMaxCurrent}) {
        button->setMaximumHeight(18);
        button->setMinimumWidth(50);
        button->setMaximumWidth(100);
    }
    for (QDoubleSpinBox* spinBox : {m_SpinExpAutoMin, m_SpinExpAutoMax}) {
        SetupSpinBox(spinBox);
        spinBox->setMinimumWidth(80);
        // Without keyboard tracking, valueChanged waits for Enter, a focus change or a step.
        // Otherwise typing 5000 would send 5, 50 and 500 to the camera on the way.
        spinBox->setKeyboardTracking(false);
        m_ControlBlocker.Add(spinBox);
    }
    m_ControlBlocker.Add(m_ComboExpAutoTimebase);
    m_SpinExpAutoMin->setObjectName("m_SpinExpAutoMin");
    m_SpinExpAutoMax->setObjectName("m_SpinExpAutoMax");
    m_LabelExpAutoMin = new QLabel(tr("Min:"));
    m_LabelExpAutoMax = new QLabel(tr("Max:"));

    // Both limits share one column scheme: label in 1, spin box across 2 and 3, button in 4. The
    // time base takes columns 5 to 7 of the first row only.
    QGridLayout* grid = ui.grid_ImageFormat;
    grid->addWidget(m_LabelExpAutoMin, 1, 1, 1, 1, Qt::AlignRight);
    grid->addWidget(m_SpinExpAutoMin, 1, 2, 1, 2);
    grid->addWidget(m_ButtonExpAutoMinCurrent, 1, 4, 1, 1);
    if (timebase) {
        m_LabelExpAutoTimebase = new QLabel(tr("Timeb.:"));
        m_LabelExpAutoTimebase->setToolTip(tr("Timebase"));
        grid->addWidget(m_LabelExpAutoTimebase, 1, 5, 1, 1, Qt::AlignRight);
        grid->addWidget(m_ComboExpAutoTimebase, 1, 6, 1, 2);
    } else {
        // Placeholders keep the grid's columns when the camera has no time base.
        grid->addWidget(new QLabel, 1, 5, 1, 1, Qt::AlignRight);
        auto* placeholder = new QComboBox;
        placeholder->hide();
        grid->addWidget(placeholder, 1, 6, 1, 2);
    }
    grid->addWidget(m_LabelExpAutoMax, 2, 1, 1, 1, Qt::AlignRight);
    grid->addWidget(m_SpinExpAutoMax, 2, 2, 1, 2);
    grid->addWidget(m_ButtonExpAutoMaxCurrent, 2, 4, 1, 1);

    if (m_ComboExpAutoTimebase) {
        connect(m_ComboExpAutoTimebase, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this](int index) {
                    // Clearing a combo box reports index -1, which has no text to write to the
                    // camera.
                    if (index >= 0)
                        OnExpAutoTimebaseChanged(m_ComboExpAutoTimebase->itemText(index));
                });
    }
    connect(m_SpinExpAutoMin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &AutoROIWidget::OnSpinExpAutoMinChanged);
    connect(m_SpinExpAutoMax, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &AutoROIWidget::OnSpinExpAutoMaxChanged);
    connect(m_ButtonExpAutoMinCurrent, &QPushButton::clicked, this, &AutoROIWidget::OnBtnExpAutoMinCurrentClicked);
    connect(m_ButtonExpAutoMaxCurrent, &QPushButton::clicked, this, &AutoROIWidget::OnBtnExpAutoMaxCurrentClicked);
}

void AutoROIWidget::UpdateExposureAutoControls()
{
    // Held until the method returns, so that refilling the combo box does not send its passing
    // selections back to the camera.
    const ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    if (m_pFeatureManager->FeatureExists("ExposureAutoTimebase"))
        FillComboBox("ExposureAutoTimebase", m_ComboExpAutoTimebase, false);
    LoadExposureLimit(m_SpinExpAutoMin, "ExposureAutoMin");
    LoadExposureLimit(m_SpinExpAutoMax, "ExposureAutoMax");
}

// Copies a feature's range, value and step into the spin box. The feature manager fills the three
// locals by reference.
void AutoROIWidget::LoadExposureLimit(QDoubleSpinBox* spinBox, const QString& name)
{
    double minimum = 0, maximum = 0, increment = 1;
    const double value = m_pFeatureManager->GetRange(name, minimum, maximum, increment);
    // Both setRange and setValue can emit valueChanged, which would write the limit just read back
    // to the camera.
    const QSignalBlocker blocker(spinBox);
    // The range goes first because setValue clamps to the range in force; a new value outside the
    // old range would be cut.
    spinBox->setRange(minimum, maximum);
    spinBox->setValue(value);
    // The arrows move by at least 1: an increment of 0.5 gives a step of 1, one of 20 gives 20.
    spinBox->setSingleStep(increment >= 1 ? increment : 1);
    // The decimals also steer WriteExposureLimit, which adjusts only values shown with a fraction.
    spinBox->setDecimals(m_pFeatureManager->IsFloat(name) ? 2 : 0);
}

void AutoROIWidget::WriteExposureLimit(QDoubleSpinBox* spinBox, const QString& name, double value)
{
    const int decimals = spinBox->decimals();
    // Integer features have 0 decimals here and, like those without a positive increment, are
    // written unchanged.
    if (m_pFeatureManager->GetIncrement(name) > 0 && decimals > 0) {
        // Half a displayed digit up, so that snapping down onto the increment
        // grid lands on the value shown. Double precision keeps large limits
        // (microseconds in the millions) exact to the displayed digit.
        const double scale = std::trunc(std::pow(10.0, decimals));
        // With 2 decimals the scale is 100, so 12.34 becomes (1234 + 0.5) / 100 = 12.345.
        value = (scale * value + 0.5) / scale;
    }
    m_pFeatureManager->SetValue(name, value);
}

void AutoROIWidget::OnSpinExpAutoMinChanged(double value)
{
    WriteExposureLimit(m_SpinExpAutoMin, "ExposureAutoMin", value);
}

void AutoROIWidget::OnSpinExpAutoMaxChanged(double value)
{
    WriteExposureLimit(m_SpinExpAutoMax, "ExposureAutoMax", value);
}

// Takes the present exposure time as the lower limit. The spin box clamps it to its range and
// rounds it to its decimals, and nothing is written if the result equals the value already held.
void AutoROIWidget::OnBtnExpAutoMinCurrentClicked()
{
    m_SpinExpAutoMin->setValue(m_pFeatureManager->GetValue("ExposureTime", "ExposureTimeAbs"));
}

void AutoROIWidget::OnBtnExpAutoMaxCurrentClicked()
{
    m_SpinExpAutoMax->setValue(m_pFeatureManager->GetValue("ExposureTime", "ExposureTimeAbs"));
}

// Writes the chosen entry's text as it is. The limits are not reloaded here; that is left to
// UpdateExposureAutoControls.
void AutoROIWidget::OnExpAutoTimebaseChanged(const QString& value)
{
    m_pFeatureManager->SetStringValue("ExposureAutoTimebase", value);
}

void AutoROIWidget::SetStringFeature(const QString& name, const QString& value)
{
    m_pFeatureManager->SetStringValue(name, value);
}
