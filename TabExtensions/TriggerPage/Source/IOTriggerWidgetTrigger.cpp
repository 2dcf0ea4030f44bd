// The trigger input panel of the trigger I/O tab: its controls, their slots,
// their loaders, the streaming lock and the quick presets.
#include "IOTriggerWidget.h"

#include "TabLogging.h"
#include "TriggerSlotGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// The combo is created without a parent. Placing it in a group box's grid later hands it to that
// group box, which then deletes it.
QComboBox* NewCombo(const char* name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setMinimumSize(90, 25);
    return combo;
}

QPushButton* NewPresetButton(const QString& text, const char* name, const char* icon)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setIcon(QIcon(QString(":/LorixViewer/Images/") + icon));
    button->setMinimumHeight(28);
    button->setMaximumHeight(28);
    button->setIconSize(QSize(56, 42));
    return button;
}

// The height is fixed, so the caller has to pick one that fits its rows; a group that gains a row
// needs a larger number here.
QGroupBox* NewGroup(const QString& title, int height)
{
    auto* group = new QGroupBox(title);
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->setFixedHeight(height);
    return group;
}

// A spacer item is no widget and has no parent; the layout that receives it through addItem owns
// and deletes it.
QSpacerItem* NewSpacer()
{
    return new QSpacerItem(1, 10, QSizePolicy::Minimum, QSizePolicy::Minimum);
}


// How long a preset lets the camera settle after switching the trigger selector.
constexpr int kSettleMs = 200;

// A camera's range may reach beyond what a spin box holds: clamp it to int.
int ToSpinValue(double value)
{
    // NaN compares false with both bounds and has no defined conversion to int, so it is answered
    // before the clamp.
    if (std::isnan(value))
        return 0;
    // The fraction is cut first, then the result is limited to what int can hold: 12.9 gives 12,
    // -2.7 gives -2 and 3000000000 gives 2147483647. Both limits are exact as doubles, so the cast
    // below stays in range, even for infinity.
    const double clamped = qBound(double(std::numeric_limits<int>::min()), std::trunc(value),
                                  double(std::numeric_limits<int>::max()));
    return static_cast<int>(clamped);
}

} // namespace

