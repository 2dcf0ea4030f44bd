// The form of one firmware set in the container information dialog.
#pragma once

#include "FormStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLocale>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

// Lays out the details of one firmware set as a column: two rows of short fields, then the
// description, then models beside serial numbers, then additional infos picked through a combo
// box. setupUi creates everything and must run before any pointer is used; it calls retranslateUi
// last to fill in the captions. The values themselves are not set here, so the fields start empty.
// All widgets are owned by the form through Qt's parent chain.
class Ui_InfoWidget
{
public:
    QVBoxLayout* m_pVerticalLayout;
    QHBoxLayout* m_pFirstLayout;
    QLabel* m_pIndexLabel;
    QLineEdit* m_pIndexEdit;
    QLabel* m_pVersionLabel;
    QLineEdit* m_pVersionEdit;
    QLabel* m_pExpirationDateLabel;
    QLineEdit* m_pExpirationDateEdit;
    QHBoxLayout* m_pSecondLayout;
    QLabel* m_pInterfaceLabel;
    QLineEdit* m_pInterfaceEdit;
    QLabel* m_pEncryptionLabel;
    QCheckBox* m_pEncryptionCheckBox;
    QLabel* m_pCreationTimestampLabel;
    QLineEdit* m_pCreationTimestampEdit;
    QWidget* m_pDescriptionWidget;
    // Belongs to the description block. The member m_pFourthlLayout, with an extra l, is a
    // different layout, the one for models and serial numbers.
    QVBoxLayout* m_pFourthLayout;
    QLabel* m_pDescriptionLabel;
    QPlainTextEdit* m_pDescriptionEdit;
    QWidget* m_pLowerWidget;
    QHBoxLayout* m_pFourthlLayout;
    QVBoxLayout* m_pCompatibilityLayout;
    QLabel* m_pCompatibilityLabel;
    QPlainTextEdit* m_pCompatibilityEdit;
    QVBoxLayout* m_pSerialNumberLayout;
    QLabel* m_pSerialNumberLabel;
    QPlainTextEdit* m_pSerialNumberEdit;
    QWidget* m_pInfoWidget;
    QVBoxLayout* m_pFifthLayout;
    QLabel* m_pInfoLabel;
    QComboBox* m_pInfoComboBox;
    QPlainTextEdit* m_pInfoEdit;

