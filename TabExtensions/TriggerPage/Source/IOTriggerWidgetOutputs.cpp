// The output grid, the output rows and their edits, line discovery and the
// selectable outputs of the trigger I/O tab.
#include "IOTriggerWidget.h"

#include "TabLogging.h"
#include "TriggerSlotGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// The level word has one bit per output row; rows past it are left out.
constexpr int kLevelBits = 32;

// Matches the name anywhere in the text and by exact case: "UserOutput1" counts, "useroutput1" and
// an empty source do not. The loaders use it to decide whether a row has a user output value to
// show.
bool IsUserOutput(const QString& source)
{
    return source.contains("UserOutput", Qt::CaseSensitive);
}

} // namespace

// ---------------------------------------------------------------- discovery

QStringList IOTriggerWidget::ProbeLines(const std::function<bool()>& hit, bool firstOnly)
{
    // Entries come back in the order in which the camera lists them. A camera without
    // "LineSelector" entries yields an empty list, and the loop never writes to the selector.
    QStringList found;
    const QString saved = m_pFeatureManager->GetStringValue("LineSelector");
    for (const QString& line : m_pFeatureManager->GetEnumEntries("LineSelector")) {
        m_pFeatureManager->SetStringValue("LineSelector", line);
        // The read-back comes before hit(), because hit() reads features of whichever line is
        // selected. If the camera refused the line, hit() would judge the previous line and list
        // it under the wrong name.
        if (m_pFeatureManager->GetStringValue("LineSelector") == line && hit()) {
            found.append(line);
            // The first-input search leaves the selector on the line it found.
            if (firstOnly)
                return found;
        }
        // Reached for a line that missed, and after every line in a full search. A first-only
        // search without a hit therefore also ends on the saved line; only an early return skips
        // this step.
        m_pFeatureManager->SetStringValue("LineSelector", saved);
        if (saved.isEmpty())
            qCDebug(lcTabExtensions) << "GetOutputs Lorix Error: ";
    }
    return found;
}

int IOTriggerWidget::GetSelectableOutputs(QStringList* names)
{
    // Asks what a line could become, not what it is now: "LineMode" must be writable and offer the
    // exact entry "Output" while the line is selected. A line that is fixed as an output is left
    // out here, though GetOutputs still lists it.
    const QStringList found = ProbeLines(
        [this] {
            return m_pFeatureManager->IsWritable("LineMode") &&
                   m_pFeatureManager->GetEnumEntries("LineMode").contains("Output");
        },
        false);
    names->append(found);
    return found.size();
}

int IOTriggerWidget::GetOutputs(QStringList* names)
{
    // Without "LineSelector" entries there is no mode to probe, so each entry of the level-word
    // selector counts as an output. The selector itself is not moved on this path.
    if (m_pFeatureManager->GetEnumEntries("LineSelector").isEmpty()) {
        const QStringList outputs = m_pFeatureManager->GetEnumEntries("LineOutSelector", "SyncOutSelector");
        names->append(outputs);
        return outputs.size();
    }
    // Takes the lines whose mode reads "Output" at this moment. The list is a snapshot: a line
    // switched to output later gets a row only when the rows are built again.
    const QStringList found =
        ProbeLines([this] { return m_pFeatureManager->GetStringValue("LineMode") == "Output"; }, false);
    names->append(found);
    return found.size();
}

QString IOTriggerWidget::GetFirstInputLine()
{
    // An empty string means that no line reads "Input"; callers must check for it before using the
    // name. In that case the search has put the selector back.
    const QStringList found =
        ProbeLines([this] { return m_pFeatureManager->GetStringValue("LineMode") == "Input"; }, true);
    return found.isEmpty() ? QString() : found.front();
}

// ---------------------------------------------------------------- header and rows