// Builds the panel in a fixed order: create the controls the camera needs, lay them out, register
// them with the blocker, load them from the camera, and connect the slots last. Connecting a
// control before its first load would let the load run its slot and write back to the camera.
void IOTriggerWidget::BuildTriggerInputControls()
{
    if (m_pFeatureManager->GetEnumEntries("TriggerSource").contains("InputLines")) {
        ui.gb_TriggerInput->setMaximumHeight(470);
        ui.gb_TriggerInput->setMinimumHeight(470);
    }
    m_LabelTriggerSource = new QLabel(tr("Source:"));
    m_LabelTriggerActivation = new QLabel(tr("Activ.:"));
    m_LabelTriggerSelector = new QLabel(tr("Selector:"));
    m_LabelTriggerMode = new QLabel(tr("Mode:"));
    m_ComboTriggerSource = NewCombo("m_ComboTriggerSource");
    m_ComboTriggerActivation = NewCombo("m_ComboTriggerActivation");
    m_ComboTriggerSelector = NewCombo("m_ComboTriggerSelector");
    m_ComboTriggerMode = NewCombo("m_ComboTriggerMode");
    // ExposureAuto with an "other" entry takes precedence over ExposureMode with "Timed", so at
    // most one of the two combos is created here. The pointer of a combo that is not created must
    // be null, because the layout below, the loaders and PresetVariant all decide by testing it.
    const bool exposureAuto = m_pFeatureManager->GetEnumEntries("ExposureAuto").contains("other");
    const bool exposureMode = !exposureAuto && m_pFeatureManager->GetEnumEntries("ExposureMode").contains("Timed");
    if (exposureAuto)
        m_ComboExposureAuto = NewCombo("m_ComboExposureAuto");
    else if (exposureMode)
        m_ComboExposureMode = NewCombo("m_ComboExposureMode");
    m_LabelAcquisitionMode = new QLabel(tr("Mode:"));
    m_ComboAcquisitionMode = NewCombo("m_ComboAcquisitionMode");
    m_LabelFrameCount = new QLabel(tr("FrameCount:"));
    m_SpinAcquisitionFrameCount = new QSpinBox;
    m_SpinAcquisitionFrameCount->setObjectName("m_SpinAcquisitionFrameCount");
    m_ButtonSWTrigger = new QPushButton(tr("SW Trigger"));
    m_ButtonSWTrigger->setObjectName("m_ButtonSWTrigger");
    m_ButtonSWTrigger->setMinimumSize(90, 25);
    m_ButtonSWTrigger->setMaximumHeight(25);
    m_ButtonEdge = NewPresetButton(tr("Edge"), "m_ButtonEdge", "triggering_edge_256.png");
    m_ButtonLevel = NewPresetButton(tr("Level"), "m_ButtonLevel", "triggering_level_256.png");
    m_ButtonBulk = NewPresetButton(tr("Bulk"), "m_ButtonBulk", "triggering_bulk_256.png");
    // The line selector combo and the routing check box are created together, under this condition
    // only. A non-null m_ComboInputLineSelector therefore also means that m_CBLineRouting exists,
    // which the presets rely on.
    const bool routing =
        m_pFeatureManager->GetFirstFeatureName(m_Features, QStringList{"LineRouting"}) == "LineRouting";
    if (routing) {
        m_ComboInputLineSelector = NewCombo("m_ComboInputLineSelector");
        m_LabelInputLineSelector = new QLabel(tr("Line Sel.:"));
        m_CBLineRouting = new QCheckBox;
        m_CBLineRouting->setObjectName("m_CBLineRouting");
        m_LabelLineRouting = new QLabel(tr("Rout.:"));
    }
    if (exposureAuto)
        m_LabelExposureAuto = new QLabel("Exp. Auto:");
    else if (exposureMode)
        m_LabelExposureMode = new QLabel("Exp. Mode:");

    // The extra 50 pixels make room for the routing row and the spacer under it.
    m_GroupTrigger = NewGroup(tr("Trigger"), routing ? 220 : 170);
    m_TriggerLayout = new QGridLayout(m_GroupTrigger);
    // Lays one row of up to two label and control pairs over columns 1 to 8, two columns per
    // widget. Null for the second pair leaves columns 5 to 8 empty, as the exposure rows do. An
    // empty alignment lets the last control fill its cell, while AlignCenter keeps it at its own
    // size.
    auto place4 = [](QGridLayout* grid, int row, QWidget* a, QWidget* b, QWidget* c, QWidget* d, Qt::Alignment last) {
        grid->addWidget(a, row, 1, 1, 2, Qt::AlignRight);
        grid->addWidget(b, row, 3, 1, 2);
        if (c)
            grid->addWidget(c, row, 5, 1, 2, Qt::AlignRight);
        if (d)
            grid->addWidget(d, row, 7, 1, 2, last);
    };
    place4(m_TriggerLayout, 0, m_LabelTriggerSource, m_ComboTriggerSource, m_LabelTriggerActivation,
           m_ComboTriggerActivation, Qt::Alignment());
    m_TriggerLayout->addItem(NewSpacer(), 1, 1);
    place4(m_TriggerLayout, 2, m_LabelTriggerSelector, m_ComboTriggerSelector, m_LabelTriggerMode,
           m_ComboTriggerMode, Qt::AlignCenter);
    m_TriggerLayout->addItem(NewSpacer(), 3, 1);
    if (routing) {
        place4(m_TriggerLayout, 4, m_LabelInputLineSelector, m_ComboInputLineSelector, m_LabelLineRouting,
               m_CBLineRouting, Qt::AlignCenter);
        m_TriggerLayout->addItem(NewSpacer(), 5, 1);
    }
    // With routing, rows 4 and 5 are taken by the line controls and their spacer, so the button
    // moves from row 4 to row 6.
    m_TriggerLayout->addWidget(m_ButtonSWTrigger, routing ? 6 : 4, 3, 1, 5, Qt::AlignCenter);
    ui.grid_TriggerInput->addWidget(m_GroupTrigger, 0, 1, 1, 9);

    m_GroupAcquisition = NewGroup(tr("Acquisition"), 125);
    auto* acquisition = new QGridLayout(m_GroupAcquisition);
    place4(acquisition, 0, m_LabelAcquisitionMode, m_ComboAcquisitionMode, m_LabelFrameCount,
           m_SpinAcquisitionFrameCount, Qt::AlignCenter);
    if (m_ComboExposureMode)
        place4(acquisition, 1, m_LabelExposureMode, m_ComboExposureMode, nullptr, nullptr, Qt::Alignment());
    else if (m_ComboExposureAuto)
        place4(acquisition, 1, m_LabelExposureAuto, m_ComboExposureAuto, nullptr, nullptr, Qt::Alignment());
    ui.grid_TriggerInput->addWidget(m_GroupAcquisition, 2, 1, 1, 9);

    m_GroupQuickSettings = NewGroup(tr("Quick Settings: Trigger Mode"), 75);
    auto* quick = new QGridLayout(m_GroupQuickSettings);
    quick->addWidget(m_ButtonEdge, 0, 0, 1, 3);
    quick->addWidget(m_ButtonLevel, 0, 4, 1, 3);
    quick->addWidget(m_ButtonBulk, 0, 8, 1, 3);
    ui.grid_TriggerInput->addWidget(m_GroupQuickSettings, 3, 1, 1, 9);

    // The casts give the list one element type, without which the loop would not compile. Controls
    // this camera does not need are in the list as null, so Add has to accept null. A new control
    // that writes to the camera belongs here too, or a blocked refill would still run its slot.
    for (QObject* control : {static_cast<QObject*>(m_ComboTriggerSource), static_cast<QObject*>(m_ComboTriggerActivation),
                             static_cast<QObject*>(m_ComboTriggerSelector), static_cast<QObject*>(m_ComboTriggerMode),
                             static_cast<QObject*>(m_ComboAcquisitionMode),
                             static_cast<QObject*>(m_SpinAcquisitionFrameCount),
                             static_cast<QObject*>(m_ComboInputLineSelector), static_cast<QObject*>(m_CBLineRouting),
                             static_cast<QObject*>(m_ComboExposureAuto), static_cast<QObject*>(m_ComboExposureMode)})
        m_Blocker.Add(control);

    m_ButtonSWTrigger->setEnabled(false);
    UpdateTriggerSourceCombo();
    FillComboBox("TriggerActivation", m_ComboTriggerActivation, false);
    FillComboBox("TriggerMode", m_ComboTriggerMode, false);
    // FillComboBox reports whether the feature is writable, while EnableQuickSettings takes a
    // disable flag, hence the negation.
    EnableQuickSettings(!FillComboBox("AcquisitionMode", m_ComboAcquisitionMode, false));
    UpdateFrameCountSpin();
    UpdateTriggerSourceCombo();
    UpdateTriggerSelectorCombo();
    if (routing) {
        // The order of these three calls matters. The first fill must show the full line list, as
        // the probe stores positions in that list; the second fill then removes the output lines
        // found. Probing an already shortened list would store positions that no longer fit the
        // next full fill.
        UpdateInputLineSelectorCombo();
        m_OutputLineIndices = CollectOutputLineIndices();
        UpdateInputLineSelectorCombo();
        UpdateLineRoutingCheckBox();
        // The combo already shows the camera's line; choosing another one here
        // would move the camera's selector and routing just by opening the tab.
        ConnectComboText(m_ComboInputLineSelector, &IOTriggerWidget::OnComboInputLineSelectorChanged);
        connect(m_CBLineRouting, &QCheckBox::stateChanged, this, &IOTriggerWidget::OnCBLineRoutingChanged);
    }
    if (m_ComboExposureMode) {
        FillExposureModeCombo();
        ConnectComboText(m_ComboExposureMode, &IOTriggerWidget::OnComboExposureModeChanged);
    }
    if (m_ComboExposureAuto) {
        FillComboBox("ExposureAuto", m_ComboExposureAuto, false);
        ConnectComboText(m_ComboExposureAuto, &IOTriggerWidget::OnComboExposureAutoChanged);
    }
    ConnectComboText(m_ComboTriggerSource, &IOTriggerWidget::OnComboTriggerSourceChanged);
    ConnectComboText(m_ComboTriggerActivation, &IOTriggerWidget::OnComboTriggerActivationChanged);
    ConnectComboText(m_ComboTriggerSelector, &IOTriggerWidget::OnComboTriggerSelectorChanged);
    ConnectComboText(m_ComboTriggerMode, &IOTriggerWidget::OnComboTriggerModeChanged);
    ConnectComboText(m_ComboAcquisitionMode, &IOTriggerWidget::OnComboAcquisitionModeChanged);
    // The cast selects the overload of valueChanged that carries the number; in Qt 5 the signal
    // also exists with a string, and the bare name would be ambiguous.
    connect(m_SpinAcquisitionFrameCount, static_cast<void (QSpinBox::*)(int)>(&QSpinBox::valueChanged), this,
            &IOTriggerWidget::OnSpinAcquisitionFrameCountChanged);
    connect(m_ButtonSWTrigger, &QPushButton::clicked, this, &IOTriggerWidget::OnSWTrigger);
    connect(m_ButtonEdge, &QPushButton::clicked, this, &IOTriggerWidget::OnEdgeMode);
    connect(m_ButtonLevel, &QPushButton::clicked, this, &IOTriggerWidget::OnLevelMode);
    connect(m_ButtonBulk, &QPushButton::clicked, this, &IOTriggerWidget::OnBulkMode);
}

