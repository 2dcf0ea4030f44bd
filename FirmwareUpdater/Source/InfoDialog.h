// Shows what the loaded container holds: its description and one
// InfoWidget per firmware set. Run modally by the main window. GUI thread.
#pragma once

#include "Ui_InfoDialog.h"

#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"

#include <QDialog>

#include <boost/shared_ptr.hpp>

class InfoDialog : public QDialog
{
    Q_OBJECT

public:
    // "No firmware package passed."; the widgets' exceptions pass.
    InfoDialog(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package,
               QWidget* parent = nullptr);
    ~InfoDialog() override;

    const Ui_InfoDialog& Form() const { return m_Form; }

private:
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> m_pPackage;
    Ui_InfoDialog m_Form;
};
