// The C++ back-end: its options tab, the options' persistence in the settings
// group "CppClassGenerator", the class name derived from the camera name and
// the run that writes the wrapper class. GUI thread only.
#pragma once

#include "ClassGeneratorBase.h"
#include "CppOptions.h"
#include "Ui_CppOptionsWidget.h"

class CppClassGenerator : public ClassGeneratorBase
{
    Q_OBJECT
public:
    CppClassGenerator();

    const char* LanguageName() const override { return "C++"; }
    void SetupUi(QWidget* parent) override;
    QWidget* Widget() const override { return m_ui.widget; }
    void ReadSettings() override;
    void WriteSettings() const override;
    bool OptionsValid() const override;
    void SetCameraName(const char* name) override;
    void Run(const char* destination, bool overwrite, const FeatureInfos& infos) override;

    // The identifier rule for the class name; logs an Info line when the text changes.
    QString GetValidIdentifierName(QString text);
    // The option texts of the form as they stand now.
    CppOptions Options() const;
    // The folder Templates beside the program, with a trailing separator.
    static QString TemplateFolder();

    Ui_CppOptionsWidget m_ui{};
    FileChooserWidget* m_headerTemplateFileChooser = nullptr;
    FileChooserWidget* m_sourceTemplateFileChooser = nullptr;

private slots:
    void OnClassNameEditingFinished();
    void OnOptionsTextChanged(QString text);
};
