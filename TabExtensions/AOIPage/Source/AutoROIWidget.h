// The AOI tab: the camera's auto-function area of interest as six spin boxes
// and a rubber band over a picture of the image, with the limits of the
// automatic exposure. Works with the three generations of area features
// (AutofunctionAOI..., AutoModeRegion..., DSPSubregion...). A control's slot
// writes one feature; loading controls from the camera blocks their signals,
// so that loading writes nothing back. GUI thread only; RefreshControls runs
// under the base's mutex and never processes events.
#pragma once

#include "AutoROIWidgetForm.h"
#include "BaseTabPlugin.h"
#include "ControlSignalBlocker.h"

#include <QtGlobal>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBoxMouseEventFilter;
class RubberBandLabel;

class AutoROIWidget : public BaseTabPluginWidget
{
    Q_OBJECT

public:
    // Throws TENotSupported (code 4) when the camera has no area features.
    AutoROIWidget(const TabFeatureList& features, QWidget* parent);
    ~AutoROIWidget() override;

    void RefreshControls() override;

public slots:
    // The viewer's streaming state; disables the area on AutoModeRegion cameras.
    void camIsStreaming(bool streaming);

private slots:
    void OnSpinTopValueChanged(double value);
    void OnSpinLeftValueChanged(double value);
    void OnSpinRightValueChanged(double value);
    void OnSpinBottomValueChanged(double value);
    void OnSpinWidthValueChanged(double value);
    void OnSpinHeightValueChanged(double value);
    void OnSpinEditingFinished();
    void OnEnableStateChanged(int state);
    void OnShowAreaStateChanged(int state);
    void OnGeometryChangeStarted();
    void OnSendGeometry(int top, int left, int width, int height);
    void OnUpdateGeometry(int top, int left, int width, int height);
    void SetFullArea();
    void OnROIFull();
    void OnROIHalf();
    void OnROIQuarter();
    void OnResetTrustedUpdate();
    void OnSpinExpAutoMinChanged(double value);
    void OnSpinExpAutoMaxChanged(double value);
    void OnExpAutoTimebaseChanged(const QString& value);
    void OnBtnExpAutoMinCurrentClicked();
    void OnBtnExpAutoMaxCurrentClicked();

private:
    // area group and image size
    void CreateAreaControls();
    qint64 GetROIWidth() const;
    qint64 GetROIHeight() const;
    void UpdateROISize();
    void SetupSpinBox(QDoubleSpinBox* spinBox);
    RubberBandLabel* CreateRubberBandLabel();
    // rubber band exchange and loading
    void BlockControlSignals(bool block);
    void UpdateRubberBand();
    // Sets the six area spin boxes to a band area (image pixels).
    void ShowBandInSpinBoxes(int top, int left, int width, int height);
    void UpdateAreaControls();
    void UpdateDSPSubregionControls();
    // Loads a pair of subregion edges, both bounded by the image's extent.
    struct EdgePair
    {
        double low = 0, high = 0, lowMinimum = 0, highMaximum = 0;
    };
    EdgePair LoadEdgePair(QDoubleSpinBox* lowBox, const char* lowName, QDoubleSpinBox* highBox, const char* highName,
                          const char* imageName);
    void UpdateOffsetSizeControls();
    // The image's offsets on the sensor, from which AutoModeRegion areas count; 0 for the
    // other generations.
    int ImageOffsetX() const;
    int ImageOffsetY() const;
    int ImageOffset(const char* regionOffset, const char* imageOffset) const;
    // enabling, presets and the subregion check
    void SetAreaControlsEnabled(bool enabled);
    void UpdateEnableCheckBox();
    void UpdateShowAreaCheckBox();
    bool IsDSPSubregionValid() const;
    void SetFractionOfArea(double fraction);
    void ShowFractionInSpinBoxes(double x, double y, qint64 width, qint64 height);
    // Writes a subregion's edges so that the camera's left never passes its
    // right, nor its top its bottom, between two writes.
    void WriteSubregionEdges(double top, double left, double right, double bottom);
    // Writes an area of offsets and sizes so that it stays inside the image
    // between two writes: an offset that moves away from the origin goes after
    // its size, one that moves towards it before.
    void WriteOffsetsAndSizes(double top, double left, double height, double width);
    void ScheduleRefresh();
    // exposure-auto limits
    void CreateExposureAutoControls();
    void UpdateExposureAutoControls();
    void LoadExposureLimit(QDoubleSpinBox* spinBox, const QString& name);
    void WriteExposureLimit(QDoubleSpinBox* spinBox, const QString& name, double value);
    void SetStringFeature(const QString& name, const QString& value);
    // refresh and edge checks
    void UpdateLeftControl();
    void UpdateRightControl();
    void UpdateWidthControl();
    void UpdateTopControl();
    void UpdateBottomControl();
    void UpdateHeightControl();
    // One direction of the area: the horizontal (left, right, width) or the
    // vertical (top, bottom, height) controls.
    struct AxisControls
    {
        QDoubleSpinBox* low;
        QDoubleSpinBox* high;
        QDoubleSpinBox* size;
        QSpinBoxMouseEventFilter* sizeFilter;
        QLabel* message;
        qint64 imageSize;
    };
    AxisControls Axis(bool horizontal) const;
    void UpdateLowEdge(bool horizontal);
    void UpdateHighEdge(bool horizontal);
    void UpdateSize(bool horizontal);
    // Sets the spin box's range and value from the feature; answers the value.
    double LoadSpinBox(QDoubleSpinBox* spinBox, const char* name, const char* alternative);
    // A camera's range made usable: 0 <= minimum <= maximum (logged when it was not).
    void SetCheckedRange(QDoubleSpinBox* spinBox, double minimum, double maximum, const char* feature);
    QString EdgeMessage(bool horizontal, double low, double high, double limit) const;
    void CheckOffsetAndSize(bool horizontal, double offset, double size);

