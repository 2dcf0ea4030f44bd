// The trigger I/O tab: trigger inputs (source, activation, selector, mode,
// acquisition mode and frame count, optional input-line routing and exposure
// mode, software trigger, three quick presets), one row per output line
// (source, inversion, status, user output and its value) and the lines that
// can be switched between input and output. Serves per-line cameras
// ("LineSelector") and level-word cameras ("LineOutSelector"/"SyncOutSelector"
// with "LineOutLevels"/"SyncOutLevels"); the constructor throws TENotSupported
// for a camera with neither. Loading and refreshing only read the camera:
// selector walks put the selector back and every load runs with the
// controls' signals blocked. No slot processes events, and no exception
// leaves a slot. GUI thread only.
#pragma once

#include "BaseTabPlugin.h"
#include "ControlSignalBlocker.h"
#include "OutputLineRow.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTranslator;

// The form: a scroll area with the three groups and the streaming hint.
struct Ui_IOTriggerWidget
{
    QGridLayout* gridLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* l_notAcquireHint = nullptr;
    QGroupBox* gb_TriggerInput = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    QGridLayout* grid_TriggerInput = nullptr;
    QGroupBox* gb_Output = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QGridLayout* grid_Output = nullptr;
    QGroupBox* gb_SelectOutput = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QGridLayout* grid_SelectableOut = nullptr;

    void setupUi(QWidget* widget);
    void retranslateUi(QWidget* widget);
};

class IOTriggerWidget : public BaseTabPluginWidget
{
    Q_OBJECT

public:
    // Throws TENotSupported (code 4) for a camera without a line selector or level word.
    IOTriggerWidget(const TabFeatureList& features, QWidget* parent);
    ~IOTriggerWidget() override;

    // Blocks (true) or unblocks (false) the signals of the trigger controls,
    // the output rows and the selectable-output combos; nests.
    void BlockControlSignals(bool block);

    // Line discovery over "LineSelector"; each appends to names.
    int GetSelectableOutputs(QStringList* names);
    int GetOutputs(QStringList* names);
    // The first line whose "LineMode" reads "Input"; "LineSelector" is left on it.
    QString GetFirstInputLine();

    const QStringList& OutputLines() const { return m_OutputLines; }
    const QVector<QSharedPointer<OutputLineRow>>& OutputRows() const { return m_OutputRows; }
    const QVector<QComboBox*>& OptionalOutCombos() const { return m_OptionalOutCombos; }

    static void SelectComboText(const QString& text, QComboBox* combo);

public slots:
    void RefreshControls() override;
    void camIsStreaming(bool streaming);

private slots:
    void OnComboTriggerSourceChanged(const QString& value);
    void OnComboTriggerActivationChanged(const QString& value);
    void OnComboTriggerSelectorChanged(const QString& value);
    void OnComboAcquisitionModeChanged(const QString& value);
    void OnComboInputLineSelectorChanged(const QString& value);
    void OnCBLineRoutingChanged(int state);
    void OnComboOutSourceChanged(const QString& text);
    void OnComboExposureModeChanged(const QString& value);
    void OnComboExposureAutoChanged(const QString& value);
    void OnComboChanged(const QString& featureName, const QString& currentVal);
    void OnComboTriggerModeChanged(const QString& mode);
    void OnSWTrigger();
    void OnSpinAcquisitionFrameCountChanged(int value);
    void OnEdgeMode();
    void OnLevelMode();
    void OnBulkMode();
    void OnCBOutInvertChanged(int state);
    void OnCBOutStatusChanged(int state);
    void OnCBOutUserValueChanged1(int state);
    void OnCBOutUserValueChanged2(int state);
    void OnCBOutUserValueChanged3(int state);
    void OnCBOutUserValueChanged4(int state);
    void OnCBOutUserValueChanged5(int state);
    void OnComboOptionalOutChanged(const QString& text);

private:
    // The camera's line selector and its alternative, and whether the camera
    // is walked per line, per output (level word) or not at all.
    struct LineWalk
    {
        QString selector;
        QString alternative;
        QString saved;
        bool IsActive() const { return !selector.isEmpty(); }
    };
    LineWalk StartLineWalk() const;
    // Writes the selector and reads it back: false when the camera did not
    // take the line, so that no per-line access hits the previous line.
    bool SelectLine(const LineWalk& walk, const QString& line) const;
    void EndLineWalk(const LineWalk& walk) const;

    // Connects the combo's change of entry to the slot with the entry's text.
    void ConnectComboText(QComboBox* combo, void (IOTriggerWidget::*slot)(const QString&));

    // Selects each line of "LineSelector" and lists those where hit() holds,
    // putting the selector back after each (firstOnly: stops at the first hit).
    QStringList ProbeLines(const std::function<bool()>& hit, bool firstOnly);