void IOTriggerWidget::BuildOutputHeader()
{
    // The header occupies grid row 0, so output i sits in row i + 1. TearDownOutputRows leaves
    // these labels alone, so the header is built once while the rows can be rebuilt beneath it.
    QGridLayout* grid = ui.grid_Output;
    const QString sourceName = m_pFeatureManager->GetFirstFeatureName(
        m_Features, QStringList{"LineOutSource", "SyncOutSource", "LineSource"});
    m_LabelOutSourceHeader = new QLabel(sourceName + ":");
    grid->addWidget(m_LabelOutSourceHeader, 0, 1, Qt::AlignLeft);
    const QString polarity =
        m_pFeatureManager->GetDisplayName(QStringList{"SyncOutPolarity", "LineOutPolarity", "LineInverter"});
    m_LabelOutInvertHeader =
        new QLabel(polarity.contains("Polarity", Qt::CaseSensitive) ? tr("Polarity:") : tr("Invert:"));
    grid->addWidget(m_LabelOutInvertHeader, 0, 2, Qt::AlignCenter);
    m_LabelOutStatusHeader = new QLabel(tr("Status:"));
    grid->addWidget(m_LabelOutStatusHeader, 0, 3, Qt::AlignCenter);
    // The flag must be settled before the header and the rows are built, since both use it to
    // decide whether columns 4 and 5 exist. Later code relies on the same flag before it touches a
    // row's user value box.
    if (m_HasUserOutputSelector) {
        m_LabelUserOutSelHeader = new QLabel(tr("UserOutSel.:"));
        grid->addWidget(m_LabelUserOutSelHeader, 0, 4, Qt::AlignLeft);
        m_LabelUserValueHeader = new QLabel(tr("User Value:"));
        grid->addWidget(m_LabelUserValueHeader, 0, 5, Qt::AlignCenter);
    }
}

void IOTriggerWidget::BuildOutputRows()
{
    // GetOutputs appends, so old names have to go first. The rows are appended as well: the
    // previous ones must have been torn down, or row i would no longer belong to m_OutputLines[i],
    // a pairing that the loaders and most slots index by.
    m_OutputLines.clear();
    const int n = GetOutputs(&m_OutputLines);
    const bool levels = m_pFeatureManager->FeatureExists("SyncOutLevels", "LineOutLevels");
    // Each output takes 35 pixels, and the level word field needs one more row of the same height,
    // hence 85 instead of 50. Two outputs give 120 without level words and 155 with them.
    const int height = 35 * n + (levels ? 85 : 50);
    ui.gb_Output->setMinimumHeight(height);
    ui.gb_Output->setMaximumHeight(height);
    QGridLayout* grid = ui.grid_Output;
    typedef void (IOTriggerWidget::*UserValueSlot)(int);
    // stateChanged passes only the new state, not the row it came from, so each of the first five
    // rows gets a slot of its own that supplies its index.
    const UserValueSlot userValueSlots[] = {
        &IOTriggerWidget::OnCBOutUserValueChanged1, &IOTriggerWidget::OnCBOutUserValueChanged2,
        &IOTriggerWidget::OnCBOutUserValueChanged3, &IOTriggerWidget::OnCBOutUserValueChanged4,
        &IOTriggerWidget::OnCBOutUserValueChanged5};
    for (int i = 0; i < n; ++i) {
        const int r = i + 1;
        auto* name = new QLabel(m_OutputLines[i] + ": ");
        m_OutputNameLabels.insert(i, name);
        grid->addWidget(name, r, 0, Qt::AlignLeft);
        auto row = QSharedPointer<OutputLineRow>::create();
        m_OutputRows.append(row);
        row->source.reset(new QComboBox);
        row->source->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row->source->setMaximumWidth(95);
        ConnectComboText(row->source.data(), &IOTriggerWidget::OnComboOutSourceChanged);
        grid->addWidget(row->source.data(), r, 1);
        row->invert.reset(new QCheckBox);
        connect(row->invert.data(), &QCheckBox::stateChanged, this, &IOTriggerWidget::OnCBOutInvertChanged);
        grid->addWidget(row->invert.data(), r, 2, Qt::AlignCenter);
        row->status.reset(new QCheckBox);
        connect(row->status.data(), &QCheckBox::stateChanged, this, &IOTriggerWidget::OnCBOutStatusChanged);
        grid->addWidget(row->status.data(), r, 3, Qt::AlignCenter);
        m_Blocker.Add(row->source.data());
        m_Blocker.Add(row->status.data());
        m_Blocker.Add(row->invert.data());
        if (m_HasUserOutputSelector) {
            row->userOutputSelector.reset(new QComboBox);
            row->userOutputSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            row->userOutputSelector->setLayoutDirection(Qt::RightToLeft);
            grid->addWidget(row->userOutputSelector.data(), r, 4);
            row->userValue.reset(new QCheckBox);
            // Keeps the index inside the five-entry table; a sixth row still gets its box but no
            // slot.
            if (i < 5)
                connect(row->userValue.data(), &QCheckBox::stateChanged, this, userValueSlots[i]);
            grid->addWidget(row->userValue.data(), r, 5, Qt::AlignCenter);
            m_Blocker.Add(row->userValue.data());
            m_Blocker.Add(row->userOutputSelector.data());
        }
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 3);
    for (int column = 2; column <= 5; ++column)
        grid->setColumnStretch(column, 1);
    if (levels) {
        m_LabelOutLevels = new QLabel(m_pFeatureManager->FeatureExists("LineOutLevels") ? tr("LineOutLevels")
                                                                                         : tr("SyncLevels:"));
        grid->addWidget(m_LabelOutLevels, n + 1, 0);
        m_EditOutLevels = new QLineEdit;
        m_EditOutLevels->setObjectName("m_EditOutLevels");
        m_EditOutLevels->setReadOnly(true);
        m_EditOutLevels->setMaximumWidth(65);
        m_EditOutLevels->setStyleSheet("QLineEdit {background-color: gray;}");
        m_EditOutLevels->setAlignment(Qt::AlignCenter);
        grid->addWidget(m_EditOutLevels, n + 1, 3, Qt::AlignCenter);
    }
    // Filling combos and ticking boxes emits the signals connected above. Unblocked, their slots
    // would write half-loaded values back to the camera.
    ControlSignalBlocker::Scope blocked(m_Blocker);
    // Sources load first because the status, level and user output loaders read each row's source
    // text to decide what is enabled.
    UpdateOutputSources();
    UpdateOutputInverts();
    UpdateOutputStatus();
    UpdateOutputLevels();
    if (m_HasUserOutputSelector) {
        // updateUserOutValue asks each row's user output combo which output to read, so the combos
        // must be filled before it runs.
        UpdateUserOutputCombos();
        updateUserOutValue();
    }
}

