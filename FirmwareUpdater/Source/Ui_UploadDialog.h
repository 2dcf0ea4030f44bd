// The form of the upload dialog.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Stacks a log list, two captioned progress bars and one button in a single column, in the order
// they are added. The button serves two purposes: it starts as Abort, and UploadDialog turns it
// into Close when the upload thread has finished.
class Ui_UploadDialog
{
public:
    QVBoxLayout* m_pDialogLayout;
    QLabel* m_pLoggingLabel;
    QListWidget* m_pLoggingWidget;
    QLabel* m_pCurrentProgressLabel;
    QProgressBar* m_pCurrentProgressBar;
    QLabel* m_pOverallProgressLabel;
    QProgressBar* m_pOverallProgressBar;
    QPushButton* m_pCloseButton;

    // Run this before touching the pointers, and once per dialog, because a dialog accepts just
    // one top-level layout.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("UploadDialog");
        dialog->resize(724, 343);
        dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_pDialogLayout = new QVBoxLayout(dialog);
        m_pDialogLayout->setObjectName("m_pDialogLayout");
        m_pLoggingLabel = new QLabel(dialog);
        m_pLoggingLabel->setObjectName("m_pLoggingLabel");
        m_pDialogLayout->addWidget(m_pLoggingLabel);
        m_pLoggingWidget = new QListWidget(dialog);
        m_pLoggingWidget->setObjectName("m_pLoggingWidget");
        // The log cannot take keyboard focus, so it does not catch keys meant for the dialog.
        m_pLoggingWidget->setFocusPolicy(Qt::NoFocus);
        m_pDialogLayout->addWidget(m_pLoggingWidget);
        m_pCurrentProgressLabel = new QLabel(dialog);
        m_pCurrentProgressLabel->setObjectName("m_pCurrentProgressLabel");
        m_pDialogLayout->addWidget(m_pCurrentProgressLabel);
        m_pCurrentProgressBar = new QProgressBar(dialog);
        m_pCurrentProgressBar->setObjectName("m_pCurrentProgressBar");
        // Moves the bar from its reset state, which shows no text, to a visible 0%. The overall
        // bar below gets the same treatment.
        m_pCurrentProgressBar->setValue(0);
        m_pCurrentProgressBar->setAlignment(Qt::AlignCenter);
        m_pDialogLayout->addWidget(m_pCurrentProgressBar);
        m_pOverallProgressLabel = new QLabel(dialog);
        m_pOverallProgressLabel->setObjectName("m_pOverallProgressLabel");
        m_pDialogLayout->addWidget(m_pOverallProgressLabel);
        m_pOverallProgressBar = new QProgressBar(dialog);
        m_pOverallProgressBar->setObjectName("m_pOverallProgressBar");
        m_pOverallProgressBar->setValue(0);
        m_pOverallProgressBar->setAlignment(Qt::AlignCenter);
        m_pDialogLayout->addWidget(m_pOverallProgressBar);
        m_pCloseButton = new QPushButton(dialog);
        m_pCloseButton->setObjectName("m_pCloseButton");
        m_pCloseButton->setIcon(QIcon(":/MainWindow/Abort.png"));
        m_pDialogLayout->addWidget(m_pCloseButton);
        retranslateUi(dialog);
        // reject is virtual, so the click reaches UploadDialog's override, which aborts a running
        // upload first and closes later.
        QObject::connect(m_pCloseButton, SIGNAL(clicked()), dialog, SLOT(reject()));
        QMetaObject::connectSlotsByName(dialog);
    }

    // Calling this again after the upload has finished would label the button Abort once more,
    // since it knows nothing of the change made by UploadThreadFinished.
    void retranslateUi(QDialog* dialog)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("UploadDialog", text); };
        dialog->setWindowTitle(tr("Updating cameras"));
        m_pLoggingLabel->setText(tr("Logging:"));
        m_pCurrentProgressLabel->setText(tr("Current progress:"));
        m_pOverallProgressLabel->setText(tr("Overall progress:"));
        m_pCloseButton->setText(tr("Abort"));
    }
};
