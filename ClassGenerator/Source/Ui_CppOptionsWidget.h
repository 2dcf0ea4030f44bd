// The C++ back-end's options form.
#pragma once

#include "FileChooserWidget.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

class Ui_CppOptionsWidget
{
public:
    QVBoxLayout* verticalLayout;
    QWidget* widget;
    QFormLayout* formLayout;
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

    void setupUi(QWidget* parent)
    {
        if (parent->objectName().isEmpty())
            parent->setObjectName(QStringLiteral("CppOptionsWidget"));
        parent->setEnabled(true);
        parent->resize(389, 214);
        verticalLayout = new QVBoxLayout(parent);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setAutoFillBackground(true);
        formLayout = new QFormLayout(widget);
        formLayout->setObjectName(QStringLiteral("formLayout"));
        m_lblClassName = Label(widget, "m_lblClassName");
        m_editClassName = Edit(widget, "m_editClassName", 130);
        formLayout->addRow(m_lblClassName, m_editClassName);
        m_lblHeaderFileName = Label(widget, "m_lblHeaderFileName");
        m_editHeaderFileName = Edit(widget, "m_editHeaderFileName", 130);
        formLayout->addRow(m_lblHeaderFileName, m_editHeaderFileName);
        m_lblSourceFileName = Label(widget, "m_lblSourceFileName");
        m_editSourceFileName = Edit(widget, "m_editSourceFileName", 130);
        formLayout->addRow(m_lblSourceFileName, m_editSourceFileName);
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        m_lblGetterPrefix = Label(widget, "m_lblGetterPrefix");
        m_editGetterPrefix = Edit(widget, "m_editGetterPrefix", 60);
        m_lblGetterSuffix = Label(widget, "m_lblGetterSuffix");
        m_editGetterSuffix = Edit(widget, "m_editGetterSuffix", 60);
        m_lblSetterPrefix = Label(widget, "m_lblSetterPrefix");
        m_editSetterPrefix = Edit(widget, "m_editSetterPrefix", 60);
        m_lblSetterSuffix = Label(widget, "m_lblSetterSuffix");
        m_editSetterSuffix = Edit(widget, "m_editSetterSuffix", 60);
        gridLayout->addWidget(m_lblGetterPrefix, 0, 0);
        gridLayout->addWidget(m_editGetterPrefix, 0, 2);
        gridLayout->addWidget(m_lblGetterSuffix, 0, 4);
        gridLayout->addWidget(m_editGetterSuffix, 0, 6);
        gridLayout->addWidget(m_lblSetterPrefix, 1, 0);
        gridLayout->addWidget(m_editSetterPrefix, 1, 2);
        gridLayout->addWidget(m_lblSetterSuffix, 1, 4);
        gridLayout->addWidget(m_editSetterSuffix, 1, 6);
        for (int column : {1, 3, 5})
            gridLayout->addItem(new QSpacerItem(19, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, column);
        formLayout->setLayout(3, QFormLayout::SpanningRole, gridLayout);
        m_lblHeaderTemplateFile = Label(widget, "m_lblHeaderTemplateFile");
        m_headerTemplateFileChooser = new FileChooserWidget(widget);
        m_headerTemplateFileChooser->setObjectName(QStringLiteral("m_headerTemplateFileChooser"));
        m_headerTemplateFileChooser->setMinimumSize(144, 20);
        formLayout->setWidget(4, QFormLayout::LabelRole, m_lblHeaderTemplateFile);
        formLayout->setWidget(4, QFormLayout::FieldRole, m_headerTemplateFileChooser);
        m_lblSourceTemplateFile = Label(widget, "m_lblSourceTemplateFile");
        m_sourceTemplateFileChooser = new FileChooserWidget(widget);
        m_sourceTemplateFileChooser->setObjectName(QStringLiteral("m_sourceTemplateFileChooser"));
        m_sourceTemplateFileChooser->setMinimumSize(144, 20);
        formLayout->setWidget(5, QFormLayout::LabelRole, m_lblSourceTemplateFile);
        formLayout->setWidget(5, QFormLayout::FieldRole, m_sourceTemplateFileChooser);
        verticalLayout->addWidget(widget);
        retranslateUi(parent);
    }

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
    static QString tr(const char* text) { return QCoreApplication::translate("CppOptionsWidget", text); }
    static QLabel* Label(QWidget* parent, const char* name)
    {
        QLabel* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    }
    static QLineEdit* Edit(QWidget* parent, const char* name, int width)
    {
        QLineEdit* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumSize(width, 20);
        return edit;
    }
};
