/*
 * Builds the container information dialog once, in the constructor: the description first, then
 * one InfoWidget per firmware set with a line between neighbours. The package is held by shared
 * pointer for the dialog's lifetime. Nothing is refreshed later, so a different package needs a
 * new dialog.
 */
#include "InfoDialog.h"

#include "FormStyle.h"
#include "InfoWidget.h"
#include "UpdaterTexts.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <QFrame>
#include <QSpacerItem>

InfoDialog::InfoDialog(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package,
                       QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_pPackage(package)
{
    // Checked before the form is built, because the code below dereferences the package without
    // asking again.
    if (!m_pPackage)
        throw KPX::System::Exception("No firmware package passed.");
    m_Form.setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_Form.m_pDescriptionEdit->setStyleSheet(
        Updater::Tr("InfoDialog", "border: 1px solid darkgray; background-color: %0")
            .arg(palette().brush(QPalette::Current, QPalette::Window).color().name()));
    if (m_pPackage->HasDescription()) {
        m_Form.m_pDescriptionEdit->setPlainText(Updater::FromLibrary(m_pPackage->GetDescription()));
    } else {
        m_Form.m_pDescriptionLabel->hide();
        m_Form.m_pDescriptionEdit->hide();
    }
    const auto& sets = static_cast<const KPX::FirmwareTools::FirmwarePackage::FirmwarePackage&>(*m_pPackage)
                           .GetFirmwareSets();
    bool first = true;
    // Null sets are skipped but still counted, so numbers follow the position in the package: sets
    // A, null, C appear as 1 and 3.
    for (size_t i = 0; i < sets.size(); ++i) {
        if (!sets[i])
            continue;
        // The separator goes before a set, not after it, so none is left at the end or beside a
        // skipped one.
        if (!first) {
            QFrame* line = new QFrame(m_Form.m_pFirmwareWidget);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            m_Form.m_pFirmwareLayout->addWidget(line);
        }
        first = false;
        m_Form.m_pFirmwareLayout->addWidget(new InfoWidget(sets[i], static_cast<int>(i), m_Form.m_pFirmwareWidget));
    }
    // Takes up the spare height, so a few sets stay at the top instead of spreading out.
    m_Form.m_pFirmwareLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

InfoDialog::~InfoDialog() = default;