void IOTriggerWidget::TearDownOutputRows()
{
    QGridLayout* grid = ui.grid_Output;
    while (!m_OutputNameLabels.isEmpty()) {
        QLabel* label = m_OutputNameLabels.takeLast();
        grid->removeWidget(label);
        delete label;
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_LabelOutLevels), static_cast<QWidget*>(m_EditOutLevels)}) {
        if (widget) {
            grid->removeWidget(widget);
            delete widget;
        }
    }
    // BuildOutputRows sets these two only for a camera with a level word, and other code tests
    // m_EditOutLevels before use. Left as they were, the pointers would lead to deleted widgets.
    m_LabelOutLevels = nullptr;
    m_EditOutLevels = nullptr;
    for (int i = m_OutputRows.size() - 1; i >= 0; --i) {
        const OutputLineRow& row = *m_OutputRows[i];
        for (QWidget* widget : {static_cast<QWidget*>(row.source.data()), static_cast<QWidget*>(row.invert.data()),
                                static_cast<QWidget*>(row.status.data()),
                                static_cast<QWidget*>(row.userOutputSelector.data()),
                                static_cast<QWidget*>(row.userValue.data())}) {
            // The two user output widgets are null when the camera has no user output selector, so
            // each entry is tested.
            if (widget)
                grid->removeWidget(widget);
        }
    }
    // Only now are the rows let go, after their widgets have left the grid. m_OutputLines keeps
    // its old names until the next build, so the two lists differ in length in between.
    m_OutputRows.clear();
}

// ---------------------------------------------------------------- loaders

