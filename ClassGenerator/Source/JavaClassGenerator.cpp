#include "JavaClassGenerator.h"

#include <QCoreApplication>

void Ui_JavaOptionsWidget::setupUi(QWidget* parent)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("JavaOptionsWidget", text); };
    if (parent->objectName().isEmpty())
        parent->setObjectName(QStringLiteral("JavaOptionsWidget"));
    parent->resize(267, 82);
    parent->setWindowTitle(tr("Form"));
    verticalLayout = new QVBoxLayout(parent);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setAutoFillBackground(true);
    formLayout = new QFormLayout(widget);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    m_lblClassName = new QLabel(tr("Class Name"), widget);
    m_lblClassName->setObjectName(QStringLiteral("m_lblClassName"));
    m_editClassName = new QLineEdit(widget);
    m_editClassName->setObjectName(QStringLiteral("m_editClassName"));
    m_editClassName->setMinimumSize(144, 20);
    formLayout->addRow(m_lblClassName, m_editClassName);
    m_lblClassFileName = new QLabel(tr("Class File Name"), widget);
    m_lblClassFileName->setObjectName(QStringLiteral("m_lblClassFileName"));
    m_lblClassFileName->setEnabled(false);
    m_editClassFileName = new QLineEdit(widget);
    m_editClassFileName->setObjectName(QStringLiteral("m_editClassFileName"));
    m_editClassFileName->setMinimumSize(144, 20);
    m_editClassFileName->setEnabled(false);
    formLayout->addRow(m_lblClassFileName, m_editClassFileName);
    verticalLayout->addWidget(widget);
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
    OnClassNameEditingFinished();
}

void JavaClassGenerator::OnOptionsTextChanged(QString)
{
    emit OptionsChanged();
}

void JavaClassGenerator::OnClassNameEditingFinished()
{
    m_ui.m_editClassFileName->setText(m_ui.m_editClassName->text() + QStringLiteral(".java"));
}