    // Construction pieces.
    void BuildTriggerInputControls();
    void BuildOutputHeader();
    void BuildOutputRows();
    void TearDownOutputRows();
    void BuildSelectableOutputs();

    // Loaders.
    void UpdateTriggerSourceCombo();
    void UpdateFrameCountSpin();
    void FillExposureModeCombo();
    void EnableQuickSettings(bool disable);
    QList<int> CollectOutputLineIndices();
    void UpdateLineRoutingCheckBox();
    void UpdateInputLineSelectorCombo();
    void UpdateTriggerSelectorCombo();
    void UpdateUserOutputCombos();
    void UpdateOutputLevels();
    void UpdateOutputSources();
    void UpdateOutputInverts();
    void UpdateOutputStatus();
    void UpdateSelectableOutputs();
    void updateUserOutValue();

    // Output line edits.
    void ApplyUserOutputValue(int row, int state);
    void WriteUserOutputValue(int row, int state);
    // Blocks the signals and mutes the observers around a write of the page's own.
    template <class Work>
    void WithinOwnWrite(Work work);

    // Presets.
    enum class Variant { A, B, C, None };
    Variant PresetVariant() const;
    // Turns the trigger off for every selector the camera offers but `except`.
    // On kind A the mode box must show "Off" first, or the selector slot
    // carries the trigger along to each selector walked.
    void AllSelectorsOff(const QString& except = QString());
    // Selects a trigger selector and loads the controls that it selects.
    void SelectTriggerSelector(const QString& selector);
    // Lets the camera settle while the page keeps handling events; false when
    // the page was closed meanwhile (the caller then returns at once).
    bool Settle();
    void RefillTriggerSelectorQuietly();
    // The Edge and Level steps of kind C: frame start triggered by the first input line.
    void FrameStartOnFirstInput(const QString& exposureMode);
    void EndPreset(bool registerObservers);

    Ui_IOTriggerWidget ui;
    bool m_HasUserOutputSelector = false;
    int m_OutputCount = 0;
    QComboBox* m_ComboTriggerSource = nullptr;
    QComboBox* m_ComboTriggerActivation = nullptr;
    QComboBox* m_ComboTriggerSelector = nullptr;
    QComboBox* m_ComboAcquisitionMode = nullptr;
    QComboBox* m_ComboTriggerMode = nullptr;
    QSpinBox* m_SpinAcquisitionFrameCount = nullptr;
    QCheckBox* m_CBLineRouting = nullptr;
    QComboBox* m_ComboInputLineSelector = nullptr;
    QComboBox* m_ComboExposureMode = nullptr;
    QComboBox* m_ComboExposureAuto = nullptr;
    QPushButton* m_ButtonSWTrigger = nullptr;
    QPushButton* m_ButtonEdge = nullptr;
    QPushButton* m_ButtonLevel = nullptr;
    QPushButton* m_ButtonBulk = nullptr;
    QLabel* m_LabelTriggerSource = nullptr;
    QLabel* m_LabelTriggerActivation = nullptr;
    QLabel* m_LabelTriggerSelector = nullptr;
    QLabel* m_LabelAcquisitionMode = nullptr;
    QLabel* m_LabelTriggerMode = nullptr;
    QLabel* m_LabelFrameCount = nullptr;
    QLabel* m_LabelLineRouting = nullptr;
    QLabel* m_LabelInputLineSelector = nullptr;
    QLabel* m_LabelExposureMode = nullptr;
    QLabel* m_LabelExposureAuto = nullptr;
    QGridLayout* m_TriggerLayout = nullptr;
    QGroupBox* m_GroupTrigger = nullptr;
    QGroupBox* m_GroupAcquisition = nullptr;
    QGroupBox* m_GroupQuickSettings = nullptr;
    QVector<QSharedPointer<OutputLineRow>> m_OutputRows;
    QVector<QComboBox*> m_OptionalOutCombos;
    QLabel* m_LabelOutSourceHeader = nullptr;
    QLabel* m_LabelOutInvertHeader = nullptr;
    QLabel* m_LabelOutStatusHeader = nullptr;
    QLabel* m_LabelUserOutSelHeader = nullptr;
    QLabel* m_LabelUserValueHeader = nullptr;
    QLabel* m_LabelOutLevels = nullptr;
    QLineEdit* m_EditOutLevels = nullptr;
    QVector<QLabel*> m_OutputNameLabels;
    QStringList m_SelectableOutputs;
    QList<int> m_OutputLineIndices;
    QStringList m_OutputLines;

    ControlSignalBlocker m_Blocker;
    QTranslator* m_Translator = nullptr;
};