void IOTriggerWidget::UpdateUserOutputCombos()
{
    // Refills the combos first, then points each at its row's source. Rows without a user output
    // combo are skipped in both passes, which lets callers run this without checking
    // m_HasUserOutputSelector.
    const QStringList entries = m_pFeatureManager->GetEnumEntries("UserOutputSelector");
    for (const QSharedPointer<OutputLineRow>& row : m_OutputRows) {
        if (!row->userOutputSelector)
            continue;
        row->userOutputSelector->clear();
        row->userOutputSelector->addItems(entries);
    }
    for (const QSharedPointer<OutputLineRow>& row : m_OutputRows) {
        QComboBox* combo = row->userOutputSelector.data();
        if (!combo)
            continue;
        const QString source = row->source->currentText();
        if (!IsUserOutput(source)) {
            // Adding items to an empty combo makes Qt select the first one. Index -1 clears that,
            // so a row driven by another source does not seem to use the first user output.
            combo->setCurrentIndex(-1);
            combo->setEnabled(false);
            continue;
        }
        for (int i = 0; i < combo->count(); ++i) {
            // The combo mirrors the source and is not a choice of its own: source "UserOutput2"
            // selects the entry "UserOutput2", and the combo is then disabled.
            if (combo->itemText(i) == source) {
                combo->setCurrentIndex(i);
                combo->setEnabled(false);
            }
        }
    }
}

void IOTriggerWidget::UpdateOutputLevels()
{
    // Bit i of the word is the level of row i: a value of 5 (binary 101) ticks rows 0 and 2 and
    // clears row 1. The 64-bit type keeps a word with bit 31 set positive, so it is not mistaken
    // for a failed reading.
    const long long levels = static_cast<long long>(m_pFeatureManager->GetValue("LineOutLevels", "SyncOutLevels"));
    // A negative reading means there is no level word to show. Returning here leaves the ticks
    // that UpdateOutputStatus set for a per-line camera untouched.
    if (levels < 0)
        return;
    const bool writable = m_pFeatureManager->IsWritable("LineOutLevels", "SyncOutLevels");
    for (int i = 0; i < m_OutputRows.size() && i < kLevelBits; ++i) {
        const OutputLineRow& row = *m_OutputRows[i];
        row.status->setChecked((levels >> i) & 1);
        row.status->setEnabled(writable && row.source->currentText() == "GPO");
    }
    if (m_EditOutLevels)
        m_EditOutLevels->setText(QString::number(levels));
}

void IOTriggerWidget::UpdateOutputSources()
{
    // Fills each source combo while its line is selected and derives the enabled states from the
    // text just loaded. The status box can be edited only where the user drives the level: source
    // "Direct" on a per-line camera, "GPO" on a level-word camera.
    const LineWalk walk = StartLineWalk();
    if (walk.selector == "LineSelector") {
        for (int i = 0; i < m_OutputRows.size(); ++i) {
            const OutputLineRow& row = *m_OutputRows[i];
            const bool selected = SelectLine(walk, m_OutputLines[i]);
            if (selected)
                FillComboBox("LineSource", row.source.data(), true);
            // "LineStatus" belongs to the selected line, so its access is queried inside the walk.
            // A line that the camera did not take has its box disabled, because the combo may
            // still show an older source.
            row.status->setEnabled(selected && row.source->currentText() == "Direct" &&
                                   m_pFeatureManager->IsWritable("LineStatus"));
            if (m_HasUserOutputSelector)
                row.userValue->setEnabled(IsUserOutput(row.source->currentText()));
        }
        EndLineWalk(walk);
    } else if (walk.IsActive()) {
        const QString sourceName =
            m_pFeatureManager->FeatureExists("LineOutSource") ? "LineOutSource" : "SyncOutSource";
        // Queried once before the loop, because the level word covers all outputs and does not
        // depend on the selected one.
        const bool levelsWritable = m_pFeatureManager->IsWritable("LineOutLevels", "SyncOutLevels");
        for (int i = 0; i < m_OutputRows.size(); ++i) {
            const OutputLineRow& row = *m_OutputRows[i];
            if (SelectLine(walk, m_OutputLines[i]))
                FillComboBox(sourceName, row.source.data(), true);
            row.status->setEnabled(row.source->currentText() == "GPO" && levelsWritable);
        }
        EndLineWalk(walk);
    }
    // The user output combos copy the source texts, so they are refreshed after the last source
    // has been loaded.
    if (m_HasUserOutputSelector)
        UpdateUserOutputCombos();
}