// ---------------------------------------------------------------- loaders

void IOTriggerWidget::SelectComboText(const QString& text, QComboBox* combo)
{
    // Selects an entry by its exact, case-sensitive text. A null combo or an unknown text changes
    // nothing and reports nothing, so presets can name entries or controls that a camera lacks.
    // Choosing the entry already shown emits no change signal, so nothing is written to the camera
    // either; callers that need a write must first make the combo show the true value.
    if (!combo)
        return;
    // The search runs from the end, so of two entries with the same text the later one is chosen.
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// Reloads the source and, with it, the trigger mode. The software trigger button follows the text
// shown after the fill: "Software" must match as a whole, while "SoftwareSignal" may be part of a
// longer name such as "SoftwareSignal1".
void IOTriggerWidget::UpdateTriggerSourceCombo()
{
    FillComboBox("TriggerSource", m_ComboTriggerSource, false);
    const QString source = m_ComboTriggerSource->currentText();
    m_ButtonSWTrigger->setEnabled(source == "Software" || source.contains("SoftwareSignal", Qt::CaseSensitive));
    if (m_ComboTriggerMode)
        FillComboBox("TriggerMode", m_ComboTriggerMode, false);
}

void IOTriggerWidget::UpdateFrameCountSpin()
{
    bool writable = false;
    double minimum = 0, maximum = 0, increment = 1;
    const double value = m_pFeatureManager->GetRange("AcquisitionFrameCount", writable, minimum, maximum, increment);
    // The range has to be set before the value, because a spin box limits setValue to its current
    // range. With the old range 0 to 5 still in place, a camera value of 10 would show as 5.
    m_SpinAcquisitionFrameCount->setRange(ToSpinValue(minimum), ToSpinValue(maximum));
    // An increment below one, such as 0.5, truncates to 0 and would leave the arrows without
    // effect, so the step is at least 1.
    m_SpinAcquisitionFrameCount->setSingleStep(qMax(1, ToSpinValue(increment)));
    m_SpinAcquisitionFrameCount->setValue(ToSpinValue(value));
    // A count that cannot be written is hidden together with its label. The spin box still exists
    // then, so the presets can call setValue on it without a check.
    m_SpinAcquisitionFrameCount->setVisible(writable);
    m_LabelFrameCount->setVisible(writable);
}

void IOTriggerWidget::FillExposureModeCombo()
{
    if (!m_ComboExposureMode)
        return;
    const bool writable = FillComboBox("ExposureMode", m_ComboExposureMode, false);
    // The hint tells that the exposure mode cannot be written at the moment. While the whole panel
    // is disabled, its visibility is left as it is.
    if (ui.gb_TriggerInput->isEnabled()) {
        ui.l_notAcquireHint->setVisible(!writable);
        ui.l_notAcquireHint->update();
    }
    update();
}

// The flag is inverted: true switches the presets off. Level also needs a "TriggerWidth" entry if
// there is an exposure mode combo; without that combo the entry is not asked for, since the
// ExposureAuto preset does not use it.
void IOTriggerWidget::EnableQuickSettings(bool disable)
{
    m_ButtonEdge->setEnabled(!disable);
    m_ButtonLevel->setEnabled(!disable && (!m_ComboExposureMode || m_ComboExposureMode->findText("TriggerWidth") >= 0));
    m_ButtonBulk->setEnabled(!disable);
}

// Finds the output lines by selecting each one on the camera and reading its LineMode, which
// describes the selected line only. The result holds positions in the combo as it is now, in
// ascending order, so the combo must exist and show the unfiltered list. The camera's own
// selection is put back at the end.
QList<int> IOTriggerWidget::CollectOutputLineIndices()
{
    QList<int> outputs;
    ControlSignalBlocker::Scope blocked(m_Blocker);
    const QString shown = m_ComboInputLineSelector->currentText();
    const QString saved = m_pFeatureManager->GetStringValue("LineSelector");
    for (int i = 0; i < m_ComboInputLineSelector->count(); ++i) {
        const QString line = m_ComboInputLineSelector->itemText(i);
        if (line.isEmpty())
            continue;
        m_pFeatureManager->SetStringValue("LineSelector", line);
        // The selector is read back first: if the camera refused the line, LineMode would still
        // describe the previous one, and the wrong position would be stored.
        if (m_pFeatureManager->GetStringValue("LineSelector") == line &&
            m_pFeatureManager->GetStringValue("LineMode") == "Output")
            outputs.append(i);
    }
    m_pFeatureManager->SetStringValue("LineSelector", saved);
    // findText gives -1 when the text is no longer listed, and that index clears the selection.
    m_ComboInputLineSelector->setCurrentIndex(m_ComboInputLineSelector->findText(shown, Qt::MatchExactly));
    return outputs;
}

// Shows the routing of the line the camera has selected at this moment, so it has to run after a
// change of LineSelector. The check box must exist, as there is no null test here.
void IOTriggerWidget::UpdateLineRoutingCheckBox()
{
    m_CBLineRouting->setChecked(m_pFeatureManager->GetStringValue("LineRouting") == "Trigger");
    m_CBLineRouting->setEnabled(m_pFeatureManager->IsWritable("LineRouting"));
}

void IOTriggerWidget::UpdateInputLineSelectorCombo()
{
    if (!m_ComboInputLineSelector)
        return;
    FillComboBox("LineSelector", m_ComboInputLineSelector, false);
    const QString shown = m_ComboInputLineSelector->currentText();
    // Removal goes from the highest position down, so the lower ones stay valid. With Line0 to
    // Line3 and outputs at 1 and 3, removing 3 and then 1 leaves Line0 and Line2; starting with 1
    // would shift Line3 to position 2. The count test covers a list that has become shorter since
    // the probe.
    for (int k = m_OutputLineIndices.size() - 1; k >= 0; --k) {
        if (m_OutputLineIndices[k] < m_ComboInputLineSelector->count())
            m_ComboInputLineSelector->removeItem(m_OutputLineIndices[k]);
    }
    // Removing the current entry makes Qt select a neighbour. This brings the former text back if
    // it is still in the list.
    SelectComboText(shown, m_ComboInputLineSelector);
}

void IOTriggerWidget::UpdateTriggerSelectorCombo()
{
    const QStringList entries = m_pFeatureManager->GetEnumEntries("TriggerSelector");
    const QString current = m_pFeatureManager->GetStringValue("TriggerSelector");
    // This loader can write to the camera: if the current value is not among the entries and there
    // is just one entry, that one is set. With several entries the choice is left open.
    if (!entries.contains(current) && entries.size() == 1)
        m_pFeatureManager->SetStringValue("TriggerSelector", entries.front());
    FillComboBox("TriggerSelector", m_ComboTriggerSelector, false);
}

// ---------------------------------------------------------------- slots

void IOTriggerWidget::OnComboTriggerSourceChanged(const QString& value)
{
    // This slot and those like it are how the presets reach the camera: a preset changes a combo,
    // the change signal runs the slot, and the slot writes the feature. The presets themselves run
    // inside RunGuarded, so they depend on it letting such nested calls through.
    RunGuarded("OnComboTriggerSourceChanged", [&] { m_pFeatureManager->SetStringValue("TriggerSource", value); });
}

void IOTriggerWidget::OnComboTriggerActivationChanged(const QString& value)
{
    RunGuarded("OnComboTriggerActivationChanged",
               [&] { m_pFeatureManager->SetStringValue("TriggerActivation", value); });
}

void IOTriggerWidget::OnComboAcquisitionModeChanged(const QString& value)
{
    RunGuarded("OnComboAcquisitionModeChanged", [&] { m_pFeatureManager->SetStringValue("AcquisitionMode", value); });
}

void IOTriggerWidget::OnComboTriggerModeChanged(const QString& mode)
{
    RunGuarded("OnComboTriggerModeChanged", [&] { m_pFeatureManager->SetStringValue("TriggerMode", mode); });
}

void IOTriggerWidget::OnComboExposureModeChanged(const QString& value)
{
    RunGuarded("OnComboExposureModeChanged", [&] { m_pFeatureManager->SetStringValue("ExposureMode", value); });
}

void IOTriggerWidget::OnComboExposureAutoChanged(const QString& value)
{
    RunGuarded("OnComboExposureAutoChanged", [&] { m_pFeatureManager->SetStringValue("ExposureAuto", value); });
}

void IOTriggerWidget::OnComboChanged(const QString& featureName, const QString& currentVal)
{
    RunGuarded("OnComboChanged", [&] { m_pFeatureManager->SetStringValue(featureName, currentVal); });
}

void IOTriggerWidget::OnSWTrigger()
{
    RunGuarded("OnSWTrigger", [&] { m_pFeatureManager->RunCommand("TriggerSoftware"); });
}

void IOTriggerWidget::OnSpinAcquisitionFrameCountChanged(int value)
{
    RunGuarded("OnSpinAcquisitionFrameCountChanged",
               [&] { m_pFeatureManager->SetValue("AcquisitionFrameCount", value); });
}

void IOTriggerWidget::OnCBLineRoutingChanged(int state)
{
    // Qt reports 0 for unchecked and 2 for checked, so a value above 0 means routed.
    RunGuarded("OnCBLineRoutingChanged",
               [&] { m_pFeatureManager->SetStringValue("LineRouting", state > 0 ? "Trigger" : "Off"); });
}

void IOTriggerWidget::OnComboInputLineSelectorChanged(const QString& value)
{
    RunGuarded("OnComboInputLineSelectorChanged", [&] {
        // LineRouting applies to the selected line, so a routing that is on has to be moved along.
        // Going from a routed Line0 to Line2, unticking writes "Off" for Line0, then the selector
        // moves, then ticking writes "Trigger" for Line2. Moving the selector first would leave
        // Line0 routed as well.
        const bool routed = m_CBLineRouting->isChecked();
        if (routed)
            m_CBLineRouting->setChecked(false);
        m_pFeatureManager->SetStringValue("LineSelector", value);
        if (routed)
            m_CBLineRouting->setChecked(true);
    });
}

void IOTriggerWidget::OnComboTriggerSelectorChanged(const QString& value)
{
    RunGuarded("OnComboTriggerSelectorChanged", [&] {
        // On cameras with line routing, an active trigger moves with the selector: "Off" is
        // written for the old selector, the selector changes, and "On" is written for the new one.
        // The state is taken from the mode box before anything changes, and both writes go through
        // OnComboTriggerModeChanged.
        const bool wasOn = m_ComboTriggerMode->currentText() == "On";
        const bool toggle = m_ComboInputLineSelector && wasOn;
        if (toggle)
            SelectComboText("Off", m_ComboTriggerMode);
        m_pFeatureManager->SetStringValue("TriggerSelector", value);
        if (toggle)
            SelectComboText("On", m_ComboTriggerMode);
    });
}

// ---------------------------------------------------------------- presets

IOTriggerWidget::Variant IOTriggerWidget::PresetVariant() const
{
    // The variant is read from the controls that were built, not from the camera. This test must
    // come before the plain exposure mode test, which would also match a camera with routing and
    // return C.
    if (m_ComboExposureMode && m_ComboInputLineSelector)
        return Variant::A;
    if (m_ComboExposureAuto)
        return Variant::B;
    if (m_ComboExposureMode)
        return Variant::C;
    return Variant::None;
}

// Walks through the selectors and switches the trigger mode of each off, except the named one,
// whose own mode is not dealt with here. The combo is left on the last selector visited: with
// AcquisitionStart and FrameStart and "FrameStart" excepted, it ends on AcquisitionStart. Callers
// therefore select their target again afterwards.
void IOTriggerWidget::AllSelectorsOff(const QString& except)
{
    for (int i = 0; i < m_ComboTriggerSelector->count(); ++i) {
        const QString selector = m_ComboTriggerSelector->itemText(i);
        if (selector == except)
            continue;
        SelectTriggerSelector(selector);
        SelectComboText("Off", m_ComboTriggerMode);
    }
}

void IOTriggerWidget::SelectTriggerSelector(const QString& selector)
{
    // This selection must happen before the blocker scope begins, since its change signal is what
    // writes the selector to the camera. Only the refills below are to stay silent.
    SelectComboText(selector, m_ComboTriggerSelector);
    // The mode, source and activation boxes still show the previous selector's
    // values: load this selector's, or a step choosing the value they happen
    // to show would write nothing for it.
    ControlSignalBlocker::Scope blocked(m_Blocker);
    FillComboBox("TriggerSource", m_ComboTriggerSource, false);
    FillComboBox("TriggerActivation", m_ComboTriggerActivation, false);
    FillComboBox("TriggerMode", m_ComboTriggerMode, false);
}

// Waits without freezing the page and returns false if the widget was destroyed meanwhile. The
// caller must then return at once without touching a member, which also means skipping EndPreset.
bool IOTriggerWidget::Settle()
{
    // The page keeps handling events while the camera settles; one of them may
    // close it, and then the preset must not go on.
    QPointer<IOTriggerWidget> alive(this);
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !alive.isNull();
}

void IOTriggerWidget::RefillTriggerSelectorQuietly()
{
    // The refill passes through other entries; none of them is a choice.
    ControlSignalBlocker::Scope blocked(m_Blocker);
    // The scope silences the controls only; if the camera offers a single selector, this call may
    // still write it directly.
    UpdateTriggerSelectorCombo();
}

// Serves both the Edge and the Level preset of variant C, which differ only in the exposure mode
// passed in. The trigger is switched off while source and activation change and comes on as the
// last step, so that the camera does not react to a half-set trigger.
void IOTriggerWidget::FrameStartOnFirstInput(const QString& exposureMode)
{
    SelectComboText(exposureMode, m_ComboExposureMode);
    // Acquisition start, and any other selector the camera offers (a burst
    // start), must not stay triggered beside frame start.
    AllSelectorsOff("FrameStart");
    SelectTriggerSelector("FrameStart");
    SelectComboText("Off", m_ComboTriggerMode);
    SelectComboText(GetFirstInputLine(), m_ComboTriggerSource);
    SelectComboText("FallingEdge", m_ComboTriggerActivation);
    SelectComboText("Continuous", m_ComboAcquisitionMode);
    SelectComboText("On", m_ComboTriggerMode);
}

// Gives the preset buttons back, provided the acquisition mode can be changed. The flag has to
// match the start of the preset: Edge and Bulk unregister the observers and pass true, Level
// leaves them registered and passes false.
void IOTriggerWidget::EndPreset(bool registerObservers)
{
    EnableQuickSettings(!m_ComboAcquisitionMode->isEnabled());
    if (registerObservers)
        RegisterFeatureObservers(false);
}

void IOTriggerWidget::OnEdgeMode()
{
    RunGuarded("OnEdgeMode", [&] {
        // The buttons go off first because Settle keeps handling events, and a click in that time
        // would start another preset inside this one.
        EnableQuickSettings(true);
        UnregisterFeatureObservers();
        switch (PresetVariant()) {
        case Variant::A: {
            SelectComboText("Timed", m_ComboExposureMode);
            // The selector list is loaded again after the exposure mode was written, so the steps
            // below choose from what the camera offers in the new mode.
            RefillTriggerSelectorQuietly();
            SelectTriggerSelector("ExposureStart");
            if (!Settle())
                return;
            SelectComboText("Off", m_ComboTriggerMode);
            // A trigger left on for another selector (acquisition start after
            // Bulk) would keep the camera waiting for it.
            AllSelectorsOff("ExposureStart");
            // AllSelectorsOff has moved the selector away. Without this step, source and
            // activation would be written for the last selector it visited.
            SelectTriggerSelector("ExposureStart");
            SelectComboText("InputLines", m_ComboTriggerSource);
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            // If routing was already ticked for another line, the line slot moves it to Line0. The
            // tick below then changes nothing; it matters when routing was off.
            SelectComboText("Line0", m_ComboInputLineSelector);
            m_CBLineRouting->setChecked(true);
            SelectComboText("Continuous", m_ComboAcquisitionMode);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        }
        case Variant::B:
            AllSelectorsOff();
            SelectTriggerSelector("FrameStart");
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            SelectComboText("Line1", m_ComboTriggerSource);
            SelectComboText("Continuous", m_ComboAcquisitionMode);
            SelectComboText("Off", m_ComboExposureAuto);
            // This writes again only if the source box has left Line1 since the first selection.
            SelectComboText("Line1", m_ComboTriggerSource);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        case Variant::C:
            FrameStartOnFirstInput("Timed");
            break;
        case Variant::None:
            break;
        }
        EndPreset(true);
    });
}

void IOTriggerWidget::OnLevelMode()
{
    RunGuarded("OnLevelMode", [&] {
        EnableQuickSettings(true);
        switch (PresetVariant()) {
        case Variant::A: {
            // These two steps act on whichever selector happens to be current. The "On" is only
            // temporary, as the mode goes off again before the selectors are cleared.
            SelectComboText("InputLines", m_ComboTriggerSource);
            SelectComboText("On", m_ComboTriggerMode);
            SelectComboText("TriggerWidth", m_ComboExposureMode);
            RefillTriggerSelectorQuietly();
            // Only exposure active may stay triggered; the camera would wait
            // for any other selector's trigger left on.
            SelectComboText("Off", m_ComboTriggerMode);
            AllSelectorsOff("ExposureActive");
            SelectTriggerSelector("ExposureActive");
            SelectComboText("On", m_ComboTriggerMode);
            SelectComboText("InputLines", m_ComboTriggerSource);
            SelectComboText("LowLevel", m_ComboTriggerActivation);
            // Here routing is ticked before the line is chosen, so it may first land on another
            // line. With Line2 current, Line2 becomes routed, then choosing Line0 writes "Off" for
            // Line2 and "Trigger" for Line0. The end state is the same as in the Edge preset.
            m_CBLineRouting->setChecked(true);
            SelectComboText("Line0", m_ComboInputLineSelector);
            SelectComboText("Continuous", m_ComboAcquisitionMode);
            break;
        }
        case Variant::B:
            AllSelectorsOff();
            SelectTriggerSelector("FrameStart");
            SelectComboText("Line1", m_ComboTriggerSource);
            SelectComboText("Continuous", m_ComboAcquisitionMode);
            // This is the entry whose presence made the panel create the ExposureAuto combo, so it
            // is the one this variant can count on.
            SelectComboText("other", m_ComboExposureAuto);
            SelectComboText("Line1", m_ComboTriggerSource);
            // The word order differs from the "LowLevel" used for variant A. The text must equal
            // the combo's entry exactly, as SelectComboText skips an unknown one silently.
            SelectComboText("LevelLow", m_ComboTriggerActivation);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        case Variant::C:
            FrameStartOnFirstInput("TriggerWidth");
            break;
        case Variant::None:
            break;
        }
        EndPreset(false);
    });
}

void IOTriggerWidget::OnBulkMode()
{
    RunGuarded("OnBulkMode", [&] {
        UnregisterFeatureObservers();
        EnableQuickSettings(true);
        switch (PresetVariant()) {
        case Variant::A: {
            // Coming from the Level preset, the camera is first taken through the whole Edge
            // preset, which returns it to timed exposure. That call waits in Settle, so the page
            // may be gone when it returns; hence the pointer test before any member is used.
            if (m_ComboExposureMode->currentText().contains("TriggerWidth", Qt::CaseSensitive)) {
                QPointer<IOTriggerWidget> alive(this);
                OnEdgeMode();
                if (!alive)
                    return;
            }
            SelectComboText("Timed", m_ComboExposureMode);
            RefillTriggerSelectorQuietly();
            SelectTriggerSelector("ExposureStart");
            if (!Settle())
                return;
            SelectComboText("Off", m_ComboTriggerMode);
            SelectComboText("InputLines", m_ComboTriggerSource);
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            // Another selector's trigger left on (exposure active) would make
            // every frame wait for it as well.
            AllSelectorsOff("AcquisitionStart");
            SelectTriggerSelector("AcquisitionStart");
            // The steps above set exposure start's source; acquisition start,
            // which this preset triggers, needs its own.
            SelectComboText("InputLines", m_ComboTriggerSource);
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            m_CBLineRouting->setChecked(true);
            SelectComboText("Line0", m_ComboInputLineSelector);
            // Each trigger is to start a series of 10 frames in MultiFrame mode. The spin box
            // limits the number to the camera's range, so a maximum of 5 gives 5.
            m_SpinAcquisitionFrameCount->setValue(10);
            SelectComboText("MultiFrame", m_ComboAcquisitionMode);
            m_CBLineRouting->setChecked(true);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        }
        case Variant::B:
            AllSelectorsOff();
            // AllSelectorsOff without an exception has been through the list, so acquisition start
            // has to be selected before its source and activation are set.
            SelectTriggerSelector("AcquisitionStart");
            SelectComboText("Line1", m_ComboTriggerSource);
            SelectComboText("MultiFrame", m_ComboAcquisitionMode);
            SelectComboText("Off", m_ComboExposureAuto);
            m_SpinAcquisitionFrameCount->setValue(10);
            SelectComboText("Line1", m_ComboTriggerSource);
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        case Variant::C:
            SelectComboText("Timed", m_ComboExposureMode);
            // Frame start's trigger, and any other selector's, would make the
            // frames wait for it as well.
            AllSelectorsOff("AcquisitionStart");
            SelectTriggerSelector("AcquisitionStart");
            if (!Settle())
                return;
            // Acquisition start was left out of AllSelectorsOff and may still be on. It goes off
            // here, so source, activation and frame count are set before the final "On".
            SelectComboText("Off", m_ComboTriggerMode);
            SelectComboText(GetFirstInputLine(), m_ComboTriggerSource);
            SelectComboText("FallingEdge", m_ComboTriggerActivation);
            SelectComboText("MultiFrame", m_ComboAcquisitionMode);
            m_SpinAcquisitionFrameCount->setValue(10);
            SelectComboText("On", m_ComboTriggerMode);
            break;
        case Variant::None:
            break;
        }
        // Registers the observers again that were unregistered at the start of this preset.
        EndPreset(true);
    });
}