    Ui_AutoROIWidget ui;
    bool m_TrustedUpdate;
    bool m_CamIsStreaming;
    qint64 m_ROIWidth;
    qint64 m_ROIHeight;
    QCheckBox* m_CBEnable;
    QCheckBox* m_CBShowArea;
    QDoubleSpinBox* m_SpinTop;
    QDoubleSpinBox* m_SpinLeft;
    QDoubleSpinBox* m_SpinRight;
    QDoubleSpinBox* m_SpinBottom;
    QDoubleSpinBox* m_SpinWidth;
    QDoubleSpinBox* m_SpinHeight;
    QLabel* m_LabelEnable;
    QLabel* m_LabelShowArea;
    QLabel* m_LabelTop;
    QLabel* m_LabelLeft;
    QLabel* m_LabelRight;
    QLabel* m_LabelBottom;
    QLabel* m_LabelWidth;
    QLabel* m_LabelHeight;
    QLabel* m_LabelVerticalError;
    QLabel* m_LabelHorizontalError;
    QPushButton* m_ButtonFull;
    QPushButton* m_ButtonQuarter;
    QPushButton* m_ButtonSixteenth;
    RubberBandLabel* m_RubberBandLabel;
    QSpinBoxMouseEventFilter* m_FilterTop;
    QSpinBoxMouseEventFilter* m_FilterLeft;
    QSpinBoxMouseEventFilter* m_FilterWidth;
    QSpinBoxMouseEventFilter* m_FilterHeight;
    QDoubleSpinBox* m_SpinExpAutoMin;
    QDoubleSpinBox* m_SpinExpAutoMax;
    QComboBox* m_ComboExpAutoTimebase;
    QLabel* m_LabelExpAutoMin;
    QLabel* m_LabelExpAutoMax;
    QLabel* m_LabelExpAutoTimebase;
    QPushButton* m_ButtonExpAutoMinCurrent;
    QPushButton* m_ButtonExpAutoMaxCurrent;

    // The controls whose signals loading blocks (the area and exposure spin
    // boxes, the time base and the check boxes).
    ControlSignalBlocker m_ControlBlocker;
    // Set while RefreshControls runs: slots then must not process events.
    bool m_InRefresh = false;
};