void IOTriggerWidget::UpdateOutputInverts()
{
    // Loads either the boolean "LineInverter" or the polarity text, depending on the walk. Without
    // any selector the boxes stay as they are.
    const LineWalk walk = StartLineWalk();
    if (!walk.IsActive())
        return;
    const bool perLine = walk.selector == "LineSelector";
    for (int i = 0; i < m_OutputRows.size(); ++i) {
        const OutputLineRow& row = *m_OutputRows[i];
        if (!SelectLine(walk, m_OutputLines[i])) {
            // The values on the camera still belong to another line, so the box is cleared and
            // locked and does not show that line's inversion.
            row.invert->setChecked(false);
            row.invert->setEnabled(false);
            continue;
        }
        if (perLine) {
            // A missing or unreadable inverter reads -1: shown unchecked and disabled.
            row.invert->setChecked(m_pFeatureManager->GetValue("LineInverter") > 0);
            row.invert->setEnabled(m_pFeatureManager->IsWritable("LineInverter"));
        } else {
            const QString polarity = m_pFeatureManager->GetStringValue("LineOutPolarity", "SyncOutPolarity");
            // An empty text means that neither polarity feature could be read. Otherwise only the
            // exact entry "Invert" ticks the box; any other text shows as not inverted.
            if (!polarity.isEmpty()) {
                row.invert->setChecked(polarity == "Invert");
                row.invert->setEnabled(m_pFeatureManager->IsWritable("LineOutPolarity", "SyncOutPolarity"));
            } else {
                row.invert->setChecked(false);
                row.invert->setEnabled(false);
            }
        }
    }
    EndLineWalk(walk);
}

void IOTriggerWidget::UpdateOutputStatus()
{
    const LineWalk walk = StartLineWalk();
    // On a level-word camera the status boxes come from UpdateOutputLevels, so this loader must
    // leave them alone.
    if (walk.selector != "LineSelector")
        return;
    for (int i = 0; i < m_OutputRows.size(); ++i) {
        const OutputLineRow& row = *m_OutputRows[i];
        if (!SelectLine(walk, m_OutputLines[i])) {
            row.status->setChecked(false);
            row.status->setEnabled(false);
            continue;
        }
        // Compared with zero and not cast to bool, because a failed reading is negative and would
        // otherwise show as a high line.
        row.status->setChecked(m_pFeatureManager->GetValue("LineStatus") > 0);
        row.status->setEnabled(row.source->currentText() == "Direct" && m_pFeatureManager->IsWritable("LineStatus"));
    }
    EndLineWalk(walk);
}

void IOTriggerWidget::updateUserOutValue()
{
    // The value feature belongs to whichever user output is selected, so each row's output is
    // selected, read back and then read. Two rows on the same output get the same tick.
    const QString saved = m_pFeatureManager->GetStringValue("UserOutputSelector");
    for (const QSharedPointer<OutputLineRow>& row : m_OutputRows) {
        if (!row->userOutputSelector || !row->userValue)
            continue;
        const QString output = row->userOutputSelector->currentText();
        if (!IsUserOutput(output))
            continue;
        m_pFeatureManager->SetStringValue("UserOutputSelector", output);
        const bool selected = m_pFeatureManager->GetStringValue("UserOutputSelector") == output;
        row->userValue->setChecked(selected && m_pFeatureManager->GetValue("UserOutputValue") > 0);
    }
    m_pFeatureManager->SetStringValue("UserOutputSelector", saved);
    if (saved.isEmpty())
        qCDebug(lcTabExtensions) << "Error updateUserOutValue: " << saved;
    // A second pass, since the first skips rows without a user output. Those must be disabled here
    // too, for instance after their source changed from "UserOutput1" to another entry.
    for (const QSharedPointer<OutputLineRow>& row : m_OutputRows) {
        if (row->userValue)
            row->userValue->setEnabled(IsUserOutput(row->source->currentText()));
    }
}

// ---------------------------------------------------------------- selectable outputs

