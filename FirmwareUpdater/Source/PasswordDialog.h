// Asks for the password of one camera's encrypted firmware set. Results: 1 a
// valid password was entered (GetKey), 2 skip this camera, 0 cancel the
// upload. The password's UTF-8 bytes are derived into the key, as the
// console updater does with its argument. GUI thread.
#pragma once

#include "DeviceItem.h"
#include "Ui_PasswordDialog.h"

#include <QDialog>

#include <vector>

class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result
    {
        Cancelled = 0,
        KeyEntered = 1,
        Skipped = 2
    };

    // "No device item passed.", "Device item has no compatible firmware.",
    // "Device item has no selected firmware.", "Could not get firmware set
    // info.", "Could not get firmware set.", "Selected firmware is not
    // encrypted.", "Could not get device info.".
    PasswordDialog(DeviceItemPtr item, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // "No key available." unless the result is 1.
    std::vector<unsigned char> GetKey() const;

    const Ui_PasswordDialog& Form() const { return m_Form; }

public slots:
    // Closes with 1 for a valid password; otherwise warns and stays open.
    void accept() override;
    void reject() override;

private slots:
    void SkipButtonClicked();

private:
    Ui_PasswordDialog m_Form;
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> m_pFirmwareSet;
    std::vector<unsigned char> m_Key;
};
