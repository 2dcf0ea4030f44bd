// The form of the password dialog.
#pragma once

#include "FormStyle.h"

#include <QCoreApplication>
#include <QLocale>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>

// Lays out a grid of labels in column 0 and line edits in column 2, with a headline above and a
// button row below. The password field is the one meant for input; the device and firmware lines
// are for the caller to fill. The pointers are valid once setupUi has run, and the dialog owns the
// widgets.
class Ui_PasswordDialog
{
public:
    QGridLayout* m_pDialogLayout;
    QLabel* m_pHeadlineLabel;
    QLabel* m_pDeviceLabel;
    QLineEdit* m_pDeviceEdit;
    QLabel* m_pFirmwareLabel;
    QLineEdit* m_pFirmwareEdit;
    QLabel* m_pPasswordLabel;
    QLineEdit* m_pPasswordEdit;
    QHBoxLayout* m_pLayout;
    QPushButton* m_pSkipButton;
    QPushButton* m_pOKButton;
    QPushButton* m_pCancel;

    // The dialog's class must declare a slot SkipButtonClicked, while accept and reject come with
    // QDialog.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("PasswordDialog");
        dialog->resize(597, 141);
        dialog->setMinimumSize(400, 0);
        // 16777215 is Qt's limit for widget sizes and so means no bound on the width, while the
        // height stops at 141: the dialog can be stretched sideways but not made taller.
        dialog->setMaximumSize(16777215, 141);
        dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_pDialogLayout = new QGridLayout(dialog);
        m_pDialogLayout->setObjectName("m_pDialogLayout");
        // Captures by reference, which holds because the lambda is used only inside setupUi. It
        // does not place the label; each result still needs its addWidget.
        const auto label = [&](const char* name) {
            QLabel* result = new QLabel(dialog);
            result->setObjectName(name);
            result->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
            return result;
        };
        m_pHeadlineLabel = new QLabel(dialog);
        m_pHeadlineLabel->setObjectName("m_pHeadlineLabel");
        m_pDialogLayout->addWidget(m_pHeadlineLabel, 0, 0, 1, 3);
        m_pDeviceLabel = label("m_pDeviceLabel");
        m_pDialogLayout->addWidget(m_pDeviceLabel, 1, 0, 1, 1);
        m_pDeviceEdit = Updater::ReadOnlyLine(dialog, "m_pDeviceEdit");
        m_pDialogLayout->addWidget(m_pDeviceEdit, 1, 2, 1, 1);
        m_pFirmwareLabel = label("m_pFirmwareLabel");
        m_pDialogLayout->addWidget(m_pFirmwareLabel, 2, 0, 1, 1);
        m_pFirmwareEdit = Updater::ReadOnlyLine(dialog, "m_pFirmwareEdit");
        m_pDialogLayout->addWidget(m_pFirmwareEdit, 2, 2, 1, 1);
        m_pPasswordLabel = label("m_pPasswordLabel");
        m_pDialogLayout->addWidget(m_pPasswordLabel, 3, 0, 1, 1);
        m_pPasswordEdit = new QLineEdit(dialog);
        m_pPasswordEdit->setObjectName("m_pPasswordEdit");
        // Masks what is displayed; text() still returns the characters as typed.
        m_pPasswordEdit->setEchoMode(QLineEdit::Password);
        m_pDialogLayout->addWidget(m_pPasswordEdit, 3, 2, 1, 1);
        m_pLayout = new QHBoxLayout();
        m_pLayout->setObjectName("m_pLayout");
        m_pLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_pSkipButton = new QPushButton(dialog);
        m_pSkipButton->setObjectName("m_pSkipButton");
        m_pSkipButton->setIcon(QIcon(":/MainWindow/Skip.png"));
        m_pLayout->addWidget(m_pSkipButton);
        m_pOKButton = new QPushButton(dialog);
        m_pOKButton->setObjectName("m_pOKButton");
        m_pOKButton->setIcon(QIcon(":/MainWindow/Success.png"));
        // Makes Enter in the password field confirm the dialog. Without a default button, Enter
        // could press Skip, which comes first in the tab order.
        m_pOKButton->setDefault(true);
        m_pLayout->addWidget(m_pOKButton);
        m_pCancel = new QPushButton(dialog);
        m_pCancel->setObjectName("m_pCancel");
        m_pCancel->setIcon(QIcon(":/MainWindow/Abort.png"));
        m_pLayout->addWidget(m_pCancel);
        // Row 4 across all three columns. Until this call the button row has no parent; afterwards
        // the grid owns it.
        m_pDialogLayout->addLayout(m_pLayout, 4, 0, 1, 3);
        QWidget::setTabOrder(m_pPasswordEdit, m_pSkipButton);
        QWidget::setTabOrder(m_pSkipButton, m_pOKButton);
        QWidget::setTabOrder(m_pOKButton, m_pCancel);
        retranslateUi(dialog);
        // OK and Cancel end the dialog with Accepted or Rejected. Skip has no standard result, so
        // its slot must record the choice and close the dialog itself.
        QObject::connect(m_pSkipButton, SIGNAL(clicked()), dialog, SLOT(SkipButtonClicked()));
        QObject::connect(m_pOKButton, SIGNAL(clicked()), dialog, SLOT(accept()));
        QObject::connect(m_pCancel, SIGNAL(clicked()), dialog, SLOT(reject()));
        QMetaObject::connectSlotsByName(dialog);
    }

    // Leaves the three line edits alone, so a repeated call keeps their contents, including a
    // password already typed.
    void retranslateUi(QDialog* dialog)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("PasswordDialog", text); };
        dialog->setWindowTitle(tr("Password"));
        m_pHeadlineLabel->setText(tr("Please enter password for:"));
        m_pDeviceLabel->setText(tr("Camera:"));
        m_pFirmwareLabel->setText(tr("Firmware:"));
        m_pPasswordLabel->setText(tr("Password"));
        m_pSkipButton->setText(tr("Skip camera"));
        m_pOKButton->setText(tr("OK"));
        m_pCancel->setText(tr("Cancel"));
    }
};
