// The colour tab's construction, form, signal blocking, refresh dispatch,
// pixel-format warning and destruction.
#include "ColorWidget.h"

#include "QSpinBoxMouseEventfilter.h"
#include "TabExtensionException.h"
#include "colorwheel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTranslator>
#include <QVBoxLayout>
#include <qwt_slider.h>

namespace {

// One flag for the whole library: the first refresh of the process also lays the wheel out.
bool s_FirstRefreshDone = false;

// Active and Inactive share their text and shadow brushes and differ in HighlightedText, which is
// white when active and the text colour when inactive. Roles not set here keep the brushes of a
// default-constructed palette.
QPalette WarningPalette()
{
    QPalette palette;
    const QBrush text(QColor(0, 85, 127));
    const QBrush shadow(QColor(105, 105, 105));
    const QBrush white(QColor(255, 255, 255));
    const QBrush disabledText(QColor(120, 120, 120));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setBrush(group, QPalette::WindowText, text);
        palette.setBrush(group, QPalette::Text, text);
        palette.setBrush(group, QPalette::ButtonText, text);
        palette.setBrush(group, QPalette::ToolTipText, text);
        palette.setBrush(group, QPalette::Shadow, shadow);
    }
    palette.setBrush(QPalette::Active, QPalette::HighlightedText, white);
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, text);
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::Shadow, text);
    palette.setBrush(QPalette::Disabled, QPalette::ToolTipText, text);
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, white);
    return palette;
}

} // namespace

// The order of the calls matters. BuildForm supplies the layouts that the Create methods fill,
// these make the controls that RegisterBlockedControls hands to the blocker, and InitHueSaturation
// and InitColorTransformation then load camera values with those controls blocked. The base
// constructor has to run first because IsColorCamera already uses m_pFeatureManager.
ColorWidget::ColorWidget(const TabFeatureList& features, QWidget* parent) : BaseTabPluginWidget(features, parent)
{
    const QString title = IsColorCamera() ? tr("Color") : QString("");
    if (parent)
        parent->setAccessibleName(title);
    setAccessibleName(title);
    // An empty title means the camera has no "BalanceWhiteAuto". Throwing here, before any control
    // exists, leaves nothing of this class to release: ~ColorWidget does not run for a constructor
    // that throws.
    if (title.isEmpty())
        throw TENotSupported("ColorWidget", "not a color camera, widget not constructed");

    QTranslator* translator = LoadTranslator("colourpage");
    // A loaded translator becomes a child of the application object, so it outlives this widget.
    // It is installed before BuildForm so that the tr() calls there and in the Create methods can
    // find their texts in it.
    if (!translator->isEmpty()) {
        translator->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }

    // RefreshControls tests for these same names, so a feature added here also needs a branch
    // there before its changes show in the tab.
    m_ObservedFeatureNames << "BalanceWhiteAuto"
                           << "BalanceRatioRaw"
                           << "BalanceRatioAbs"
                           << "BalanceRatio"
                           << "Hue"
                           << "Saturation"
                           << "ColorTransformationEnable"
                           << "ColorTransformationMode"
                           << "ColorTransformationValue"
                           << "PixelFormat";
    BuildForm();
    RegisterFeatureObservers(false);
    UpdatePixelFormatWarning();
    CreateWhiteBalanceControls();
    CreateBalanceWhiteAutoControls();
    CreateHueSaturationControls();
    CreateColorTransformationControls();
    RegisterBlockedControls();
    InitWhiteBalance();
    InitHueSaturation();
    // resizeEvent ignores its argument, so a null event is fine. The wheel and its spacer exist by
    // now, so the call gets past the guard.
    resizeEvent(nullptr);
    InitColorTransformation();
}

// This body runs before QObject's destructor deletes the child spin boxes, so each filter goes
// while its spin box is still alive; Qt then drops the deleted filter and its connections by
// itself.
ColorWidget::~ColorWidget()
{
    // The controls belong to the widget's object tree; the filters have no parent.
    for (QSpinBoxMouseEventFilter*& filter : m_FilterCell) {
        delete filter;
        filter = nullptr;
    }
}

// Tests only that the feature exists, not that it can be written at the moment.
bool ColorWidget::IsColorCamera() const
{
    return m_pFeatureManager->FeatureExists("BalanceWhiteAuto");
}

