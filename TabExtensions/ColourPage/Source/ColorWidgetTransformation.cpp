// The colour tab's colour-transformation group: the enable switch, the reset
// and the 3 x 3 matrix through "ColorTransformationValueSelector", with row
// and column sums.
#include "ColorWidget.h"

#include "QSpinBoxMouseEventfilter.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

const char* const kEnable = "ColorTransformationEnable";
const char* const kMode = "ColorTransformationMode";
const char* const kReset = "ColorTransformationReset";
const char* const kValueSelector = "ColorTransformationValueSelector";
const char* const kValue = "ColorTransformationValue";

// Cells in the order of ColorWidget::kCellCodes, as (row, column) of the matrix.
int RowOf(int cell)
{
    // Example: cell 5 ("gb") has row 5 / 3 = 1 and column 5 % 3 = 2.
    return cell / 3;
}
int ColumnOf(int cell)
{
    return cell % 3;
}

// The order in which construction and reloads read the cells: rr, gr, br, rg, gg, bg, rb, gb, bb.
const int kReadOrder[] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

} // namespace

// A position in this table is the cell number used for the spin boxes, labels, filters and slot
// tables, and the selector entry is worked out from it. Changing the order means changing
// kReadOrder, both slot tables and the numbers in the one-line slots as well.
const char* const ColorWidget::kCellCodes[kCells] = {"rr", "rg", "rb", "gr", "gg", "gb", "br", "bg", "bb"};

// Example: "gb" is found at cell 5, row 1, column 2, and gives "Gain12". A code that is not in the
// table gives "Gain00", the same entry as "rr".
QString ColorWidget::GetValueSelectorEntry(const QString& code)
{
    for (int cell = 0; cell < kCells; ++cell) {
        if (code == kCellCodes[cell])
            return QString("Gain%1%2").arg(RowOf(cell)).arg(ColumnOf(cell));
    }
    return "Gain00";
}

// The matrix has one value feature for nine cells, and the selector decides which cell it refers
// to. The access therefore has to run between the two selector writes, and its result is kept
// before the saved entry is selected again, so that the selector looks untouched afterwards.
template <class Access>
double ColorWidget::WithCell(const QString& code, Access access)
{
    const QString saved = m_pFeatureManager->GetStringValue(kValueSelector);
    m_pFeatureManager->SetStringValue(kValueSelector, GetValueSelectorEntry(code));
    const double result = access();
    m_pFeatureManager->SetStringValue(kValueSelector, saved);
    return result;
}

// The lambda returns a value only because WithCell expects one; the result is dropped.
void ColorWidget::SetMatrixValue(const QString& code, double value)
{
    WithCell(code, [&] { return m_pFeatureManager->SetValue(kValue, value); });
}

double ColorWidget::GetMatrixValue(const QString& code)
{
    return WithCell(code, [&] { return m_pFeatureManager->GetValue(kValue); });
}

// Value and limits are read under a single selection, so they belong to the same cell and the
// selector is switched only once.
double ColorWidget::GetMatrixValueRange(const QString& code, double& minimum, double& maximum, double& increment)
{
    return WithCell(code, [&] { return m_pFeatureManager->GetRange(kValue, minimum, maximum, increment); });
}