void IOTriggerWidget::BuildSelectableOutputs()
{
    QString sourceHeader = tr("LineSource:");
    if (m_pFeatureManager->FeatureExists("LineOutSource"))
        sourceHeader = tr("LineOutSource:");
    else if (m_pFeatureManager->FeatureExists("SyncOutSource"))
        sourceHeader = tr("SyncOutSource:");
    const bool polarity = m_pFeatureManager->FeatureExists("SyncOutPolarity", "LineOutPolarity");
    const QString texts[] = {sourceHeader, polarity ? tr("Polarity:") : tr("Invert:"), tr("Status:"),
                             tr("UserOutSel.:"), tr("User Value:")};
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignLeft,
                                        Qt::AlignCenter};
    // These headers only reserve the column widths of the output grid; their text takes the
    // background colour and a height of 2 pixels, so they are not meant to be read.
    QLabel* headers[5];
    for (int i = 0; i < 5; ++i)
        headers[i] = new QLabel(texts[i]);
    // Laid out like the output grid's header but painted in the background colour.
    const QColor background = headers[0]->palette().color(QPalette::Current, QPalette::Window);
    const QString style = QString("QLabel { color : rgb( %1, %2, %3); }")
                              .arg(background.red())
                              .arg(background.green())
                              .arg(background.blue());
    QGridLayout* grid = ui.grid_SelectableOut;
    for (int i = 0; i < 5; ++i) {
        headers[i]->setStyleSheet(style);
        headers[i]->setMaximumHeight(2);
        // Shifted by one because column 0 holds the line names.
        grid->addWidget(headers[i], 0, i + 1, alignments[i]);
    }
    // The group gets 55 pixels for each line, 110 for two. With no selectable line the height is 0
    // and the group collapses.
    ui.gb_SelectOutput->setMinimumHeight(55 * m_OutputCount);
    ui.gb_SelectOutput->setMaximumHeight(55 * m_OutputCount);
    // m_OutputCount must not exceed the length of m_SelectableOutputs, which is indexed directly
    // here. Combo i belongs to m_SelectableOutputs[i]; the loader and the slot below rely on that
    // pairing.
    for (int i = 0; i < m_OutputCount; ++i) {
        grid->addWidget(new QLabel(m_SelectableOutputs[i] + ": "), i + 1, 0, Qt::AlignLeft);
        auto* combo = new QComboBox;
        ConnectComboText(combo, &IOTriggerWidget::OnComboOptionalOutChanged);
        m_OptionalOutCombos.insert(i, combo);
        m_Blocker.Add(combo);
        grid->addWidget(combo, i + 1, 1, Qt::AlignLeft);
    }
    UpdateSelectableOutputs();
}

void IOTriggerWidget::UpdateSelectableOutputs()
{
    if (m_OutputCount <= 0)
        return;
    // Refilling a combo passes through other entries; blocked, that never
    // reaches the camera as a change of "LineMode".
    ControlSignalBlocker::Scope blocked(m_Blocker);
    const QString saved = m_pFeatureManager->GetStringValue("LineSelector");
    for (int i = 0; i < m_OptionalOutCombos.size() && i < m_SelectableOutputs.size(); ++i) {
        const QString line = m_SelectableOutputs[i];
        m_pFeatureManager->SetStringValue("LineSelector", line);
        // An unreadable selector gives an empty text, which would equal an empty line name, so
        // that name is ruled out first. Without the read-back a combo could show the mode of the
        // previous line.
        if (!line.isEmpty() && m_pFeatureManager->GetStringValue("LineSelector") == line)
            FillComboBox("LineMode", m_OptionalOutCombos[i], false);
    }
    const QString restored = m_pFeatureManager->SetStringValue("LineSelector", saved);
    qCDebug(lcTabExtensions) << "RetValue updateOpt. Out" << restored;
    UpdateUserOutputCombos();
}

// ---------------------------------------------------------------- slots

void IOTriggerWidget::OnComboOutSourceChanged(const QString& text)
{
    // The slot receives only the new text, not the row. It therefore writes the source to each row
    // whose combo shows that text: if row 0 changes to "UserOutput1" and row 1 already shows it,
    // both lines are written, the second with the value it displays.
    RunGuarded("OnComboOutSourceChanged", [&] {
        ControlSignalBlocker::Scope blocked(m_Blocker);
        const LineWalk walk = StartLineWalk();
        const bool perLine = walk.selector == "LineSelector";
        const bool levelsWritable = m_pFeatureManager->IsWritable("LineOutLevels", "SyncOutLevels");
        for (int i = 0; walk.IsActive() && i < m_OutputRows.size(); ++i) {
            const OutputLineRow& row = *m_OutputRows[i];
            const bool selected = SelectLine(walk, m_OutputLines[i]);
            const QString source = row.source->currentText();
            if (selected && source == text) {
                if (perLine)
                    m_pFeatureManager->SetStringValue("LineSource", text);
                else
                    m_pFeatureManager->SetStringValue("LineOutSource", "SyncOutSource", text);
            }
            // The enabled states are renewed for every row, not just the changed one, by the same
            // rules as in UpdateOutputSources but without refilling the source combos.
            if (perLine) {
                row.status->setEnabled(selected && source == "Direct" && m_pFeatureManager->IsWritable("LineStatus"));
                if (m_HasUserOutputSelector)
                    row.userValue->setEnabled(IsUserOutput(source));
            } else {
                row.status->setEnabled(source == "GPO" && levelsWritable);
            }
        }
        EndLineWalk(walk);
        if (m_HasUserOutputSelector) {
            // Has to follow the walk: the combos take over the new sources first, then the values
            // are read for the outputs they now show.
            UpdateUserOutputCombos();
            updateUserOutValue();
        }
    });
}

