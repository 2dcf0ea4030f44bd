/*
 * Builds the trigger and output page from the features the camera has, then refreshes just the
 * controls whose features changed. The constructor refuses a camera without output levels or a
 * line selector, builds the controls and registers the observers last. RefreshControls takes the
 * collected names of changed features and re-reads the matching controls with their signals
 * blocked, so that showing a value does not write it back. Because the camera gives access to its
 * lines through one selector, the line walk helpers save the selection, switch it and restore it.
 */
#include "IOTriggerWidget.h"

#include "TabExtensionException.h"
#include "TabLogging.h"
#include "TriggerSlotGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTranslator>

namespace {

// The constructor copies these into the observed names. Each has a branch in RefreshControls, and
// a name added here needs one there too, or its change shows nothing. Where cameras name a feature
// differently, the variants are all listed, as with LineSource, SyncOutSource and LineOutSource.
const char* const kWatched[] = {"TriggerActivation", "TriggerSource", "TriggerMode", "TriggerSelector",
                                "AcquisitionFrameCount", "AcquisitionMode", "LineRouting", "LineSelector",
                                "LineSource", "SyncOutSource", "LineInverter", "SyncOutPolarity",
                                "LineStatus", "SyncOutLevels", "UserOutputSelector", "UserOutputValue",
                                "LineMode", "LineOutSource", "LineOutPolarity", "LineOutLevels",
                                "ExposureMode", "ExposureAuto"};

// The outer grid becomes the group's own layout, which setupUi fetches back through layout(); the
// inner one is returned to be filled with controls.
QGridLayout* GroupGrid(QGroupBox* group, const char* outerName, const char* innerName)
{
    auto* outer = new QGridLayout(group);
    outer->setObjectName(outerName);
    auto* inner = new QGridLayout;
    inner->setObjectName(innerName);
    outer->addLayout(inner, 0, 0);
    return inner;
}

} // namespace

void Ui_IOTriggerWidget::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName("IOTriggerWidget");
    widget->resize(519, 909);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
    // Child widgets inherit the locale, so numbers on the page use a decimal point whatever the
    // system's setting.
    widget->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    gridLayout = new QGridLayout(widget);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea = new QScrollArea(widget);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The contents follow the area's width, which matters here because the horizontal scroll bar
    // is off.
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(0, 0, 494, 884);
    gridLayout_2 = new QGridLayout(scrollAreaWidgetContents);
    gridLayout_2->setObjectName("gridLayout_2");

    l_notAcquireHint = new QLabel(scrollAreaWidgetContents);
    l_notAcquireHint->setObjectName("l_notAcquireHint");
    QFont font;
    font.setBold(true);
    font.setItalic(true);
    font.setWeight(75);
    l_notAcquireHint->setFont(font);
    l_notAcquireHint->setAlignment(Qt::AlignCenter);
    QPalette palette;
    const QColor hint(0, 85, 127), grey(120, 120, 120);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
            palette.setColor(group, role, hint);
    }
    // Disabled text is grey, apart from the tool tip role, which keeps the hint colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipText, hint);
    l_notAcquireHint->setPalette(palette);
    gridLayout_2->addWidget(l_notAcquireHint, 0, 0);

    gb_TriggerInput = new QGroupBox(scrollAreaWidgetContents);
    gb_TriggerInput->setObjectName("gb_TriggerInput");
    gb_TriggerInput->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    gb_TriggerInput->setMinimumSize(350, 425);
    gb_TriggerInput->setMaximumSize(16777215, 425);
    grid_TriggerInput = GroupGrid(gb_TriggerInput, "gridLayout_5", "grid_TriggerInput");
    gridLayout_5 = qobject_cast<QGridLayout*>(gb_TriggerInput->layout());
    gridLayout_2->addWidget(gb_TriggerInput, 1, 0);
    gridLayout_2->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Preferred), 2, 0);

    gb_Output = new QGroupBox(scrollAreaWidgetContents);
    gb_Output->setObjectName("gb_Output");
    gb_Output->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    gb_Output->setMinimumSize(350, 170);
    grid_Output = GroupGrid(gb_Output, "gridLayout_3", "grid_Output");
    gridLayout_3 = qobject_cast<QGridLayout*>(gb_Output->layout());
    gridLayout_2->addWidget(gb_Output, 3, 0);

    gb_SelectOutput = new QGroupBox(scrollAreaWidgetContents);
    gb_SelectOutput->setObjectName("gb_SelectOutput");
    gb_SelectOutput->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    gb_SelectOutput->setMinimumSize(350, 80);
    gb_SelectOutput->setMaximumSize(16777215, 150);
    grid_SelectableOut = GroupGrid(gb_SelectOutput, "gridLayout_4", "grid_SelectableOut");
    gridLayout_4 = qobject_cast<QGridLayout*>(gb_SelectOutput->layout());
    gridLayout_2->addWidget(gb_SelectOutput, 6, 0);

    // Set only after the contents have their layout: a layout added later would leave them
    // invisible.
    scrollArea->setWidget(scrollAreaWidgetContents);
    gridLayout->addWidget(scrollArea, 0, 0);
    // Comes last, since it writes to widgets created above.
    retranslateUi(widget);
}