// Lays out the empty frame: inside the scroll area, the rows of gridLayout_2 hold the warning,
// white balance, hue with saturation, and the matrix. The inner grids stay empty until the Create
// methods add their controls, so this must run before them.
void ColorWidget::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName("ColorWidget");
    resize(519, 909);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    // A new QSizePolicy starts without the height-for-width flag, so the widget's present flag is
    // copied before the policy is replaced.
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    // Child widgets inherit this locale, so the spin boxes show and read a decimal point whatever
    // the system language is.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(tr("Form"));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 495, 885));
    gridLayout_2 = new QGridLayout(scrollAreaWidgetContents);
    gridLayout_2->setObjectName("gridLayout_2");

    l_PixelFormatWarning = new QLabel(scrollAreaWidgetContents);
    l_PixelFormatWarning->setObjectName("l_PixelFormatWarning");
    l_PixelFormatWarning->setMaximumSize(QSize(16777215, 35));
    l_PixelFormatWarning->setPalette(WarningPalette());
    QFont font;
    font.setBold(true);
    font.setItalic(true);
    font.setWeight(75);
    l_PixelFormatWarning->setFont(font);
    l_PixelFormatWarning->setAlignment(Qt::AlignCenter);
    // This text lasts only until the constructor calls UpdatePixelFormatWarning, which replaces it
    // with one naming the current format.
    l_PixelFormatWarning->setText(tr("Color control NO EFFECT for \"Bayer\" pixelformat."));
    gridLayout_2->addWidget(l_PixelFormatWarning, 0, 0);

    gb_WhiteBalance = new QGroupBox(scrollAreaWidgetContents);
    gb_WhiteBalance->setObjectName("gb_WhiteBalance");
    gb_WhiteBalance->setMinimumSize(QSize(0, 225));
    gb_WhiteBalance->setMaximumSize(QSize(16777215, 225));
    gb_WhiteBalance->setTitle(tr("White Balance"));
    gridWhiteBalance = new QGridLayout(gb_WhiteBalance);
    gridWhiteBalance->setObjectName("gridWhiteBalance");
    grid_WhiteBalance = new QGridLayout;
    grid_WhiteBalance->setObjectName("grid_WhiteBalance");
    gridWhiteBalance->addLayout(grid_WhiteBalance, 0, 0);
    gridLayout_2->addWidget(gb_WhiteBalance, 1, 0);

    gb_HueSaturation = new QGroupBox(scrollAreaWidgetContents);
    gb_HueSaturation->setObjectName("gb_HueSaturation");
    QSizePolicy huePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    huePolicy.setHeightForWidth(gb_HueSaturation->sizePolicy().hasHeightForWidth());
    gb_HueSaturation->setSizePolicy(huePolicy);
    gb_HueSaturation->setMaximumSize(QSize(16777215, 350));
    gb_HueSaturation->setTitle(tr("Hue - Saturation"));
    gridLayout_3 = new QGridLayout(gb_HueSaturation);
    gridLayout_3->setObjectName("gridLayout_3");
    vLayoutColorWheel = new QVBoxLayout;
    vLayoutColorWheel->setObjectName("vLayoutColorWheel");
    gridLayout_3->addLayout(vLayoutColorWheel, 0, 0);
    gridHueSaturation = new QGridLayout;
    gridHueSaturation->setObjectName("gridHueSaturation");
    gridLayout_3->addLayout(gridHueSaturation, 0, 1);
    gridLayout_2->addWidget(gb_HueSaturation, 2, 0);

    gb_ColorTransform = new QGroupBox(scrollAreaWidgetContents);
    gb_ColorTransform->setObjectName("gb_ColorTransform");
    gb_ColorTransform->setMinimumSize(QSize(0, 175));
    gb_ColorTransform->setMaximumSize(QSize(16777215, 175));
    gb_ColorTransform->setTitle(tr("Color Transformation"));
    gridLayout_4 = new QGridLayout(gb_ColorTransform);
    gridLayout_4->setObjectName("gridLayout_4");
    gridColorTransformation = new QGridLayout;
    gridColorTransformation->setObjectName("gridColorTransformation");
    gridLayout_4->addLayout(gridColorTransformation, 0, 0);
    gridLayout_2->addWidget(gb_ColorTransform, 3, 0);

    // The contents widget was made without a parent; setWidget takes ownership of it. The call
    // comes last because Qt wants the layout of the contents in place beforehand.
    scrollArea->setWidget(scrollAreaWidgetContents);
    gridLayout->addWidget(scrollArea, 1, 0);
}

