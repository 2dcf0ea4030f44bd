/*
 * Asks for the password of one camera's encrypted firmware and ends with one of three results:
 * KeyEntered, Skipped or Cancelled. accept() derives a key from the password and closes the dialog
 * only if the firmware set confirms it, so GetKey hands out nothing but a confirmed key. The
 * caller runs the dialog, looks at the result and asks for the key only after KeyEntered.
 */
#include "PasswordDialog.h"

#include "GuiGuard.h"
#include "UpdaterTexts.h"

#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"
#include "KPX/System/StaticData.h"

#include <QMessageBox>

namespace {
const char* const kPasswordDialogContext = "PasswordDialog";
} // namespace

// Follows the item to its selected set and throws at the first gap, so accept() can use
// m_pFirmwareSet without a check. The item must have a selected, encrypted set.
PasswordDialog::PasswordDialog(DeviceItemPtr item, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    if (!item)
        throw Updater::Failure(kPasswordDialogContext, "No device item passed.");
    m_Form.setupUi(this);
    FirmwareSelection& selection = item->GetFirmwareSelection();
    if (!selection.HasCompatibleFirmwareSets())
        throw Updater::Failure(kPasswordDialogContext, "Device item has no compatible firmware.");
    if (!selection.HasSelectedFirmwareSet())
        throw Updater::Failure(kPasswordDialogContext, "Device item has no selected firmware.");
    const FirmwareSelection::FirmwareSetInfoPtr info = selection.GetSelectedFirmwareSet();
    if (!info)
        throw Updater::Failure(kPasswordDialogContext, "Could not get firmware set info.");
    m_pFirmwareSet = info->GetFirmwareSet();
    if (!m_pFirmwareSet)
        throw Updater::Failure(kPasswordDialogContext, "Could not get firmware set.");
    if (!m_pFirmwareSet->HasEncryption())
        throw Updater::Failure(kPasswordDialogContext, "Selected firmware is not encrypted.");
    const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> device = item->GetDeviceInfo();
    if (!device)
        throw Updater::Failure(kPasswordDialogContext, "Could not get device info.");
    m_Form.m_pDeviceEdit->setText(Updater::CameraText(kPasswordDialogContext, *device, true));
    m_Form.m_pFirmwareEdit->setText(Updater::VersionText(kPasswordDialogContext, *m_pFirmwareSet));
}

PasswordDialog::~PasswordDialog() = default;

std::vector<unsigned char> PasswordDialog::GetKey() const
{
    // The result, not the key's content, decides: before a successful accept(), or after a skip or
    // cancel, this throws.
    if (result() != KeyEntered)
        throw KPX::System::Exception("No key available.");
    return m_Key;
}

void PasswordDialog::accept()
{
    bool valid = false;
    try {
        // Fixed to UTF-8, so the same password gives the same bytes whatever the system's locale.
        const std::string password = m_Form.m_pPasswordEdit->text().toUtf8().toStdString();
        // An empty password is not tried as a key; it ends in the same warning as a wrong one.
        if (!password.empty()) {
            std::vector<unsigned char> key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(password);
            if (m_pFirmwareSet->GetEncryption().IsKeyValid(key)) {
                // Stored only after the check, so a failed attempt never reaches m_Key.
                m_Key.swap(key);
                valid = true;
            }
        }
    } catch (...) {
        // A key that cannot be derived or checked opens nothing.
    }
    if (valid) {
        done(KeyEntered);
        return;
    }
    // done() was not called, so after this warning the dialog is still open for another try.
    QMessageBox box(QMessageBox::Warning, Updater::MessageTitle(), Updater::Tr(kPasswordDialogContext, "Invalid password entered"),
                    QMessageBox::Ok);
    box.exec();
}

// Qt also comes here for the Escape key, so that counts as cancelling, which makes MainWindow's
// Upload stop altogether.
void PasswordDialog::reject()
{
    done(Cancelled);
}

void PasswordDialog::SkipButtonClicked()
{
    // Unlike cancelling, this lets Upload go on with the remaining cameras.
    done(Skipped);
}