void Ui_IOTriggerWidget::retranslateUi(QWidget* widget)
{
    widget->setWindowTitle(QCoreApplication::translate("IOTriggerWidget", "Form"));
    l_notAcquireHint->setText(
        QCoreApplication::translate("IOTriggerWidget", "Full Input configuration only if camera is not acquiring!"));
    gb_TriggerInput->setTitle(QCoreApplication::translate("IOTriggerWidget", "Trigger - Input"));
    gb_Output->setTitle(QCoreApplication::translate("IOTriggerWidget", "Output"));
    gb_SelectOutput->setTitle(QCoreApplication::translate("IOTriggerWidget", "Selectable Output"));
}

IOTriggerWidget::IOTriggerWidget(const TabFeatureList& features, QWidget* parent)
    : BaseTabPluginWidget(features, parent)
{
    // One of the two is enough: output levels under either name, or a line selector.
    const bool served = m_pFeatureManager->FeatureExists("SyncOutLevels", "LineOutLevels") ||
                        m_pFeatureManager->FeatureExists("LineSelector");
    const QString title = served ? tr("Trigger IO") : QString();
    // Set before the check below, so a refused page leaves its parent with an empty accessible
    // name.
    if (parent)
        parent->setAccessibleName(title);
    setAccessibleName(title);
    // Nothing of the page is built yet. A throw here skips this class's destructor, but the base
    // class and the members are still unwound.
    if (title.isEmpty())
        throw TENotSupported("IOTriggerWidget", "Trigger functionality not available, widget not constructed");

    // Installed before setupUi, whose texts are looked up once when they are set.
    QTranslator* translator = LoadTranslator("triggerpage");
    if (!translator->isEmpty()) {
        // The translator stays installed after this page is gone, so the application owns it, not
        // the page.
        translator->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }

    m_HasUserOutputSelector =
        m_pFeatureManager->GetFirstFeatureName(m_Features, QStringList{"UserOutputSelector"}) == "UserOutputSelector";
    m_SelectableOutputs.clear();
    // Fills the list and gives the number that decides below whether the selectable output group
    // is built or hidden.
    m_OutputCount = GetSelectableOutputs(&m_SelectableOutputs);
    for (const char* name : kWatched)
        m_ObservedFeatureNames.append(name);

    ui.setupUi(this);
    // The style sheet's colour takes precedence over the palette set in setupUi.
    ui.l_notAcquireHint->setStyleSheet("color : rgb(64,94,127);");
    ui.l_notAcquireHint->hide();
    BuildTriggerInputControls();
    BuildOutputHeader();
    BuildOutputRows();
    EnableQuickSettings(false);
    if (m_OutputCount < 1)
        ui.gb_SelectOutput->hide();
    else
        BuildSelectableOutputs();
    // Last, so that reports of changes find the controls built, and after the observed names have
    // been filled in.
    RegisterFeatureObservers(true);
}

