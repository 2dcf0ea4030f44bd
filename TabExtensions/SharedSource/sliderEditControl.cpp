/*
 * Keeps a slider and an edit box in step and turns user input into valueChanged. Each slider
 * change rewrites the text, while the signal goes out only at the slider's adaptive pace; a
 * finished edit is first put through the slider, which bounds it, and then sent. SetValue runs the
 * other way with signals blocked. SetRange should come before SetValue, since it sets the number
 * of decimals that the texts and the emitted offset depend on.
 */
#include "sliderEditControl.h"

#include "QwtSliderAdaptiveUpdate.h"
#include "TabLogging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <cmath>
#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>

void SliderEditControl::FormEditSlider::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName("FormEditSlider");
    form->setWindowModality(Qt::NonModal);
    form->resize(454, 126);
    form->setWindowTitle(QCoreApplication::translate("FormEditSlider", "Form"));
    gridLayout_2 = new QGridLayout(form);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    gridLayout = new QGridLayout;
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSpacing(0);
    const QMargins margins = gridLayout->contentsMargins();
    // Keeps the margins the style gives, except on the right.
    gridLayout->setContentsMargins(margins.left(), margins.top(), 20, margins.bottom());
    gridLayout_2->addLayout(gridLayout, 0, 0, 1, 1);
}

SliderEditControl::SliderEditControl() : SliderEditControl(QString(), false) {}

