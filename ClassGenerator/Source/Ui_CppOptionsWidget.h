// The C++ back-end's options form.
#pragma once

#include "FileChooserWidget.h"
#include "OptionsPage.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// Builds the form on top of OptionsPage, which supplies Build, Label and Edit as well as the
// widget and formLayout used here. The pointers have no value until setupUi has run, so nothing
// may read them, or call retranslateUi, before that.
class Ui_CppOptionsWidget : public OptionsPage
{
public:
    QLabel* m_lblClassName;
    QLineEdit* m_editClassName;
    QLabel* m_lblHeaderFileName;
    QLineEdit* m_editHeaderFileName;
    QLabel* m_lblSourceFileName;
    QLineEdit* m_editSourceFileName;
    QGridLayout* gridLayout;
    QLabel* m_lblGetterPrefix;
    QLineEdit* m_editGetterPrefix;
    QLabel* m_lblGetterSuffix;
    QLineEdit* m_editGetterSuffix;
    QLabel* m_lblSetterPrefix;
    QLineEdit* m_editSetterPrefix;
    QLabel* m_lblSetterSuffix;
    QLineEdit* m_editSetterSuffix;
    QLabel* m_lblHeaderTemplateFile;
    FileChooserWidget* m_headerTemplateFileChooser;
    QLabel* m_lblSourceTemplateFile;
    FileChooserWidget* m_sourceTemplateFileChooser;

    // Build comes first, since the later steps use widget and formLayout. The first three addRow
    // calls fill rows 0 to 2, and the parts below are placed at the fixed rows 3, 4 and 5. A row
    // added above them means raising those numbers, or two parts would claim one row.
    void setupUi(QWidget* parent)
    {
        Build(parent, "CppOptionsWidget", 389, 214);
        m_lblClassName = Label("m_lblClassName");
        m_editClassName = Edit("m_editClassName", 130);
        formLayout->addRow(m_lblClassName, m_editClassName);
        m_lblHeaderFileName = Label("m_lblHeaderFileName");
        m_editHeaderFileName = Edit("m_editHeaderFileName", 130);
        formLayout->addRow(m_lblHeaderFileName, m_editHeaderFileName);
        m_lblSourceFileName = Label("m_lblSourceFileName");
        m_editSourceFileName = Edit("m_editSourceFileName", 130);
        formLayout->addRow(m_lblSourceFileName, m_editSourceFileName);
        // Created without a parent; the form layout takes it over when it is placed in row 3.
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        m_lblGetterPrefix = Label("m_lblGetterPrefix");
        m_editGetterPrefix = Edit("m_editGetterPrefix", 60);
        m_lblGetterSuffix = Label("m_lblGetterSuffix");
        m_editGetterSuffix = Edit("m_editGetterSuffix", 60);
        m_lblSetterPrefix = Label("m_lblSetterPrefix");
        m_editSetterPrefix = Edit("m_editSetterPrefix", 60);
        m_lblSetterSuffix = Label("m_lblSetterSuffix");
        m_editSetterSuffix = Edit("m_editSetterSuffix", 60);
        // Labels and edits use the even columns 0 to 6, which leaves 1, 3 and 5 for the gaps.
        gridLayout->addWidget(m_lblGetterPrefix, 0, 0);
        gridLayout->addWidget(m_editGetterPrefix, 0, 2);
        gridLayout->addWidget(m_lblGetterSuffix, 0, 4);
        gridLayout->addWidget(m_editGetterSuffix, 0, 6);
        gridLayout->addWidget(m_lblSetterPrefix, 1, 0);
        gridLayout->addWidget(m_editSetterPrefix, 1, 2);
        gridLayout->addWidget(m_lblSetterSuffix, 1, 4);
        gridLayout->addWidget(m_editSetterSuffix, 1, 6);
        // Spacers in row 0 are enough, because a grid column has one width for all its rows.
        for (int column : {1, 3, 5})
            gridLayout->addItem(new QSpacerItem(19, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, column);
        // The grid spans both the label and the field column, as it brings its own labels.
        formLayout->setLayout(3, QFormLayout::SpanningRole, gridLayout);
        m_lblHeaderTemplateFile = Label("m_lblHeaderTemplateFile");
        m_headerTemplateFileChooser = new FileChooserWidget(widget);
        m_headerTemplateFileChooser->setObjectName(QStringLiteral("m_headerTemplateFileChooser"));
        m_headerTemplateFileChooser->setMinimumSize(144, 20);
        formLayout->setWidget(4, QFormLayout::LabelRole, m_lblHeaderTemplateFile);
        formLayout->setWidget(4, QFormLayout::FieldRole, m_headerTemplateFileChooser);
        m_lblSourceTemplateFile = Label("m_lblSourceTemplateFile");
        m_sourceTemplateFileChooser = new FileChooserWidget(widget);
        m_sourceTemplateFileChooser->setObjectName(QStringLiteral("m_sourceTemplateFileChooser"));
        m_sourceTemplateFileChooser->setMinimumSize(144, 20);
        formLayout->setWidget(5, QFormLayout::LabelRole, m_lblSourceTemplateFile);
        formLayout->setWidget(5, QFormLayout::FieldRole, m_sourceTemplateFileChooser);
        // Comes last because it sets the text of every label, so all of them must exist.
        retranslateUi(parent);
    }

    // Holds all the visible text and creates nothing, so it can be called again after a change of
    // language.
    void retranslateUi(QWidget* parent)
    {
        parent->setWindowTitle(tr("Form"));
        m_lblClassName->setText(tr("Class Name"));
        m_lblHeaderFileName->setText(tr("Header File Name"));
        m_lblSourceFileName->setText(tr("Source File Name"));
        m_lblGetterPrefix->setText(tr("Getter prefix"));
        m_lblGetterSuffix->setText(tr("Getter suffix"));
        m_lblSetterPrefix->setText(tr("Setter prefix"));
        m_lblSetterSuffix->setText(tr("Setter suffix"));
        m_lblHeaderTemplateFile->setText(tr("Header Template"));
        m_lblSourceTemplateFile->setText(tr("Source Template"));
    }

private:
    // The context is the same name that setupUi passes to Build, not the name of this class.
    // Translations are looked up under it, so changing it would leave the form in its source
    // texts.
    static QString tr(const char* text) { return QCoreApplication::translate("CppOptionsWidget", text); }
};