IOTriggerWidget::~IOTriggerWidget()
{
    // The row widgets are owned by their records; releasing them here,
    // before the group boxes die, keeps them from being deleted twice.
    m_OutputRows.clear();
}

// Lets a slot that takes the item's text follow the index signal. The cast picks the int overload.
// A combo that is cleared reports index -1, for which itemText gives an empty string, so the slots
// have to cope with that.
void IOTriggerWidget::ConnectComboText(QComboBox* combo, void (IOTriggerWidget::*slot)(const QString&))
{
    connect(combo, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), this,
            [this, combo, slot](int index) { (this->*slot)(combo->itemText(index)); });
}

// A block made here lasts until the call with false. RefreshControls uses a scope object instead,
// which also ends when an exception leaves the block.
void IOTriggerWidget::BlockControlSignals(bool block)
{
    if (block)
        m_Blocker.Block();
    else
        m_Blocker.Unblock();
}

// Finds the selector the camera answers to and remembers the line selected now. An empty reading
// counts as no such selector; then the two other names are tried as a pair. If those read empty as
// well, the walk comes back without a selector or a saved line.
IOTriggerWidget::LineWalk IOTriggerWidget::StartLineWalk() const
{
    LineWalk walk;
    walk.saved = m_pFeatureManager->GetStringValue("LineSelector");
    if (!walk.saved.isEmpty()) {
        walk.selector = "LineSelector";
        return walk;
    }
    walk.saved = m_pFeatureManager->GetStringValue("LineOutSelector", "SyncOutSelector");
    if (!walk.saved.isEmpty()) {
        walk.selector = "LineOutSelector";
        walk.alternative = "SyncOutSelector";
    }
    return walk;
}

// Writes the line and reads it back, and is true only if the camera took it. A caller must heed
// the result: after a refusal the selector still points at another line, whose values would be
// read or written instead. Though const for the page, it changes the camera's state.
bool IOTriggerWidget::SelectLine(const LineWalk& walk, const QString& line) const
{
    if (line.isEmpty())
        return false;
    m_pFeatureManager->SetStringValue(walk.selector, walk.alternative, line);
    return m_pFeatureManager->GetStringValue(walk.selector, walk.alternative) == line;
}

// Puts back the line that was selected before the walk, so that looking through the lines does not
// leave the camera on another one. A failure is only logged, as the caller can do no more about
// it.
void IOTriggerWidget::EndLineWalk(const LineWalk& walk) const
{
    if (!walk.IsActive())
        return;
    if (!SelectLine(walk, walk.saved))
        qCDebug(lcTabExtensions) << "Lorix Error updateOutSource: " << walk.saved;
}

void IOTriggerWidget::camIsStreaming(bool streaming)
{
    RunGuarded("camIsStreaming", [&] {
        // A page accepted for its line selector alone gets no further: its controls stay as they
        // are and the hint does not appear.
        if (!m_pFeatureManager->FeatureExists("SyncOutLevels", "LineOutLevels"))
            return;
        EnableQuickSettings(streaming);
        // The casts give the list one element type, which a braced list in a range-for needs, as
        // the spin box is no combo box.
        for (QWidget* control : {static_cast<QWidget*>(m_ComboTriggerSelector),
                                 static_cast<QWidget*>(m_ComboTriggerSource),
                                 static_cast<QWidget*>(m_ComboExposureAuto),
                                 static_cast<QWidget*>(m_ComboTriggerActivation),
                                 static_cast<QWidget*>(m_ComboTriggerMode),
                                 static_cast<QWidget*>(m_ComboAcquisitionMode),
                                 static_cast<QWidget*>(m_SpinAcquisitionFrameCount)}) {
            // Controls that were not built are null and are passed over.
            if (control)
                control->setEnabled(!streaming);
        }
        ui.l_notAcquireHint->setVisible(streaming);
    });
}

