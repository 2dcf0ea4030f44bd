// One numeric control row: an adaptive Qwt slider, an edit box for typing the
// value and a unit label. Slider moves (at the adaptive pace) and finished
// edits become valueChanged(double), which the owner writes to the camera;
// SetValue shows a value read from the camera without any signal and without
// the poll sending it back. GUI thread only.
#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;
class QwtSliderAdaptiveUpdate;

class SliderEditControl : public QWidget
{
    Q_OBJECT

public:
    SliderEditControl();
    SliderEditControl(const QString& unit, bool logarithmic);
    ~SliderEditControl() override;

    void SetRange(double minimum, double maximum, double increment);
    void SetBounds(double lower, double upper);
    void SetValue(double value);
    double GetValue() const;
    void SetUnit(const QString& unit);
    void SetIntegerDisplay(bool integerDisplay) { m_IntegerDisplay = integerDisplay; }
    void SetScaleMaxMajor(int intervals);
    void SetScaleMaxMinor(int intervals);
    void SetUnitTicks(double lower, double count);
    // The user holds the handle or types into the edit box.
    bool IsBusy() const;

    QwtSliderAdaptiveUpdate* Slider() const { return m_Slider; }
    QLineEdit* Edit() const { return m_Edit; }
    QLabel* UnitLabel() const { return m_UnitLabel; }
    int Decimals() const { return m_Decimals; }

    // Decimals of x as the control counts them (0 to 4).
    static int DecimalsOf(double x);

signals:
    void valueChanged(double value);
    void valueChangeFinished(double value);

private slots:
    void OnSliderValueChanged(double value);
    void OnSliderValueChangedGUI(double value);
    void OnChangeFinished();

private:
    struct FormEditSlider
    {
        QGridLayout* gridLayout_2 = nullptr;
        QGridLayout* gridLayout = nullptr;
        void setupUi(QWidget* form);
    };

    QString SliderText(double value) const;
    double Offset() const;

    FormEditSlider ui;
    QwtSliderAdaptiveUpdate* m_Slider = nullptr;
    QLineEdit* m_Edit = nullptr;
    QLabel* m_UnitLabel = nullptr;
    bool m_Editing = false;
    int m_Decimals = 0;
    bool m_IntegerDisplay = false;
};