// Makes the controls, places them in the grid and connects them. Values and ranges come later,
// from InitColorTransformation.
void ColorWidget::CreateColorTransformationControls()
{
    m_CheckColorTrans = new QCheckBox(this);
    m_CheckColorTrans->setTristate(false);
    m_LabelColorTrans = new QLabel(tr("Enable"), this);
    for (int cell = 0; cell < kCells; ++cell) {
        m_SpinCell[cell] = new QDoubleSpinBox(this);
        // A typed number is reported when editing ends and not after each key, so half-typed
        // numbers are not written to the camera.
        m_SpinCell[cell]->setKeyboardTracking(false);
        m_LabelCell[cell] = new QLabel(QString("C") + kCellCodes[cell], this);
        // Each spin box has its own filter, so a release can be traced to its cell and
        // UpdateMatrixValues can ask whether a cell is being held.
        m_FilterCell[cell] = new QSpinBoxMouseEventFilter;
        m_SpinCell[cell]->installEventFilter(m_FilterCell[cell]);
    }
    const QString sigma(QChar(0x03A3));
    for (int i = 0; i < 3; ++i) {
        m_LabelRowSign[i] = new QLabel(sigma, this);
        m_LabelRowSum[i] = new QLabel("00.000", this);
    }
    for (int i = 0; i < 3; ++i) {
        m_LabelColumnSign[i] = new QLabel(sigma, this);
        m_LabelColumnSum[i] = new QLabel("00.000", this);
    }

    m_BtnReset = new QPushButton(tr("Reset"), this);
    m_BtnReset->setMinimumSize(15, 18);
    m_BtnReset->setMaximumSize(55, 18);
    m_BtnReset->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // A first state only: the constructor later runs RefreshColorTransformationEnable, which sets
    // the button again through SetColorMatrixDisabled.
    m_BtnReset->setEnabled(m_pFeatureManager->IsWritable(kEnable, kMode));

    gridColorTransformation->addWidget(m_CheckColorTrans, 0, 0, Qt::AlignRight);
    gridColorTransformation->addWidget(m_LabelColorTrans, 0, 1, Qt::AlignLeft);
    // The button is created in either case because SetColorMatrixDisabled uses it. Without a way
    // to reset it stays out of the grid and has to be hidden, or it would appear at the widget's
    // corner.
    if (IsColorTransformationResetAvailable())
        gridColorTransformation->addWidget(m_BtnReset, 0, 6, 1, 2, Qt::AlignCenter);
    else
        m_BtnReset->hide();
    // Each matrix column takes two grid columns, label then spin box: cell 5 goes to grid row 2,
    // with its label in column 4 and its spin box in column 5. Row 0 holds the switch and the
    // reset, row 4 the column sums, and columns 6 and 7 the row sums.
    for (int cell = 0; cell < kCells; ++cell) {
        const int row = RowOf(cell) + 1;
        gridColorTransformation->addWidget(m_LabelCell[cell], row, ColumnOf(cell) * 2, Qt::AlignRight);
        gridColorTransformation->addWidget(m_SpinCell[cell], row, ColumnOf(cell) * 2 + 1);
    }
    for (int i = 0; i < 3; ++i) {
        gridColorTransformation->addWidget(m_LabelRowSign[i], i + 1, 6, Qt::AlignRight);
        gridColorTransformation->addWidget(m_LabelRowSum[i], i + 1, 7);
        gridColorTransformation->addWidget(m_LabelColumnSign[i], 4, i * 2, Qt::AlignRight);
        gridColorTransformation->addWidget(m_LabelColumnSum[i], 4, i * 2 + 1);
    }

    connect(m_CheckColorTrans, SIGNAL(stateChanged(int)), this, SLOT(OnColorTransActiveChanged(int)));
    connect(m_BtnReset, SIGNAL(clicked()), this, SLOT(OnBtnResetClicked()));
    // Both tables follow the order of kCellCodes; a swapped entry would send one cell's number to
    // another. The names are resolved at run time, so renaming a slot without changing its entry
    // still compiles but leaves the cell unconnected.
    const char* const valueSlots[kCells] = {
        SLOT(OnColorTransformationCrrChanged(double)), SLOT(OnColorTransformationCrgChanged(double)),
        SLOT(OnColorTransformationCrbChanged(double)), SLOT(OnColorTransformationCgrChanged(double)),
        SLOT(OnColorTransformationCggChanged(double)), SLOT(OnColorTransformationCgbChanged(double)),
        SLOT(OnColorTransformationCbrChanged(double)), SLOT(OnColorTransformationCbgChanged(double)),
        SLOT(OnColorTransformationCbbChanged(double))};
    const char* const releaseSlots[kCells] = {SLOT(OnSpinCrrMouseEventRelease()), SLOT(OnSpinCrgMouseEventRelease()),
                                              SLOT(OnSpinCrbMouseEventRelease()), SLOT(OnSpinCgrMouseEventRelease()),
                                              SLOT(OnSpinCggMouseEventRelease()), SLOT(OnSpinCgbMouseEventRelease()),
                                              SLOT(OnSpinCbrMouseEventRelease()), SLOT(OnSpinCbgMouseEventRelease()),
                                              SLOT(OnSpinCbbMouseEventRelease())};
    for (int cell = 0; cell < kCells; ++cell) {
        connect(m_SpinCell[cell], SIGNAL(valueChanged(double)), this, valueSlots[cell]);
        connect(m_FilterCell[cell], SIGNAL(mouseReleased()), this, releaseSlots[cell]);
    }
}

