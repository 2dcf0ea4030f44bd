// The read-only form of one firmware set in the container information
// dialog; everything is copied into the widgets at construction. GUI thread.
#pragma once

#include "Ui_InfoWidget.h"

#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include <QWidget>

#include <boost/shared_ptr.hpp>

class InfoWidget : public QWidget
{
    Q_OBJECT

public:
    // "No firmware set passed.", "Invalid index passed." (negative index).
    InfoWidget(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set, int index,
               QWidget* parent = nullptr);
    ~InfoWidget() override;

    const Ui_InfoWidget& Form() const { return m_Form; }

private slots:
    void InfoIndexChanged(int nIndex);

private:
    Ui_InfoWidget m_Form;
};
