// The colour tab: white balance (red and blue ratios behind
// "BalanceRatioSelector", automatic white balance), hue and saturation with a
// colour wheel, and the 3 x 3 colour transformation matrix behind
// "ColorTransformationValueSelector", over the camera's standard features.
// Built only for a colour camera (one with "BalanceWhiteAuto"); otherwise the
// constructor throws TENotSupported. Loading and refreshing the controls only
// read the camera (selectors are walked and put back); values are written by
// the user's actions on the controls alone. GUI thread only.
#pragma once

#include "BaseTabPlugin.h"
#include "ControlSignalBlocker.h"

#include <QColor>
#include <QString>

class ColorWheel;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QSpacerItem;
class QSpinBoxMouseEventFilter;
class QVBoxLayout;
class QwtSlider;

class ColorWidget : public BaseTabPluginWidget
{
    Q_OBJECT

public:
    ColorWidget(const TabFeatureList& features, QWidget* parent);
    ~ColorWidget() override;

    bool IsColorCamera() const;
    // Blocks (true) or unblocks (false) the value controls' signals; nests.
    void BlockControlSignals(bool block);
    void UpdatePixelFormatWarning();

    // Matrix cells by code ("rr", "gr", ...): selector entry, access through the selector.
    static QString GetValueSelectorEntry(const QString& code);
    void SetMatrixValue(const QString& code, double value);
    double GetMatrixValue(const QString& code);
    double GetMatrixValueRange(const QString& code, double& minimum, double& maximum, double& increment);
    void SetBalanceRatio(const QString& channel, double value);
    double GetBalanceRatio(const QString& channel);

public slots:
    void RefreshControls() override;

private slots:
    void OnWhiteBalanceRedSliderValueChanged(double value);
    void OnWhiteBalanceBlueSliderValueChanged(double value);
    void OnWhiteBalanceRedSpinValueChanged(double value);
    void OnWhiteBalanceBlueSpinValueChanged(double value);
    void OnButtonWhiteOffClicked();
    void OnButtonWhiteOnceClicked();
    void OnButtonWhiteAutoClicked();
    void OnHueSpinValueChanged(double value);
    void OnColorWheelColorChanged(QColor color);
    void OnSliderSaturationValueChanged(double value);
    void OnSpinSaturationValueChanged(double value);
    void OnColorTransActiveChanged(int state);
    void OnBtnResetClicked();
    void OnColorTransformationCrrChanged(double value);
    void OnColorTransformationCgrChanged(double value);
    void OnColorTransformationCbrChanged(double value);
    void OnColorTransformationCrgChanged(double value);
    void OnColorTransformationCggChanged(double value);
    void OnColorTransformationCbgChanged(double value);
    void OnColorTransformationCrbChanged(double value);
    void OnColorTransformationCgbChanged(double value);
    void OnColorTransformationCbbChanged(double value);
    void OnSpinCrrMouseEventRelease();
    void OnSpinCrgMouseEventRelease();
    void OnSpinCrbMouseEventRelease();
    void OnSpinCgrMouseEventRelease();
    void OnSpinCggMouseEventRelease();
    void OnSpinCgbMouseEventRelease();
    void OnSpinCbrMouseEventRelease();
    void OnSpinCbgMouseEventRelease();
    void OnSpinCbbMouseEventRelease();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Cells in the order Crr, Crg, Crb, Cgr, Cgg, Cgb, Cbr, Cbg, Cbb.
    enum { kCells = 9 };
    static const char* const kCellCodes[kCells];

    void BuildForm();
    void RegisterBlockedControls();

    // white balance
    void CreateWhiteBalanceControls();
    void CreateBalanceWhiteAutoControls();
    void InitWhiteBalance();
    void UpdateWhiteBalanceValues();
    void UpdateWhiteBalanceEnabled();
    void UpdateBalanceWhiteAuto();
    void SetBalanceWhiteAuto(const QString& mode, bool updateEnabled);
    void ApplyRatio(QwtSlider* slider, QDoubleSpinBox* spin, double minimum, double maximum, double increment,
                    double value);
    // Selects the channel's entry of "BalanceRatioSelector", runs access and selects the saved entry again.
    template <class Access>
    double WithChannel(const QString& channel, Access access);

    // hue and saturation
    void CreateHueSaturationControls();
    void InitHueSaturation();
    void RefreshHue();
    void RefreshSaturation();
    void ShowHueOnWheel(double hue);
    int WheelSaturationLevel(double saturation) const;
    // The value handed to FeatureManager::SetValue so that its snap lands on the shown decimal.
    double RoundForWrite(const QString& feature, double value, int decimals) const;

    // colour transformation
    void CreateColorTransformationControls();
    void InitColorTransformation();
    void RefreshColorTransformationEnable();
    bool IsColorTransformationResetAvailable() const;
    bool IsColorTransformationActive() const;
    void SetColorMatrixDisabled(bool disabled);
    void UpdateMatrixValues();
    void UpdateMatrixSums();
    void OnCellChanged(int cell, double value);
    void OnCellReleased(int cell);
    template <class Access>
    double WithCell(const QString& code, Access access);

    // form
    QGridLayout* gridLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* l_PixelFormatWarning = nullptr;
    QGroupBox* gb_WhiteBalance = nullptr;
    QGridLayout* gridWhiteBalance = nullptr;
    QGridLayout* grid_WhiteBalance = nullptr;
    QGroupBox* gb_HueSaturation = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QVBoxLayout* vLayoutColorWheel = nullptr;
    QGridLayout* gridHueSaturation = nullptr;
    QGroupBox* gb_ColorTransform = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QGridLayout* gridColorTransformation = nullptr;

    // white balance
    QwtSlider* m_SliderRed = nullptr;
    QwtSlider* m_SliderBlue = nullptr;
    QDoubleSpinBox* m_SpinRed = nullptr;
    QDoubleSpinBox* m_SpinBlue = nullptr;
    QLabel* m_LabelRed = nullptr;
    QLabel* m_LabelBlue = nullptr;
    QGroupBox* m_GroupWhiteAuto = nullptr;
    QPushButton* m_BtnWhiteOff = nullptr;
    QPushButton* m_BtnWhiteOnce = nullptr;
    QPushButton* m_BtnWhiteAuto = nullptr;

    // hue and saturation
    QDoubleSpinBox* m_SpinHue = nullptr;
    QDoubleSpinBox* m_SpinSaturation = nullptr;
    QLabel* m_LabelHue = nullptr;
    QLabel* m_LabelSaturation = nullptr;
    QLabel* m_LabelHueMax = nullptr;
    QLabel* m_LabelHueMin = nullptr;
    QwtSlider* m_SliderSaturation = nullptr;
    ColorWheel* m_ColorWheel = nullptr;
    QSpacerItem* m_SpacerWheel = nullptr;
    int m_SaturationScale = 100;

    // colour transformation
    QCheckBox* m_CheckColorTrans = nullptr;
    QLabel* m_LabelColorTrans = nullptr;
    QPushButton* m_BtnReset = nullptr;
    QDoubleSpinBox* m_SpinCell[kCells] = {};
    QLabel* m_LabelCell[kCells] = {};
    QSpinBoxMouseEventFilter* m_FilterCell[kCells] = {};
    QLabel* m_LabelRowSign[3] = {};
    QLabel* m_LabelRowSum[3] = {};
    QLabel* m_LabelColumnSign[3] = {};
    QLabel* m_LabelColumnSum[3] = {};

    ControlSignalBlocker m_ControlBlocker;
};