// The two conditions match the two ways in which OnBtnResetClicked can reset: the command, or a
// detour over the "Temp6500K" preset.
bool ColorWidget::IsColorTransformationResetAvailable() const
{
    return m_pFeatureManager->IsWritable(kReset) || m_pFeatureManager->GetEnumEntries(kMode).contains("Temp6500K");
}

// The enable feature decides if it exists, and the mode is then not looked at. With the mode
// alone, any entry whose name does not contain "Off" counts as active. With neither, the answer is
// false.
bool ColorWidget::IsColorTransformationActive() const
{
    if (m_pFeatureManager->FeatureExists(kEnable))
        return m_pFeatureManager->GetValue(kEnable) != 0;
    if (m_pFeatureManager->FeatureExists(kMode))
        return !m_pFeatureManager->GetStringValue(kMode).contains("Off");
    return false;
}

// The reset button follows the matrix. The check box is left alone, so that the user can still
// switch the transformation on while the matrix is disabled.
void ColorWidget::SetColorMatrixDisabled(bool disabled)
{
    for (int cell = 0; cell < kCells; ++cell) {
        m_SpinCell[cell]->setEnabled(!disabled);
        m_LabelCell[cell]->setEnabled(!disabled);
    }
    for (int i = 0; i < 3; ++i) {
        m_LabelRowSign[i]->setEnabled(!disabled);
        m_LabelRowSum[i]->setEnabled(!disabled);
    }
    m_BtnReset->setEnabled(!disabled);
}

void ColorWidget::RefreshColorTransformationEnable()
{
    {
        // Showing the camera's state must not write it back through the box's slot.
        const QSignalBlocker quiet(m_CheckColorTrans);
        m_CheckColorTrans->setChecked(IsColorTransformationActive());
    }
    m_CheckColorTrans->setEnabled(m_pFeatureManager->IsWritable(kMode, kEnable));
    // An unticked box disables the matrix outright; with a ticked one, the matrix is enabled only
    // if the value can be written.
    SetColorMatrixDisabled(m_CheckColorTrans->isChecked() ? !m_pFeatureManager->IsWritable(kValue) : true);
}

void ColorWidget::InitColorTransformation()
{
    RefreshColorTransformationEnable();
    // The cells are connected already, so setRange and setValue would otherwise reach
    // OnCellChanged and write to the camera during loading.
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    for (int cell : kReadOrder) {
        double minimum = 0, maximum = 0, increment = 0;
        const double value = GetMatrixValueRange(kCellCodes[cell], minimum, maximum, increment);
        // The range has to come before the value: a spin box starts with 0 to 99.99 and would turn
        // a negative coefficient into 0.
        m_SpinCell[cell]->setRange(minimum, maximum);
        m_SpinCell[cell]->setValue(value);
        m_SpinCell[cell]->setSingleStep(increment);
    }
    UpdateMatrixSums();
}

// Adds up what the spin boxes hold, without asking the camera, so the sums match the rounded
// numbers on display. A row of 1.5, -0.25 and -0.25 shows 1.
void ColorWidget::UpdateMatrixSums()
{
    double rows[3] = {}, columns[3] = {};
    for (int cell = 0; cell < kCells; ++cell) {
        rows[RowOf(cell)] += m_SpinCell[cell]->value();
        columns[ColumnOf(cell)] += m_SpinCell[cell]->value();
    }
    for (int i = 0; i < 3; ++i) {
        m_LabelRowSum[i]->setText(QString::number(rows[i], 'g', 6));
        m_LabelColumnSum[i]->setText(" " + QString::number(columns[i], 'g', 6));
    }
}

// If the mouse is held on one cell, no cell is reloaded, so a refresh cannot replace a number
// while it is being changed.
void ColorWidget::UpdateMatrixValues()
{
    for (QSpinBoxMouseEventFilter* filter : m_FilterCell) {
        // The user is working on a cell.
        if (filter->IsMousePressed())
            return;
    }
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    for (int cell : kReadOrder)
        m_SpinCell[cell]->setValue(GetMatrixValue(kCellCodes[cell]));
    UpdateMatrixSums();
}

