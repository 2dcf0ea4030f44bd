/*
 * Shows a form for a Java class name and the file name derived from it. Each change of either
 * field is passed on as OptionsChanged, while the file name is recomputed only when editing of the
 * class name ends or a camera name is set.
 */
#include "JavaClassGenerator.h"

#include <QCoreApplication>

void Ui_JavaOptionsWidget::setupUi(QWidget* parent)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("JavaOptionsWidget", text); };
    Build(parent, "JavaOptionsWidget", 267, 82);
    parent->setWindowTitle(tr("Form"));
    m_lblClassName = Label("m_lblClassName");
    m_lblClassName->setText(tr("Class Name"));
    m_editClassName = Edit("m_editClassName", 144);
    formLayout->addRow(m_lblClassName, m_editClassName);
    m_lblClassFileName = Label("m_lblClassFileName");
    m_lblClassFileName->setText(tr("Class File Name"));
    m_lblClassFileName->setEnabled(false);
    m_editClassFileName = Edit("m_editClassFileName", 144);
    // The field is disabled because its content is derived; OnClassNameEditingFinished fills it.
    m_editClassFileName->setEnabled(false);
    formLayout->addRow(m_lblClassFileName, m_editClassFileName);
}

void JavaClassGenerator::SetupUi(QWidget* parent)
{
    m_ui.setupUi(parent);
    connect(m_ui.m_editClassName, &QLineEdit::textChanged, this, &JavaClassGenerator::OnOptionsTextChanged);
    connect(m_ui.m_editClassFileName, &QLineEdit::textChanged, this, &JavaClassGenerator::OnOptionsTextChanged);
    connect(m_ui.m_editClassName, &QLineEdit::editingFinished, this,
            &JavaClassGenerator::OnClassNameEditingFinished);
}

bool JavaClassGenerator::OptionsValid() const
{
    return !m_ui.m_editClassName->text().isEmpty() && !m_ui.m_editClassFileName->text().isEmpty();
}

void JavaClassGenerator::SetCameraName(const char* name)
{
    m_ui.m_editClassName->setText(QString::fromLatin1(name));
    // setText raises textChanged but not editingFinished, so the file name has to be updated by a
    // direct call.
    OnClassNameEditingFinished();
}

void JavaClassGenerator::OnOptionsTextChanged(QString)
{
    emit OptionsChanged();
}

void JavaClassGenerator::OnClassNameEditingFinished()
{
    // "MyCam" becomes "MyCam.java". An empty class name still gives ".java", which is why
    // OptionsValid has to test the class name as well.
    m_ui.m_editClassFileName->setText(m_ui.m_editClassName->text() + QStringLiteral(".java"));
}
