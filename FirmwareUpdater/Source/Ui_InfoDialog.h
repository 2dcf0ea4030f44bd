// The form of the container information dialog.
#pragma once

#include "FormStyle.h"

#include <QCoreApplication>
#include <QLocale>
#include <QDialog>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds the widgets of a dialog that shows a container's description above a scrollable area for
// its firmware sets, with a Close button below. The pointers have no value until setupUi has run,
// so it must be called before they are used. The widgets belong to the dialog through Qt's parent
// chain and are deleted with it, not by this class.
class Ui_InfoDialog
{
public:
    QVBoxLayout* m_pDialogLayout;
    QLabel* m_pDescriptionLabel;
    QPlainTextEdit* m_pDescriptionEdit;
    QLabel* m_pFirmwareLabel;
    QScrollArea* m_pFirmwareScrollArea;
    QWidget* m_pFirmwareWidget;
    QVBoxLayout* m_pFirmwareLayout;
    QPushButton* m_pCloseButton;

    void setupUi(QDialog* dialog)
    {
        using namespace Updater;
        // A name the caller has already given is kept.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("InfoDialog");
        dialog->resize(662, 540);
        dialog->setMinimumSize(512, 288);
        dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_pDialogLayout = new QVBoxLayout(dialog);
        m_pDialogLayout->setObjectName("m_pDialogLayout");
        m_pDescriptionLabel = BoldLabel(dialog, "m_pDescriptionLabel");
        m_pDialogLayout->addWidget(m_pDescriptionLabel);
        m_pDescriptionEdit = ReadOnlyText(dialog, "m_pDescriptionEdit");
        m_pDescriptionEdit->setMaximumHeight(70);
        m_pDialogLayout->addWidget(m_pDescriptionEdit);
        m_pFirmwareLabel = BoldLabel(dialog, "m_pFirmwareLabel");
        m_pDialogLayout->addWidget(m_pFirmwareLabel);
        m_pFirmwareScrollArea = new QScrollArea(dialog);
        m_pFirmwareScrollArea->setObjectName("m_pFirmwareScrollArea");
        m_pFirmwareScrollArea->setFocusPolicy(Qt::NoFocus);
        // The inner widget follows the size of the visible area, so the geometry set below is just
        // a starting value.
        m_pFirmwareScrollArea->setWidgetResizable(true);
        m_pFirmwareScrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Created without a parent, since setWidget further down takes ownership of it.
        m_pFirmwareWidget = new QWidget();
        m_pFirmwareWidget->setObjectName("m_pFirmwareWidget");
        m_pFirmwareWidget->setGeometry(QRect(0, 0, 648, 385));
        // Left empty here; it is the place for the entries of the firmware sets. It is installed
        // before setWidget, as QScrollArea requires.
        m_pFirmwareLayout = new QVBoxLayout(m_pFirmwareWidget);
        m_pFirmwareLayout->setObjectName("m_pFirmwareLayout");
        m_pFirmwareLayout->setContentsMargins(0, 0, 0, 0);
        m_pFirmwareScrollArea->setWidget(m_pFirmwareWidget);
        m_pDialogLayout->addWidget(m_pFirmwareScrollArea);
        m_pCloseButton = new QPushButton(dialog);
        m_pCloseButton->setObjectName("m_pCloseButton");
        m_pCloseButton->setIcon(QIcon(":/MainWindow/Close.png"));
        // Push buttons in a dialog are auto-default otherwise, and Enter would then press Close.
        m_pCloseButton->setAutoDefault(false);
        m_pCloseButton->setDefault(false);
        m_pCloseButton->setFlat(false);
        m_pDialogLayout->addWidget(m_pCloseButton);
        // Sets text on the labels and the button, so it has to come after they are created.
        retranslateUi(dialog);
        QObject::connect(m_pCloseButton, SIGNAL(clicked()), dialog, SLOT(accept()));
        // Finds slots by the object names set above, so renaming an object can silently cut such a
        // connection.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("InfoDialog", text); };
        dialog->setWindowTitle(tr("Firmware container file"));
        m_pDescriptionLabel->setText(tr("Description:"));
        m_pFirmwareLabel->setText(tr("Firmwares:"));
        m_pCloseButton->setText(tr("Close"));
    }
};
