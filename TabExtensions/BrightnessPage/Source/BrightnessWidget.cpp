/*
 * Puts the brightness tab together and keeps it in step with the camera. The constructor first
 * checks for an exposure time feature, then lays out five empty groups, fills them through the
 * Build methods, sets their state through the Update methods and registers for feature changes
 * last. After that, names gathered in the changed-names list drive RefreshControls, which updates
 * just the controls concerned. The four exposure controls share one signal blocker, so that
 * showing a camera value is not taken for user input.
 */
#include "BrightnessWidget.h"

#include "BrightnessFeatures.h"
#include "TabExtensionException.h"
#include "sliderEditControl.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTranslator>

using namespace BrightnessFeatures;

void Ui_BrightnessWidget::setupUi(QWidget* page)
{
    if (page->objectName().isEmpty())
        page->setObjectName("BrightnessWidget");
    page->resize(549, 961);
    QSizePolicy pagePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    pagePolicy.setHeightForWidth(page->sizePolicy().hasHeightForWidth());
    page->setSizePolicy(pagePolicy);
    page->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea = new QScrollArea(page);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The contents follow the width of the scroll area, so no horizontal bar is needed and the
    // page scrolls vertically.
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(0, 0, 524, 936);
    gridLayout1 = new QGridLayout(scrollAreaWidgetContents);
    gridLayout1->setObjectName("gridLayout1");

    // One group per row, each with an outer layout holding a parentless inner grid.
    auto addGroup = [this](const char* name, int row, int minimumHeight, const char* outer, const char* inner,
                           QGridLayout*& grid) {
        auto* group = new QGroupBox(scrollAreaWidgetContents);
        group->setObjectName(name);
        group->setMinimumSize(350, minimumHeight);
        auto* outerLayout = new QGridLayout(group);
        outerLayout->setObjectName(outer);
        grid = new QGridLayout;
        grid->setObjectName(inner);
        outerLayout->addLayout(grid, 0, 0, 1, 1);
        gridLayout1->addWidget(group, row, 0, 1, 1);
        return group;
    };
    gb_Exposure = addGroup("gb_Exposure", 0, 340, "gridLayout_5", "grid_Exposure", grid_Exposure);
    gb_Exposure->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    // With the minimum of 340 from addGroup this fixes the height and leaves the width free;
    // OnBtnAdvancedClicked later replaces the height.
    gb_Exposure->setMaximumSize(16777215, 340);
    gb_gain = addGroup("gb_gain", 1, 180, "gridLayout_3", "grid_Gain", grid_Gain);
    gb_AutoTarget = addGroup("gb_AutoTarget", 2, 121, "gridLayout_4", "grid_AutoTarget", grid_AutoTarget);
    gb_AutoTarget->setSizeIncrement(0, 0);
    gb_BlackLevel =
        addGroup("gb_BlackLevel", 3, 121, "grid_BlackLevel_2", "grid_BlackLevel", grid_BlackLevel);
    gb_Gamma = addGroup("gb_Gamma", 4, 121, "grid_Gamma_1", "grid_Gamma", grid_Gamma);

    scrollArea->setWidget(scrollAreaWidgetContents);
    gridLayout->addWidget(scrollArea, 1, 0, 1, 1);
    retranslateUi(page);
}

void Ui_BrightnessWidget::retranslateUi(QWidget* page)
{
    page->setWindowTitle(QCoreApplication::translate("BrightnessWidget", "Form"));
    gb_Exposure->setTitle(QCoreApplication::translate("BrightnessWidget", "Exposure"));
    gb_gain->setTitle(QCoreApplication::translate("BrightnessWidget", "Gain"));
    gb_AutoTarget->setTitle(QCoreApplication::translate("BrightnessWidget", "Exposure Auto Target"));
    gb_BlackLevel->setTitle(QCoreApplication::translate("BrightnessWidget", "BlackLevel"));
    gb_Gamma->setTitle(QCoreApplication::translate("BrightnessWidget", "Gamma"));
}

BrightnessWidget::BrightnessWidget(const TabFeatureList& features, QWidget* parent)
    : BaseTabPluginWidget(features, parent)
{
    // An empty title doubles as the mark for a camera without either exposure time feature. It is
    // set as the accessible name before the throw, so the parent's name is then empty too.
    const QString title =
        m_pFeatureManager->FeatureExists(kExposureTime, kExposureTimeAbs) ? tr("Brightness") : QString();
    if (parent)
        parent->setAccessibleName(title);
    setAccessibleName(title);
    if (title.isEmpty())
        throw TENotSupported("BrightnessWidget", "Brighness not supported by camera, widget not created");

    // The translator has to be installed before the Build methods run, because they call tr()
    // once, while creating the controls.
    QTranslator* translator = LoadTranslator("brightnesspage");
    if (translator->isEmpty())
        delete translator;
    else
        QApplication::installTranslator(translator);

    ui.setupUi(this);
    BuildLogSlider();
    BuildExposureFields();
    BuildExposureAutoButtons();
    BuildDetailsToggle();
    BuildGainControls();
    BuildGainAutoButtons();
    BuildAutoTargetControls();
    BuildBlackLevelControls();
    BuildGammaControls();
    UpdateExposureModeState();
    UpdateExposureAutoButtons();
    UpdateGainAutoButtons();
    // The toggle is created in its expanded state, so this one call collapses the tab to the
    // logarithmic slider at the start.
    OnBtnAdvancedClicked();

    // Both names of a renamed setting are listed, since a camera may report changes under either.
    m_ObservedFeatureNames << kGain << kGainRaw << kGainAuto << kExposureTime << kExposureTimeAbs
                           << kExposureAutoTarget << kExposureAuto << kAutofunctionTargetIntensity
                           << kIntensityControllerTarget << kBlackLevel << kBlackLevelValue << kExposureMode
                           << kGamma;
    // Stays last because RefreshControls uses the sliders and buttons without null checks.
    RegisterFeatureObservers(false);
}

