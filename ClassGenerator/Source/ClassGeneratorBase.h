// The interface between the class generator's window and its language
// back-ends: the options form, the options' persistence, whether a run is
// possible, the camera name and the run. GUI thread only; the widgets that
// SetupUi creates belong to the parent passed in.
#pragma once

#include <QObject>
#include <QString>

class FeatureInfos;
class QWidget;

class ClassGeneratorBase : public QObject
{
    Q_OBJECT
public:
    ClassGeneratorBase() = default;
    ~ClassGeneratorBase() override = default;

    virtual const char* LanguageName() const = 0;
    virtual void SetupUi(QWidget* parent) = 0;
    virtual QWidget* Widget() const = 0;
    virtual void ReadSettings() {}
    virtual void WriteSettings() const {}
    virtual bool OptionsValid() const = 0;
    virtual QString CameraName() const { return m_cameraName; }
    virtual void SetCameraName(const char* name) { m_cameraName = QString::fromLatin1(name); }
    // destination: local 8-bit text.
    virtual void Run(const char* destination, bool overwrite, const FeatureInfos& infos) = 0;

signals:
    void LogMessage(QString message);
    void OptionsChanged();

protected:
    QString m_cameraName;
};