void IOTriggerWidget::OnComboOptionalOutChanged(const QString& text)
{
    RunGuarded("OnComboOptionalOutChanged", [&] {
        if (m_OutputCount <= 0)
            return;
        const QString saved = m_pFeatureManager->GetStringValue("LineSelector");
        // As with the sources, the sender is unknown, so each line whose combo shows the new text
        // gets that mode. With combos on "Output" and "Input", changing the second to "Output"
        // writes "Output" to both lines.
        for (int i = 0; i < m_SelectableOutputs.size() && i < m_OptionalOutCombos.size(); ++i) {
            const QString line = m_SelectableOutputs[i];
            m_pFeatureManager->SetStringValue("LineSelector", line);
            if (!line.isEmpty() && m_pFeatureManager->GetStringValue("LineSelector") == line &&
                m_OptionalOutCombos[i]->currentText() == text)
                m_pFeatureManager->SetStringValue("LineMode", text);
        }
        m_pFeatureManager->SetStringValue("LineSelector", saved);
        if (saved.isEmpty())
            qCDebug(lcTabExtensions) << "Lorix Error OnComboOutSourceChanged: ";
    });
}

template <class Work>
void IOTriggerWidget::WithinOwnWrite(Work work)
{
    // Defined in this source file, so only code here can instantiate the template. An early return
    // inside work leaves just the lambda, so the observers are registered again on that path as
    // well.
    ControlSignalBlocker::Scope blocked(m_Blocker);
    UnregisterFeatureObservers();
    work();
    RegisterFeatureObservers(false);
}

void IOTriggerWidget::OnCBOutStatusChanged(int)
{
    RunGuarded("OnCBOutStatusChanged", [&] {
        WithinOwnWrite([&] {
            // An empty "LineSelector" marks the level-word camera: all levels go out in one write
            // instead of a walk over the lines.
            if (m_pFeatureManager->GetStringValue("LineSelector").isEmpty()) {
                if (!m_pFeatureManager->FeatureExists("LineOutLevels", "SyncOutLevels"))
                    return;
                // The word is rebuilt from every row's box and not only from the one clicked,
                // since the signal does not say which that was. Ticks on rows 0 and 2 give 1 + 4 =
                // 5; bits without a row are sent as 0.
                quint32 mask = 0;
                for (int i = 0; i < m_OutputRows.size() && i < kLevelBits; ++i) {
                    if (m_OutputRows[i]->status->isChecked())
                        mask |= quint32(1) << i;
                }
                const double written = m_pFeatureManager->SetValue("LineOutLevels", "SyncOutLevels", mask);
                if (m_EditOutLevels)
                    m_EditOutLevels->setText(QString::number(mask));
                if (written < 0)
                    qCDebug(lcTabExtensions) << "Lorix Error OnCBOutStatusChanged: ";
                return;
            }
            const LineWalk walk = StartLineWalk();
            for (int i = 0; i < m_OutputRows.size(); ++i) {
                if (SelectLine(walk, m_OutputLines[i]))
                    m_pFeatureManager->SetValue("LineStatus", m_OutputRows[i]->status->isChecked() ? 1 : 0);
                else
                    qCDebug(lcTabExtensions) << "Lorix Error OnCBOutStatusChanged: " << m_OutputLines[i];
            }
            EndLineWalk(walk);
        });
    });
}