    void setupUi(QWidget* form)
    {
        using namespace Updater;
        if (form->objectName().isEmpty())
            form->setObjectName("InfoWidget");
        // A starting size; a layout that holds this form will resize it.
        form->resize(845, 377);
        form->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        m_pVerticalLayout = new QVBoxLayout(form);
        m_pVerticalLayout->setObjectName("m_pVerticalLayout");

        // Created without a parent; addLayout below hands it to the vertical layout. The widgets
        // in it already have the form as their parent.
        m_pFirstLayout = new QHBoxLayout();
        m_pFirstLayout->setObjectName("m_pFirstLayout");
        m_pIndexLabel = BoldLabel(form, "m_pIndexLabel");
        m_pIndexEdit = ReadOnlyLine(form, "m_pIndexEdit");
        // Keeps the index field narrow, so the version and date fields share the rest of the row.
        m_pIndexEdit->setMaximumWidth(40);
        m_pVersionLabel = BoldLabel(form, "m_pVersionLabel");
        m_pVersionEdit = ReadOnlyLine(form, "m_pVersionEdit");
        m_pExpirationDateLabel = BoldLabel(form, "m_pExpirationDateLabel");
        m_pExpirationDateEdit = ReadOnlyLine(form, "m_pExpirationDateEdit");
        // The casts are needed because a braced list in a range-based for must have one element
        // type, and labels and line edits are different classes. The order of the list is the
        // order from left to right.
        for (QWidget* widget : {static_cast<QWidget*>(m_pIndexLabel), static_cast<QWidget*>(m_pIndexEdit),
                                static_cast<QWidget*>(m_pVersionLabel), static_cast<QWidget*>(m_pVersionEdit),
                                static_cast<QWidget*>(m_pExpirationDateLabel),
                                static_cast<QWidget*>(m_pExpirationDateEdit)})
            m_pFirstLayout->addWidget(widget);
        m_pVerticalLayout->addLayout(m_pFirstLayout);

        m_pSecondLayout = new QHBoxLayout();
        m_pSecondLayout->setObjectName("m_pSecondLayout");
        m_pInterfaceLabel = BoldLabel(form, "m_pInterfaceLabel");
        m_pInterfaceEdit = ReadOnlyLine(form, "m_pInterfaceEdit");
        m_pEncryptionLabel = BoldLabel(form, "m_pEncryptionLabel");
        m_pEncryptionCheckBox = new QCheckBox(form);
        m_pEncryptionCheckBox->setObjectName("m_pEncryptionCheckBox");
        // The box is for display: disabled, it cannot be toggled by the user, while code can still
        // set its state.
        m_pEncryptionCheckBox->setEnabled(false);
        m_pEncryptionCheckBox->setFocusPolicy(Qt::NoFocus);
        m_pCreationTimestampLabel = BoldLabel(form, "m_pCreationTimestampLabel");
        m_pCreationTimestampEdit = ReadOnlyLine(form, "m_pCreationTimestampEdit");
        // Same pattern as the first row, with the check box as a third widget class in the list.
        for (QWidget* widget :
             {static_cast<QWidget*>(m_pInterfaceLabel), static_cast<QWidget*>(m_pInterfaceEdit),
              static_cast<QWidget*>(m_pEncryptionLabel), static_cast<QWidget*>(m_pEncryptionCheckBox),
              static_cast<QWidget*>(m_pCreationTimestampLabel), static_cast<QWidget*>(m_pCreationTimestampEdit)})
            m_pSecondLayout->addWidget(widget);
        m_pVerticalLayout->addLayout(m_pSecondLayout);

        // Label and text share a container widget, so the whole block can be shown or hidden with
        // one call.
        m_pDescriptionWidget = new QWidget(form);
        m_pDescriptionWidget->setObjectName("m_pDescriptionWidget");
        m_pFourthLayout = new QVBoxLayout(m_pDescriptionWidget);
        m_pFourthLayout->setObjectName("m_pFourthLayout");
        // Without this the container would add its own margins, and the block would be indented
        // against the two rows above.
        m_pFourthLayout->setContentsMargins(0, 0, 0, 0);
        // The parent is the container and not the form, because a layout manages the children of
        // the widget it is installed on.
        m_pDescriptionLabel = BoldLabel(m_pDescriptionWidget, "m_pDescriptionLabel");
        m_pDescriptionEdit = ReadOnlyText(m_pDescriptionWidget, "m_pDescriptionEdit");
        m_pFourthLayout->addWidget(m_pDescriptionLabel);
        m_pFourthLayout->addWidget(m_pDescriptionEdit);
        m_pVerticalLayout->addWidget(m_pDescriptionWidget);

        m_pLowerWidget = new QWidget(form);
        m_pLowerWidget->setObjectName("m_pLowerWidget");
        // Splits the lower block into two columns. Each column is a vertical layout without a
        // parent that is passed to this one by addLayout once it is filled.
        m_pFourthlLayout = new QHBoxLayout(m_pLowerWidget);
        m_pFourthlLayout->setObjectName("m_pFourthlLayout");
        m_pFourthlLayout->setContentsMargins(0, 0, 0, 0);
        m_pCompatibilityLayout = new QVBoxLayout();
        m_pCompatibilityLayout->setObjectName("m_pCompatibilityLayout");
        m_pCompatibilityLabel = BoldLabel(m_pLowerWidget, "m_pCompatibilityLabel");
        m_pCompatibilityEdit = ReadOnlyText(m_pLowerWidget, "m_pCompatibilityEdit");
        m_pCompatibilityLayout->addWidget(m_pCompatibilityLabel);
        m_pCompatibilityLayout->addWidget(m_pCompatibilityEdit);
        m_pFourthlLayout->addLayout(m_pCompatibilityLayout);
        // Second column, added after the models and therefore to their right.
        m_pSerialNumberLayout = new QVBoxLayout();
        m_pSerialNumberLayout->setObjectName("m_pSerialNumberLayout");
        m_pSerialNumberLabel = BoldLabel(m_pLowerWidget, "m_pSerialNumberLabel");
        m_pSerialNumberEdit = ReadOnlyText(m_pLowerWidget, "m_pSerialNumberEdit");
        m_pSerialNumberLayout->addWidget(m_pSerialNumberLabel);
        m_pSerialNumberLayout->addWidget(m_pSerialNumberEdit);
        m_pFourthlLayout->addLayout(m_pSerialNumberLayout);
        m_pVerticalLayout->addWidget(m_pLowerWidget);

        m_pInfoWidget = new QWidget(form);
        m_pInfoWidget->setObjectName("m_pInfoWidget");
        m_pFifthLayout = new QVBoxLayout(m_pInfoWidget);
        m_pFifthLayout->setObjectName("m_pFifthLayout");
        m_pFifthLayout->setContentsMargins(0, 0, 0, 0);
        m_pInfoLabel = BoldLabel(m_pInfoWidget, "m_pInfoLabel");
        // Starts without entries, so its current index is -1 until items are added.
        m_pInfoComboBox = new QComboBox(m_pInfoWidget);
        m_pInfoComboBox->setObjectName("m_pInfoComboBox");
        // Takes the box out of the Tab order; it can still be used with the mouse.
        m_pInfoComboBox->setFocusPolicy(Qt::NoFocus);
        m_pInfoEdit = ReadOnlyText(m_pInfoWidget, "m_pInfoEdit");
        m_pFifthLayout->addWidget(m_pInfoLabel);
        m_pFifthLayout->addWidget(m_pInfoComboBox);
        m_pFifthLayout->addWidget(m_pInfoEdit);
        m_pVerticalLayout->addWidget(m_pInfoWidget);

        // Needs all labels and the check box to exist, so it follows the last creation.
        retranslateUi(form);
        // The form's class must declare a slot InfoIndexChanged(int), as this string-based
        // connection is looked up at run time and a mismatch yields a warning, not a compile
        // error. Adding the first item to the empty box moves the index from -1 to 0 and so calls
        // the slot already while the box is being filled.
        QObject::connect(m_pInfoComboBox, SIGNAL(currentIndexChanged(int)), form, SLOT(InfoIndexChanged(int)));
        QMetaObject::connectSlotsByName(form);
    }

    // Touches captions alone and no values, so it can be called again after a change of language
    // without losing what is displayed.
    void retranslateUi(QWidget* form)
    {
        // The context "InfoWidget" is part of the lookup key in translation files; with another
        // context the English source text would be shown.
        const auto tr = [](const char* text) { return QCoreApplication::translate("InfoWidget", text); };
        // Visible only if the form is shown as a window of its own, not when it is embedded.
        form->setWindowTitle(tr("Form"));
        m_pIndexLabel->setText(tr("Index:"));
        m_pVersionLabel->setText(tr("Version:"));
        m_pExpirationDateLabel->setText(tr("Expiration date:"));
        m_pInterfaceLabel->setText(tr("Interface:"));
        m_pEncryptionLabel->setText(tr("Password protected:"));
        // The box has no caption of its own because the label before it carries the text.
        m_pEncryptionCheckBox->setText(QString());
        m_pCreationTimestampLabel->setText(tr("Creation timestamp:"));
        m_pDescriptionLabel->setText(tr("Description:"));
        m_pCompatibilityLabel->setText(tr("Models:"));
        m_pSerialNumberLabel->setText(tr("Serial numbers:"));
        m_pInfoLabel->setText(tr("Additional infos:"));
    }
};
