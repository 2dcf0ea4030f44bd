/*
 * Ties the C++ options form to the generator: the texts typed or derived there are gathered into a
 * CppOptions snapshot, which is checked for validity and handed to CppTemplateProcessor when a run
 * starts. The widgets themselves hold the state, so SetupUi must come before the settings, the
 * camera name or a run. A camera name becomes a class name, and that becomes the two file names.
 * Edits that can change validity go out as OptionsChanged, lines from the identifier rules and the
 * processor as LogMessage.
 */
#include "CppClassGenerator.h"

#include "CppIdentifiers.h"
#include "CppTemplateProcessor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

CppClassGenerator::CppClassGenerator() = default;

// Needs the QCoreApplication object to exist, since the program's folder is asked from it.
// ReadSettings relies on the trailing separator when it appends a bare file name.
QString CppClassGenerator::TemplateFolder()
{
    return QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Templates") +
           QDir::separator();
}

void CppClassGenerator::SetupUi(QWidget* parent)
{
    m_ui.setupUi(parent);
    m_headerTemplateFileChooser = m_ui.m_headerTemplateFileChooser;
    m_sourceTemplateFileChooser = m_ui.m_sourceTemplateFileChooser;
    m_headerTemplateFileChooser->m_caption = QStringLiteral("Select Template File");
    m_sourceTemplateFileChooser->m_caption = QStringLiteral("Select Template File");
    m_headerTemplateFileChooser->m_filter = QStringLiteral("C++ header files (*.h;*.hpp);;All files (*.*)");
    m_sourceTemplateFileChooser->m_filter = QStringLiteral("C++ source files (*.cpp);;All files (*.*)");
    // These three texts and the two template paths are what OptionsValid looks at; the prefixes
    // and suffixes do not affect it and stay unconnected.
    for (QLineEdit* edit : {m_ui.m_editClassName, m_ui.m_editHeaderFileName, m_ui.m_editSourceFileName})
        connect(edit, &QLineEdit::textChanged, this, &CppClassGenerator::OnOptionsTextChanged);
    for (FileChooserWidget* chooser : {m_headerTemplateFileChooser, m_sourceTemplateFileChooser})
        connect(chooser, &FileChooserWidget::filePathChanged, this, &CppClassGenerator::OnOptionsTextChanged);
    // Qt emits editingFinished when the user leaves the field or presses Enter, not on setText, so
    // the slot can write the corrected name back without calling itself.
    connect(m_ui.m_editClassName, &QLineEdit::editingFinished, this, &CppClassGenerator::OnClassNameEditingFinished);
}

// The keys must match those in WriteSettings. The second arguments apply while a key has not been
// stored yet. Class and file names are not kept, as they follow from the camera name.
void CppClassGenerator::ReadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("CppClassGenerator"));
    m_ui.m_editGetterPrefix->setText(settings.value("GetterPrefix", "Get").toString());
    m_ui.m_editGetterSuffix->setText(settings.value("GetterSuffix", "").toString());
    m_ui.m_editSetterPrefix->setText(settings.value("SetterPrefix", "Set").toString());
    m_ui.m_editSetterSuffix->setText(settings.value("SetterSuffix", "").toString());
    m_headerTemplateFileChooser->m_editDestinationFolder->setText(
        settings.value("HeaderTemplateFilePath", TemplateFolder() + "CppTemplate.h").toString());
    m_sourceTemplateFileChooser->m_editDestinationFolder->setText(
        settings.value("SourceTemplateFilePath", TemplateFolder() + "CppTemplate.cpp").toString());
    settings.endGroup();
}

void CppClassGenerator::WriteSettings() const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("CppClassGenerator"));
    settings.setValue("GetterPrefix", m_ui.m_editGetterPrefix->text());
    settings.setValue("GetterSuffix", m_ui.m_editGetterSuffix->text());
    settings.setValue("SetterPrefix", m_ui.m_editSetterPrefix->text());
    settings.setValue("SetterSuffix", m_ui.m_editSetterSuffix->text());
    settings.setValue("HeaderTemplateFilePath", m_headerTemplateFileChooser->m_editDestinationFolder->text());
    settings.setValue("SourceTemplateFilePath", m_sourceTemplateFileChooser->m_editDestinationFolder->text());
    settings.endGroup();
}

bool CppClassGenerator::OptionsValid() const
{
    const CppOptions options = Options();
    return !options.className.isEmpty() && !options.headerFileName.isEmpty() && !options.sourceFileName.isEmpty() &&
           !options.headerTemplatePath.isEmpty() && QFileInfo::exists(options.headerTemplatePath) &&
           !options.sourceTemplatePath.isEmpty() && QFileInfo::exists(options.sourceTemplatePath);
}

CppOptions CppClassGenerator::Options() const
{
    CppOptions options;
    options.className = m_ui.m_editClassName->text();
    options.headerFileName = m_ui.m_editHeaderFileName->text();
    options.sourceFileName = m_ui.m_editSourceFileName->text();
    options.getterPrefix = m_ui.m_editGetterPrefix->text();
    options.getterSuffix = m_ui.m_editGetterSuffix->text();
    options.setterPrefix = m_ui.m_editSetterPrefix->text();
    options.setterSuffix = m_ui.m_editSetterSuffix->text();
    options.headerTemplatePath = m_headerTemplateFileChooser->m_editDestinationFolder->text();
    options.sourceTemplatePath = m_sourceTemplateFileChooser->m_editDestinationFolder->text();
    return options;
}

QString CppClassGenerator::GetValidIdentifierName(QString text)
{
    return CppIdentifiers::ValidClassName(text, [this](const QString& line) { emit LogMessage(line); });
}

// For example, "BENCH-1" gives "BENCH-1Camera", in which the identifier rule turns the hyphen into
// "_".
void CppClassGenerator::SetCameraName(const char* name)
{
    m_ui.m_editClassName->setText(GetValidIdentifierName(QString::fromLatin1(name) + QStringLiteral("Camera")));
    // setText does not emit editingFinished, so the file names have to be brought into line by
    // hand.
    OnClassNameEditingFinished();
}

void CppClassGenerator::OnClassNameEditingFinished()
{
    const QString name = GetValidIdentifierName(m_ui.m_editClassName->text());
    m_ui.m_editClassName->setText(name);
    // Replaces file names typed by hand. An empty class name gives ".h" and ".cpp", which are not
    // empty, so it is the class name test in OptionsValid that then rejects the options.
    m_ui.m_editHeaderFileName->setText(name + QStringLiteral(".h"));
    m_ui.m_editSourceFileName->setText(name + QStringLiteral(".cpp"));
}

void CppClassGenerator::OnOptionsTextChanged(QString)
{
    qDebug() << "void CppClassGenerator::OnOptionsTextChanged(const QString&)";
    emit OptionsChanged();
}

void CppClassGenerator::Run(const char* destination, bool overwrite, const FeatureInfos& infos)
{
    // The options are copied here, so the run works on the texts as they stood at its start.
    CppTemplateProcessor processor(Options(), [this](const QString& line) { emit LogMessage(line); });
    processor.Run(QString::fromLocal8Bit(destination), overwrite, infos);
}