BrightnessWidget::~BrightnessWidget()
{
    // Buttons go before the group box that is their parent. A deleted child leaves its parent's
    // list, whereas deleting the group first would destroy the buttons and make the later deletes
    // act on dangling pointers.
    delete m_SliderExposureLog;
    delete m_SliderSeconds;
    delete m_SliderMilliseconds;
    delete m_SliderMicroseconds;
    delete m_ButtonExpOff;
    delete m_ButtonExpOnce;
    delete m_ButtonExpContinuous;
    delete m_GroupExposureAuto;
    delete m_ButtonMoreLess;
    delete m_GroupDetails;
    delete m_SliderGain;
    delete m_ButtonGainOff;
    delete m_ButtonGainOnce;
    delete m_ButtonGainContinuous;
    delete m_GroupGainAuto;
    delete m_SliderAutoTarget;
    delete m_SliderBlackLevel;
    delete m_SliderGamma;
}

void BrightnessWidget::showEvent(QShowEvent* event)
{
    // Limits are read again whenever the tab is shown, so a range that changed while it was hidden
    // is picked up.
    UpdateLogSliderRange();
    UpdateExposureFieldRanges();
    BaseTabPluginWidget::showEvent(event);
}

void BrightnessWidget::BlockExposureSignals(bool block)
{
    if (block)
        m_ExposureSignals.Block();
    else
        m_ExposureSignals.Unblock();
}

namespace {

// Matches parts of names, so one entry covers a family: "Gain" is found in "GainRaw" and also in
// "GainAuto". Empty lists give false.
bool AnyContains(const QStringList& names, const QStringList& parts)
{
    for (const QString& name : names) {
        for (const QString& part : parts) {
            if (name.contains(part))
                return true;
        }
    }
    return false;
}

} // namespace

void BrightnessWidget::RefreshControls()
{
    const QStringList changed = *m_pChangedFeatureNames;
    const FeatureManager& features = *m_pFeatureManager;
    // One busy exposure control holds back the update of all four, because they show the same time
    // and would otherwise change under the user's hand.
    if (AnyContains(changed, {kExposureTime}) && !m_SliderExposureLog->IsBusy() &&
        !m_SliderSeconds->IsBusy() && !m_SliderMilliseconds->IsBusy() && !m_SliderMicroseconds->IsBusy()) {
        const double exposure = features.GetValue(kExposureTime, kExposureTimeAbs);
        {
            // Without the block, setting the controls could reach the value slots and write the
            // time just read back to the camera. The scope ends before the enabling calls below.
            const ControlSignalBlocker::Scope blocked(m_ExposureSignals);
            UpdateExposureControls(exposure);
        }
        UpdateExposureAutoButtons();
        UpdateExposureEnabling();
        UpdateExposureModeState();
    }
    if (AnyContains(changed, {kGain}) && !m_SliderGain->IsBusy()) {
        m_SliderGain->SetValue(features.GetValue(kGain, kGainRaw));
        m_SliderGain->setEnabled(features.IsWritable(kGain, kGainRaw));
        UpdateGainAutoButtons();
    }
    if (AnyContains(changed,
                    {kAutofunctionTargetIntensity, kExposureAutoTarget, kIntensityControllerTarget}) &&
        !m_SliderAutoTarget->IsBusy()) {
        m_SliderAutoTarget->SetValue(
            features.GetValue(kAutofunctionTargetIntensity, kExposureAutoTarget, kIntensityControllerTarget));
        ui.gb_AutoTarget->setEnabled(features.IsWritable(kAutofunctionTargetIntensity, kExposureAutoTarget,
                                                         kIntensityControllerTarget));
    }
    if (AnyContains(changed, {kBlackLevel}) && !m_SliderBlackLevel->IsBusy()) {
        m_SliderBlackLevel->SetValue(features.GetValue(kBlackLevel, kBlackLevelValue));
        ui.gb_BlackLevel->setEnabled(features.IsWritable(kBlackLevel, kBlackLevelValue));
    }
    if (AnyContains(changed, {kGamma}) && !m_SliderGamma->IsBusy()) {
        m_SliderGamma->SetValue(features.GetValue(kGamma));
        const bool writable = features.IsWritable(kGamma);
        ui.gb_Gamma->setEnabled(writable);
        m_SliderGamma->setEnabled(writable);
    }
    // Whole names are compared here, unlike in AnyContains, where "ExposureAuto" would also be
    // found in "ExposureAutoTarget".
    if (changed.contains(kExposureAuto))
        UpdateExposureAutoButtons();
    if (changed.contains(kGainAuto))
        UpdateGainAutoButtons();
    // Emptied at the end so that the next refresh starts with new names only.
    m_pChangedFeatureNames->clear();
}