SliderEditControl::SliderEditControl(const QString& unit, bool logarithmic)
{
    ui.setupUi(this);
    m_Slider = new QwtSliderAdaptiveUpdate(Qt::Horizontal, this);
    // The slider takes ownership of the engine.
    if (logarithmic)
        m_Slider->setScaleEngine(new QwtLogScaleEngine(10));
    m_Slider->setGroove(true);
    m_Slider->setTrough(false);
    m_Slider->setScalePosition(QwtSlider::TrailingScale);
    m_Slider->setHandleSize(QSize(12, 18));
    m_Slider->setMinimumWidth(150);

    m_Edit = new QLineEdit;
    m_UnitLabel = new QLabel(unit.isEmpty() ? QString(" ") : unit);
    // Equal minimum and maximum fix the width, so rows with different units line up.
    m_UnitLabel->setMinimumWidth(40);
    m_UnitLabel->setMaximumWidth(40);
    m_Edit->setMinimumWidth(60);
    m_Edit->setMaximumWidth(90);
    m_Edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_Edit->setFocusPolicy(Qt::StrongFocus);
    m_Edit->setEnabled(true);
    // With a validator, editingFinished comes only for acceptable text. It has no limits of its
    // own; those come from the slider in OnChangeFinished.
    m_Edit->setValidator(new QDoubleValidator(m_Edit));

    ui.gridLayout->addWidget(m_Slider, 0, 1, 1, 10);
    ui.gridLayout->addWidget(m_Edit, 0, 11, 1, 2, Qt::AlignCenter);
    ui.gridLayout->addItem(new QSpacerItem(15, 1, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 13, 1, 1,
                           Qt::AlignCenter);
    ui.gridLayout->addWidget(m_UnitLabel, 0, 14, 1, 2, Qt::AlignCenter);

    // Two paths on purpose: this one only updates the text at each change, the next one also emits
    // valueChanged.
    connect(m_Slider, &QwtSlider::valueChanged, this, &SliderEditControl::OnSliderValueChangedGUI);
    connect(m_Slider, &QwtSliderAdaptiveUpdate::valueChangedAdaptiveUpdate, this,
            &SliderEditControl::OnSliderValueChanged);
    connect(m_Edit, &QLineEdit::editingFinished, this, &SliderEditControl::OnChangeFinished);
}

SliderEditControl::~SliderEditControl()
{
    delete m_Slider;
    delete m_Edit;
    delete m_UnitLabel;
}

// Counts the characters after "0." in the fraction, at most four: 0.25 gives 2, 1.125 gives 3.
// Fractions up to 0.0001 and negative ones count as none.
int SliderEditControl::DecimalsOf(double x)
{
    const double fraction = x - std::trunc(x);
    if (!(fraction > 0.0001))
        return 0;
    return qMin(4, QString::number(fraction, 'g', 4).length() - 2);
}

void SliderEditControl::SetRange(double minimum, double maximum, double increment)
{
    m_Slider->setScale(minimum, maximum);
    // An increment of zero or less gives no steps. A range of 0 to 10 by 0.5 gives 20; 0 to 1000
    // by 1 is capped at 100.
    const double steps = increment > 0 ? (maximum - minimum) / increment : 0.0;
    m_Slider->setTotalSteps(steps > 100 ? 100u : static_cast<uint>(std::ceil(qMax(0.0, steps))));
    m_Slider->setSingleSteps(increment >= 1 ? static_cast<uint>(std::trunc(increment)) : 0u);
    // The minimum counts too: from 0.5 in steps of 1 the values are 0.5, 1.5 and so on, and need
    // one decimal.
    m_Decimals = qMax(DecimalsOf(increment), DecimalsOf(minimum));
}

// Leaves the decimals as SetRange set them. A slider with a single total step gets one per whole
// unit instead: bounds of 0 and 8.5 give 8.
void SliderEditControl::SetBounds(double lower, double upper)
{
    m_Slider->setScale(lower, upper);
    if (m_Slider->totalSteps() == 1)
        m_Slider->setTotalSteps(static_cast<uint>(qMax(0.0, std::trunc(upper - lower))));
}

void SliderEditControl::SetValue(double value)
{
    {
        const QSignalBlocker blockSlider(m_Slider);
        m_Slider->setValue(value);
        // Marks the value as known, so that the slider's poll does not report it as a user's
        // change.
        m_Slider->AcceptValue();
    }
    m_Slider->update();
    const QSignalBlocker blockEdit(m_Edit);
    // Without decimals a fraction read from the camera still shows, as 12.7, where SliderText
    // would round it to 13.
    m_Edit->setText(m_Decimals < 1 ? QString::number(value, 'g', 6)
                                   : QString::number(value, 'f', m_Decimals));
}

// Reads the edit box, not the slider, so a half-typed value counts and text that is no number
// gives 0.
double SliderEditControl::GetValue() const
{
    qCDebug(lcTabExtensions) << m_Edit->text();
    return m_Edit->text().toDouble();
}

void SliderEditControl::SetUnit(const QString& unit)
{
    m_UnitLabel->setText(unit);
}

void SliderEditControl::SetScaleMaxMajor(int intervals)
{
    m_Slider->setScaleMaxMajor(intervals);
}

void SliderEditControl::SetScaleMaxMinor(int intervals)
{
    m_Slider->setScaleMaxMinor(intervals);
}

// Puts major ticks at lower and at the whole numbers from 1 to count: 0.5 and 3 give 0.5, 1, 2 and
// 3.
void SliderEditControl::SetUnitTicks(double lower, double count)
{
    const int n = static_cast<int>(count);
    QList<double> ticks{lower};
    for (int i = 1; i <= n; ++i)
        ticks.append(i);
    QwtScaleDiv division(lower, n);
    division.setTicks(QwtScaleDiv::MajorTick, ticks);
    m_Slider->setScale(division);
}

bool SliderEditControl::IsBusy() const
{
    // While OnChangeFinished emits, the box may still have focus, but the edit is done and the
    // control no longer counts as busy.
    return m_Slider->IsPressed() || (m_Edit->hasFocus() && !m_Editing);
}

QString SliderEditControl::SliderText(double value) const
{
    const int decimals = (m_Decimals < 1 || m_IntegerDisplay) ? 0 : m_Decimals;
    return QString::number(value, 'f', decimals);
}

// A tenth of the last shown digit: with two decimals 0.001, so a shown 0.29 is sent as 0.291 and
// still gives 0.29 when cut to two decimals.
double SliderEditControl::Offset() const
{
    return m_Decimals >= 1 ? std::pow(0.1, m_Decimals + 1) : 0.000005;
}

void SliderEditControl::OnSliderValueChangedGUI(double value)
{
    m_Edit->setText(SliderText(value));
}

void SliderEditControl::OnSliderValueChanged(double value)
{
    m_Edit->setText(SliderText(value));
    emit valueChanged(value + Offset());
}

// The slider's own valueChanged rewrites the edit text synchronously, so no
// event loop is run here: a nested loop could delete the page that owns this
// control while its slot is still running.
void SliderEditControl::OnChangeFinished()
{
    // A slot of valueChanged can take the focus from the box, which finishes the edit again; that
    // second call must not send.
    if (m_Editing)
        return;
    // The slider bounds the typed value, and its result is shown: 250 in a range of 0 to 100
    // becomes 100.
    m_Slider->setValue(m_Edit->text().toDouble());
    m_Edit->setText(SliderText(m_Slider->value()));
    m_Editing = true;
    // Parsed from the rounded text, so what is sent matches what the box shows.
    const double parsed = m_Edit->text().toDouble();
    // Before the signal, so the slider's poll does not send the same value a second time.
    m_Slider->AcceptValue();
    emit valueChanged(parsed + Offset());
    m_Editing = false;
}
