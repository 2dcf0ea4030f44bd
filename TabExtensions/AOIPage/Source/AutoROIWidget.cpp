/*
 * Builds the auto-function area tab, frees its event filters and provides small helpers for the
 * rest of the class. The constructor keeps a fixed order: it tests for area features, loads
 * translations, registers the observed features, creates the controls and then loads them from the
 * camera. Without area features it throws before any control exists. The helpers block control
 * signals around loads, delay a refresh, repair a camera's range and give the image offset that
 * turns image pixels into sensor pixels.
 */
#include "AutoROIWidget.h"

#include "QSpinBoxMouseEventfilter.h"
#include "TabExtensionException.h"
#include "TabLogging.h"
#include "rubberbandlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char* const kWatchedFeatures[] = {
    "Height", "Width", "DSPSubregionTop", "DSPSubregionLeft", "DSPSubregionRight", "DSPSubregionBottom",
    "AutofunctionAOIHeight", "AutofunctionAOIWidth", "AutofunctionAOIOffsetX", "AutofunctionAOIOffsetY",
    "AutoModeRegionHeight", "AutoModeRegionWidth", "AutoModeRegionOffsetX", "AutoModeRegionOffsetY",
    "AutofunctionAOIEnable", "AutofunctionAOIShowArea", "ExposureAutoMin", "ExposureAutoMax",
    "ExposureAutoTimebase"};

constexpr int kRefreshSoonMs = 200;

} // namespace

AutoROIWidget::AutoROIWidget(const TabFeatureList& features, QWidget* parent)
    : BaseTabPluginWidget(features, parent),
      m_TrustedUpdate(false),
      m_CamIsStreaming(false),
      m_ROIWidth(0),
      m_ROIHeight(0),
      m_CBEnable(nullptr),
      m_CBShowArea(nullptr),
      m_SpinTop(nullptr),
      m_SpinLeft(nullptr),
      m_SpinRight(nullptr),
      m_SpinBottom(nullptr),
      m_SpinWidth(nullptr),
      m_SpinHeight(nullptr),
      m_LabelEnable(nullptr),
      m_LabelShowArea(nullptr),
      m_LabelTop(nullptr),
      m_LabelLeft(nullptr),
      m_LabelRight(nullptr),
      m_LabelBottom(nullptr),
      m_LabelWidth(nullptr),
      m_LabelHeight(nullptr),
      m_LabelVerticalError(nullptr),
      m_LabelHorizontalError(nullptr),
      m_ButtonFull(nullptr),
      m_ButtonQuarter(nullptr),
      m_ButtonSixteenth(nullptr),
      m_RubberBandLabel(nullptr),
      m_FilterTop(nullptr),
      m_FilterLeft(nullptr),
      m_FilterWidth(nullptr),
      m_FilterHeight(nullptr),
      m_SpinExpAutoMin(nullptr),
      m_SpinExpAutoMax(nullptr),
      m_ComboExpAutoTimebase(nullptr),
      m_LabelExpAutoMin(nullptr),
      m_LabelExpAutoMax(nullptr),
      m_LabelExpAutoTimebase(nullptr),
      m_ButtonExpAutoMinCurrent(nullptr),
      m_ButtonExpAutoMaxCurrent(nullptr)
{
    QString title;
    // The title doubles as the support test: it stays empty when none of these features exists.
    if (m_pFeatureManager->FeatureExists("DSPSubregionLeft", "AutofunctionAOIOffsetX") ||
        m_pFeatureManager->FeatureExists("AutoModeRegionHeight")) {
        title = m_pFeatureManager->FeatureExists("AutofunctionAOIOffsetX") ? tr("Autofunction AOI")
                                                                           : tr("Autofunction ROI");
    }
    if (parent)
        parent->setAccessibleName(title);
    setAccessibleName(title);
    if (title.isEmpty())
        throw TENotSupported("AutoROIWidget", "camera does not support auto AOI, widget not created");

    // Installed before the controls are created, because their tr() texts are looked up once, at
    // creation.
    QTranslator* translator = LoadTranslator("aoipage");
    if (!translator->isEmpty())
        QApplication::installTranslator(translator);
    else
        delete translator;

    for (const char* name : kWatchedFeatures)
        m_ObservedFeatureNames.append(name);

    ui.setupUi(this);
    RegisterFeatureObservers(false);
    CreateAreaControls();
    CreateExposureAutoControls();
    UpdateExposureAutoControls();
    UpdateAreaControls();
    // The click reaches OnROIFull through the connection made in CreateAreaControls, so the
    // controls must exist by now.
    if (m_pFeatureManager->FeatureExists("DSPSubregionLeft") && !IsDSPSubregionValid())
        m_ButtonFull->click();
    m_CamIsStreaming = false;
}

// The filters go before the spin boxes they watch; Qt drops a destroyed filter from the watched
// object by itself.
AutoROIWidget::~AutoROIWidget()
{
    // The controls belong to the form's widgets; only the filters have no parent.
    delete m_FilterTop;
    delete m_FilterLeft;
    delete m_FilterWidth;
    delete m_FilterHeight;
}

void AutoROIWidget::BlockControlSignals(bool block)
{
    if (block)
        m_ControlBlocker.Block();
    else
        m_ControlBlocker.Unblock();
}

void AutoROIWidget::ScheduleRefresh()
{
    // With this as context the call is dropped if the widget dies first. Calls are not merged: two
    // within 200 ms give two refreshes.
    QTimer::singleShot(kRefreshSoonMs, this, &AutoROIWidget::updateTimer);
}

void AutoROIWidget::SetCheckedRange(QDoubleSpinBox* spinBox, double minimum, double maximum, const char* feature)
{
    // Written as a negation so that NaN also lands here. -1..-1 becomes 0..0, 50..20 becomes
    // 50..50, and 10..NaN becomes 10..10.
    if (!(minimum >= 0.0 && minimum <= maximum)) {
        qCDebug(lcTabExtensions) << "Range of" << feature << "is not usable:" << minimum << ".." << maximum;
        minimum = std::isfinite(minimum) ? std::max(minimum, 0.0) : 0.0;
        maximum = std::isfinite(maximum) ? std::max(maximum, minimum) : minimum;
    }
    spinBox->setRange(minimum, maximum);
}

int AutoROIWidget::ImageOffset(const char* regionOffset, const char* imageOffset) const
{
    // Only the region feature's presence decides whether areas count from the sensor's corner;
    // without it the image offset is not even read.
    if (!m_pFeatureManager->FeatureExists(regionOffset))
        return 0;
    const double offset = m_pFeatureManager->GetValue(imageOffset);
    // A missing or unreadable image offset reads -1: the image then starts at the sensor's corner.
    if (!(offset > 0.0))
        return 0;
    // Capped before the cast, since converting a double beyond the int range is undefined.
    return static_cast<int>(std::min(offset, double(std::numeric_limits<int>::max())));
}

int AutoROIWidget::ImageOffsetX() const
{
    return ImageOffset("AutoModeRegionOffsetX", "OffsetX");
}

int AutoROIWidget::ImageOffsetY() const
{
    return ImageOffset("AutoModeRegionOffsetY", "OffsetY");
}