// Has to follow the Create methods, since the pointers are null until then. The enable check box
// is not registered, which is why RefreshColorTransformationEnable silences it with a
// QSignalBlocker of its own.
void ColorWidget::RegisterBlockedControls()
{
    for (QObject* control : std::initializer_list<QObject*>{m_SliderBlue, m_SliderRed, m_SpinBlue, m_SpinRed,
                                                             m_SpinHue, m_ColorWheel, m_SliderSaturation,
                                                             m_SpinSaturation})
        m_ControlBlocker.Add(control);
    for (QDoubleSpinBox* spin : m_SpinCell)
        m_ControlBlocker.Add(spin);
}

// Blocks nest, so each call with true needs its own call with false before the controls signal
// again.
void ColorWidget::BlockControlSignals(bool block)
{
    if (block)
        m_ControlBlocker.Block();
    else
        m_ControlBlocker.Unblock();
}

// Centres the wheel vertically by giving the spacer above it half of the free height. With a group
// 300 high, a top margin of 20 and a wheel image of 200, spare is 80 and the spacer becomes 40
// high. Without free height the spacer keeps its last size.
void ColorWidget::resizeEvent(QResizeEvent*)
{
    // The wheel and the spacer are null until CreateHueSaturationControls has run.
    if (!gb_HueSaturation || !m_ColorWheel || !m_SpacerWheel)
        return;
    const QMargins margins = gb_HueSaturation->contentsMargins();
    const int spare = gb_HueSaturation->geometry().height() - margins.top() - m_ColorWheel->wheelImageWidth();
    if (spare > 0) {
        m_SpacerWheel->changeSize(1, spare / 2, QSizePolicy::Minimum, QSizePolicy::Minimum);
        // changeSize alone does not make the layout recalculate; it has to be invalidated before
        // the new height counts.
        vLayoutColorWheel->invalidate();
    }
}

void ColorWidget::RefreshControls()
{
    if (!s_FirstRefreshDone) {
        resizeEvent(nullptr);
        s_FirstRefreshDone = true;
    }
    // Everything below only shows what the camera holds: nothing may reach a slot that writes.
    ControlSignalBlocker::Scope blocked(m_ControlBlocker);
    // The list must be set whenever this slot runs. One call can carry several names, so the tests
    // are independent of each other, and names not tested are ignored.
    const QStringList& changed = *m_pChangedFeatureNames;
    if (changed.contains("BalanceRatioRaw") || changed.contains("BalanceRatioAbs") ||
        changed.contains("BalanceRatio")) {
        UpdateWhiteBalanceValues();
        UpdateWhiteBalanceEnabled();
    }
    if (changed.contains("BalanceWhiteAuto"))
        UpdateBalanceWhiteAuto();
    if (changed.contains("Hue"))
        RefreshHue();
    if (changed.contains("Saturation"))
        RefreshSaturation();
    // Both features feed IsColorTransformationActive, so a change of either sets the check box and
    // the enabled state of the matrix again. The cell values are read again only for
    // "ColorTransformationValue".
    if (changed.contains("ColorTransformationMode") || changed.contains("ColorTransformationEnable"))
        RefreshColorTransformationEnable();
    if (changed.contains("ColorTransformationValue"))
        UpdateMatrixValues();
    if (changed.contains("PixelFormat"))
        UpdatePixelFormatWarning();
}

// Looks for "Bayer" anywhere in the format name, case-sensitively: "BayerRG8" shows the label,
// "RGB8" hides it. The text is set in both cases.
void ColorWidget::UpdatePixelFormatWarning()
{
    // The style sheet takes precedence over the palette set in BuildForm and keeps the same blue
    // in the disabled state too.
    l_PixelFormatWarning->setStyleSheet("QLabel {color : rgb(0, 85, 127); }");
    const QString format = m_pFeatureManager->GetStringValue("PixelFormat");
    l_PixelFormatWarning->setVisible(format.contains("Bayer"));
    l_PixelFormatWarning->setText("Color has NO EFFECT for the pixelformat: " + format + "!");
}