void IOTriggerWidget::OnCBOutInvertChanged(int)
{
    RunGuarded("OnCBOutInvertChanged", [&] {
        WithinOwnWrite([&] {
            // Writes the state of every row's box, because the signal does not name the row. A
            // line that cannot be selected is logged and skipped, so the others still get their
            // value.
            const LineWalk walk = StartLineWalk();
            if (!walk.IsActive())
                return;
            const bool perLine = walk.selector == "LineSelector";
            for (int i = 0; i < m_OutputRows.size(); ++i) {
                const bool checked = m_OutputRows[i]->invert->isChecked();
                if (!SelectLine(walk, m_OutputLines[i])) {
                    qCDebug(lcTabExtensions) << "Lorix Error updateOutSource: " << m_OutputLines[i];
                    continue;
                }
                if (perLine)
                    m_pFeatureManager->SetValue("LineInverter", checked ? 1 : 0);
                else
                    m_pFeatureManager->SetStringValue("LineOutPolarity", "SyncOutPolarity",
                                                      checked ? "Invert" : "Normal");
            }
            EndLineWalk(walk);
            // Inverting a line can change the level it reports, so the status boxes are read
            // again.
            if (perLine)
                UpdateOutputStatus();
        });
    });
}

// Slot numbers start at 1 and row indexes at 0.
void IOTriggerWidget::OnCBOutUserValueChanged1(int state) { ApplyUserOutputValue(0, state); }
void IOTriggerWidget::OnCBOutUserValueChanged2(int state) { ApplyUserOutputValue(1, state); }
void IOTriggerWidget::OnCBOutUserValueChanged3(int state) { ApplyUserOutputValue(2, state); }
void IOTriggerWidget::OnCBOutUserValueChanged4(int state) { ApplyUserOutputValue(3, state); }
void IOTriggerWidget::OnCBOutUserValueChanged5(int state) { ApplyUserOutputValue(4, state); }

void IOTriggerWidget::ApplyUserOutputValue(int row, int state)
{
    RunGuarded("OnCBOutUserValueChanged", [&] {
        // A slot number may lie past the last row when the camera has fewer than five outputs.
        if (row < 0 || row >= m_OutputRows.size())
            return;
        WithinOwnWrite([&] {
            WriteUserOutputValue(row, state);
            QComboBox* combo = m_OutputRows[row]->userOutputSelector.data();
            if (combo) {
                // The value belongs to the user output and not to the line. Rows that show the
                // same output must follow: if rows 0 and 2 both use "UserOutput1", ticking row 0
                // also ticks row 2. Signals are blocked, so that tick does not start another
                // round.
                for (int j = 0; j < m_OutputRows.size(); ++j) {
                    const OutputLineRow& other = *m_OutputRows[j];
                    if (j == row || !other.userOutputSelector ||
                        other.userOutputSelector->currentText() != combo->currentText())
                        continue;
                    WriteUserOutputValue(j, state);
                    // Qt reports a ticked box as 2, so the state is tested against zero and not
                    // against 1.
                    if (other.userValue)
                        other.userValue->setChecked(state != 0);
                }
            }
            // Lines driven by this user output may have changed level with it.
            UpdateOutputStatus();
        });
    });
}

void IOTriggerWidget::WriteUserOutputValue(int row, int state)
{
    QComboBox* combo = m_OutputRows[row]->userOutputSelector.data();
    if (!combo)
        return;
    // Each call saves and restores the selector itself, so ApplyUserOutputValue can call it for
    // several rows in turn and the camera ends on the output it had selected before.
    const QString saved = m_pFeatureManager->GetStringValue("UserOutputSelector");
    const QString output = combo->currentText();
    m_pFeatureManager->SetStringValue("UserOutputSelector", output);
    // Without the read-back a refused selection would send the value to the output selected
    // before. The empty name is excluded because an unreadable selector would equal it.
    if (!output.isEmpty() && m_pFeatureManager->GetStringValue("UserOutputSelector") == output)
        m_pFeatureManager->SetValue("UserOutputValue", state);
    else
        qCDebug(lcTabExtensions) << "Lorix Error OnCBOutUserValueChanged: " << output;
    m_pFeatureManager->SetStringValue("UserOutputSelector", saved);
}