// Reached through the user's clicks, since RefreshColorTransformationEnable blocks the box while
// setting it. The enable feature is preferred; a camera with the mode alone is switched between
// "Manual" and "Off".
void ColorWidget::OnColorTransActiveChanged(int state)
{
    const bool on = state == Qt::Checked;
    if (m_pFeatureManager->FeatureExists(kEnable))
        m_pFeatureManager->SetValue(kEnable, on ? 1 : 0);
    else if (m_pFeatureManager->FeatureExists(kMode))
        m_pFeatureManager->SetStringValue(kMode, on ? "Manual" : "Off");
    // Asked after the write, because switching the transformation can change whether the value is
    // writable.
    SetColorMatrixDisabled(state != Qt::Unchecked ? !m_pFeatureManager->IsWritable(kValue) : true);
}

void ColorWidget::OnBtnResetClicked()
{
    if (m_pFeatureManager->FeatureExists(kReset)) {
        m_pFeatureManager->RunCommand(kReset);
    } else if (m_pFeatureManager->FeatureExists(kMode)) {
        // Without the command, switching to the preset and back resets the matrix.
        const QString saved = m_pFeatureManager->GetStringValue(kMode);
        m_pFeatureManager->SetStringValue(kMode, "Temp6500K");
        m_pFeatureManager->SetStringValue(kMode, saved);
    }
    // The reset takes place in the camera, so the cells have to be read back to show it.
    UpdateMatrixValues();
    // Brings the sums up to date even when UpdateMatrixValues has returned early because a cell is
    // held.
    UpdateMatrixSums();
}

// Writes the value as the spin box reports it, without the rounding used for hue and saturation.
// The block lasts through the write, so a cell set in the meantime cannot start another write.
void ColorWidget::OnCellChanged(int cell, double value)
{
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    SetMatrixValue(kCellCodes[cell], value);
    UpdateMatrixSums();
}

// Writes the number the cell holds once more when the mouse is released. No control is changed, so
// no block is needed.
void ColorWidget::OnCellReleased(int cell)
{
    SetMatrixValue(kCellCodes[cell], m_SpinCell[cell]->value());
}

// SIGNAL/SLOT connections cannot pass a cell number along, so each cell has its own slot. The
// number is the position in kCellCodes: Cgb is 5, "gb", and ends up at "Gain12".
void ColorWidget::OnColorTransformationCrrChanged(double value) { OnCellChanged(0, value); }
void ColorWidget::OnColorTransformationCrgChanged(double value) { OnCellChanged(1, value); }
void ColorWidget::OnColorTransformationCrbChanged(double value) { OnCellChanged(2, value); }
void ColorWidget::OnColorTransformationCgrChanged(double value) { OnCellChanged(3, value); }
void ColorWidget::OnColorTransformationCggChanged(double value) { OnCellChanged(4, value); }
void ColorWidget::OnColorTransformationCgbChanged(double value) { OnCellChanged(5, value); }
void ColorWidget::OnColorTransformationCbrChanged(double value) { OnCellChanged(6, value); }
void ColorWidget::OnColorTransformationCbgChanged(double value) { OnCellChanged(7, value); }
void ColorWidget::OnColorTransformationCbbChanged(double value) { OnCellChanged(8, value); }
// The release slots use the same numbers; the value is missing here because mouseReleased carries
// none, and OnCellReleased reads it from the spin box.
void ColorWidget::OnSpinCrrMouseEventRelease() { OnCellReleased(0); }
void ColorWidget::OnSpinCrgMouseEventRelease() { OnCellReleased(1); }
void ColorWidget::OnSpinCrbMouseEventRelease() { OnCellReleased(2); }
void ColorWidget::OnSpinCgrMouseEventRelease() { OnCellReleased(3); }
void ColorWidget::OnSpinCggMouseEventRelease() { OnCellReleased(4); }
void ColorWidget::OnSpinCgbMouseEventRelease() { OnCellReleased(5); }
void ColorWidget::OnSpinCbrMouseEventRelease() { OnCellReleased(6); }
void ColorWidget::OnSpinCbgMouseEventRelease() { OnCellReleased(7); }
void ColorWidget::OnSpinCbbMouseEventRelease() { OnCellReleased(8); }
