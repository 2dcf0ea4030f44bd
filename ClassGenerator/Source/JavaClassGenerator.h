// The Java back-end's options form: a class name and its file name. It
// generates nothing (Run stays pure) and stores no settings. GUI thread only.
#pragma once

#include "ClassGeneratorBase.h"

#include "OptionsPage.h"

class Ui_JavaOptionsWidget : public OptionsPage
{
public:
    QLabel* m_lblClassName;
    QLineEdit* m_editClassName;
    QLabel* m_lblClassFileName;
    QLineEdit* m_editClassFileName;

    void setupUi(QWidget* parent);
};

class JavaClassGenerator : public ClassGeneratorBase
{
    Q_OBJECT
public:
    const char* LanguageName() const override { return "Java"; }
    void SetupUi(QWidget* parent) override;
    QWidget* Widget() const override { return m_ui.widget; }
    bool OptionsValid() const override;
    void SetCameraName(const char* name) override;

    Ui_JavaOptionsWidget m_ui{};

private slots:
    void OnOptionsTextChanged(QString text);
    void OnClassNameEditingFinished();
};