void IOTriggerWidget::RefreshControls()
{
    RunGuarded("RefreshControls", [&] {
        // Works on a copy, so that a name added to the shared list or removed from it during the
        // refresh does not change which branches run.
        const QStringList changed = *m_pChangedFeatureNames;
        auto any = [&](std::initializer_list<const char*> names) {
            for (const char* name : names) {
                // The match is exact and case-sensitive, so the names below must be spelled as
                // they are in kWatched.
                if (changed.contains(QString::fromLatin1(name), Qt::CaseSensitive))
                    return true;
            }
            return false;
        };
        // Holds for all the updates below. Filling a combo changes its index, and the connected
        // slot would otherwise treat that as the user's choice.
        ControlSignalBlocker::Scope blocked(m_Blocker);
        // The branches are independent, not alternatives: several changed names are handled in one
        // pass, and a control may be read twice.
        if (any({"TriggerSource"}))
            UpdateTriggerSourceCombo();
        if (any({"TriggerActivation"}))
            FillComboBox("TriggerActivation", m_ComboTriggerActivation, false);
        if (any({"TriggerMode"})) {
            // A change of mode re-reads the selector and the activation too, even when neither was
            // reported as changed.
            FillComboBox("TriggerMode", m_ComboTriggerMode, false);
            UpdateTriggerSelectorCombo();
            FillComboBox("TriggerActivation", m_ComboTriggerActivation, false);
        }
        if (any({"TriggerSelector"}))
            UpdateTriggerSelectorCombo();
        if (any({"AcquisitionFrameCount"}))
            UpdateFrameCountSpin();
        if (any({"AcquisitionMode"})) {
            // The result of filling the combo, inverted, sets the quick settings, so this call
            // does more than update the display.
            EnableQuickSettings(!FillComboBox("AcquisitionMode", m_ComboAcquisitionMode, false));
            UpdateFrameCountSpin();
        }
        if (any({"LineSelector"}))
            UpdateInputLineSelectorCombo();
        // The check box exists only if it was built, so a reported change alone is not enough.
        if (any({"LineRouting"}) && m_CBLineRouting)
            UpdateLineRoutingCheckBox();
        if (any({"ExposureMode"}))
            FillExposureModeCombo();
        if (any({"ExposureAuto"}) && m_ComboExposureAuto)
            FillComboBox("ExposureAuto", m_ComboExposureAuto, false);
        // Whichever of the three names the camera uses, the same update reads the sources again.
        if (any({"LineSource", "SyncOutSource", "LineOutSource"}))
            UpdateOutputSources();
        if (any({"LineInverter", "SyncOutPolarity", "LineOutPolarity"}))
            UpdateOutputInverts();
        if (any({"LineStatus"})) {
            UpdateOutputStatus();
            // A new line status re-reads the inverters as well, so the two are shown from the same
            // pass.
            UpdateOutputInverts();
        }
        if (any({"SyncOutLevels", "LineOutLevels"}))
            UpdateOutputLevels();
        if (any({"UserOutputSelector"}))
            UpdateUserOutputCombos();
        if (any({"UserOutputValue"}))
            updateUserOutValue();
        // Rows are rebuilt only when there are optional output combos; on other pages a reported
        // line mode changes nothing.
        if (any({"LineMode"}) && !m_OptionalOutCombos.isEmpty()) {
            // The rows are rebuilt with every signal blocked, the reload of the
            // status boxes included, so that the rebuild writes nothing.
            TearDownOutputRows();
            BuildOutputRows();
            UpdateSelectableOutputs();
            // The rebuilt rows are new widgets, so the width limit has to be lifted again each
            // time.
            for (const QSharedPointer<OutputLineRow>& row : m_OutputRows)
                row->source->setMaximumWidth(16777215);
            // After the rebuild, because the new rows have yet to show a status.
            UpdateOutputStatus();
        }
    });
}
