// The brightness tab: exposure time (a logarithmic slider over the whole range
// and, on demand, seconds, milliseconds and microseconds fields) with automatic
// exposure, gain with automatic gain, the target of the automatic functions,
// black level and gamma. Built only for a camera with "ExposureTime" or
// "ExposureTimeAbs"; otherwise the constructor throws TENotSupported. Loading
// and refreshing only read the camera; values are written by the user's
// actions alone, and every exposure write from the sliders emits resetFPS().
// GUI thread only.
#pragma once

#include "BaseTabPlugin.h"
#include "ControlSignalBlocker.h"

class QGridLayout;
class QGroupBox;
class QPushButton;
class QScrollArea;
class SliderEditControl;

class Ui_BrightnessWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* gridLayout1 = nullptr;
    QGroupBox* gb_Exposure = nullptr;
    QGroupBox* gb_gain = nullptr;
    QGroupBox* gb_AutoTarget = nullptr;
    QGroupBox* gb_BlackLevel = nullptr;
    QGroupBox* gb_Gamma = nullptr;
    QGridLayout* grid_Exposure = nullptr;
    QGridLayout* grid_Gain = nullptr;
    QGridLayout* grid_AutoTarget = nullptr;
    QGridLayout* grid_BlackLevel = nullptr;
    QGridLayout* grid_Gamma = nullptr;

    void setupUi(QWidget* page);
    void retranslateUi(QWidget* page);
};

class BrightnessWidget : public BaseTabPluginWidget
{
    Q_OBJECT

public:
    BrightnessWidget(const TabFeatureList& features, QWidget* parent);
    ~BrightnessWidget() override;

    // Blocks (true) or unblocks (false) the four exposure controls' signals; nests.
    void BlockExposureSignals(bool block);
    void UpdateLogSliderRange();
    void UpdateExposureFieldRanges();
    void UpdateExposureControls(double exposure);
    void UpdateExposureEnabling();
    void UpdateExposureAutoButtons();
    void UpdateExposureModeState();
    void UpdateGainAutoButtons();

public slots:
    void RefreshControls() override;

private slots:
    void OnLogSliderValueChanged(double value);
    void OnLogSliderValueChangedGUI(double value);
    void OnSecondsSliderValueChanged(double value);
    void OnSecondsSliderValueChangedGUI(double value);
    void OnExposureReturnPressed();
    void OnGainSliderValueChanged(double value);
    void OnAutoTargetSliderValueChanged(double value);
    void OnBlackLevelSliderValueChanged(double value);
    void OnGammaSliderEditValueChanged(double value);
    void OnBtnExpOffClicked();
    void OnBtnExpOnceClicked();
    void OnBtnExpAutoClicked();
    void OnBtnGainOffClicked();
    void OnBtnGainOnceClicked();
    void OnBtnGainAutoClicked();
    void OnBtnAdvancedClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLogSlider();
    void BuildExposureFields();
    void BuildExposureAutoButtons();
    void BuildDetailsToggle();
    void BuildGainControls();
    void BuildGainAutoButtons();
    void BuildAutoTargetControls();
    void BuildBlackLevelControls();
    void BuildGammaControls();
    // Builds a linear control with unit for the first feature of the names
    // the camera has, showing its value clamped into its range.
    SliderEditControl* BuildLevelControl(const QString& unit, const QStringList& names, bool& writable,
                                         bool wholeStepsForFloat);
    // Writes the exposure time rounded onto the increment and shows what the camera took.
    void WriteExposure(double time);
    // A frame of three checkable auto buttons Off, Once, Continuous.
    QGroupBox* BuildAutoButtons(const QString& title, const QString& feature, QPushButton*& off,
                                QPushButton*& once, QPushButton*& continuous);
    static void ShowAutoState(const QString& state, QGroupBox* group, QPushButton* off, QPushButton* once,
                              QPushButton* continuous);

    Ui_BrightnessWidget ui;
    SliderEditControl* m_SliderExposureLog = nullptr;
    SliderEditControl* m_SliderSeconds = nullptr;
    SliderEditControl* m_SliderMilliseconds = nullptr;
    SliderEditControl* m_SliderMicroseconds = nullptr;
    QPushButton* m_ButtonExpOff = nullptr;
    QPushButton* m_ButtonExpOnce = nullptr;
    QPushButton* m_ButtonExpContinuous = nullptr;
    double m_ExposureMin = 0;
    double m_ExposureMax = 0;
    double m_ExposureIncrement = 0;
    QGroupBox* m_GroupExposureAuto = nullptr;
    QGroupBox* m_GroupDetails = nullptr;
    QPushButton* m_ButtonMoreLess = nullptr;
    SliderEditControl* m_SliderGain = nullptr;
    QPushButton* m_ButtonGainOff = nullptr;
    QPushButton* m_ButtonGainOnce = nullptr;
    QPushButton* m_ButtonGainContinuous = nullptr;
    QGroupBox* m_GroupGainAuto = nullptr;
    SliderEditControl* m_SliderAutoTarget = nullptr;
    SliderEditControl* m_SliderBlackLevel = nullptr;
    SliderEditControl* m_SliderGamma = nullptr;
    bool m_MicrosecondsUsable = true;
    bool m_MillisecondsUsable = true;
    bool m_ExposureWritable = false;
    ControlSignalBlocker m_ExposureSignals;
};
