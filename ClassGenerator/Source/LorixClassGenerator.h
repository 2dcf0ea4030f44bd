// The class generator's main window: the camera list, the features of the
// selected camera, one options tab per back-end, the destination folder, the
// log pane and Run. Starts the API in its constructor (a std::runtime_error
// when that fails) and shuts it down in its destructor. GUI thread only.
#pragma once

#include "CameraObserver.h"
#include "ClassGeneratorBase.h"
#include "FeatureInfos.h"
#include "Ui_LorixClassGeneratorClass.h"

#include <QMainWindow>
#include <QTextStream>

#include <vector>

class LorixClassGenerator : public QMainWindow
{
    Q_OBJECT
public:
    explicit LorixClassGenerator(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LorixClassGenerator() override;

    Ui_LorixClassGeneratorClass ui{};

private slots:
    void OnActionExit();
    void OnActionAbout();
    void OnActionAboutQt();
    void OnCamerasRefreshClicked();
    void OnCameraListChanged(KPX::LrxAPI::UpdateTriggerType reason);
    void OnCameraSelected();
    void OnDestinationFolderTextChanged(QString text);
    void OnDestinationFolderBrowseClicked();
    void OnOptionsTabChanged(int tabIndex);
    void OnLogMessage(QString message);
    void OnLanguageOptionsChanged();
    void OnRunClicked();

private:
    void UpdateControls();
    void UpdateCameraList();
    void Log(const QString& line);

    std::vector<ClassGeneratorBase*> m_generators;
    QTextStream m_logStream;
    KPX::LrxAPI::LorixSystem& m_system;
    CameraObserver* m_cameraObserver = nullptr;
    std::vector<KPX::LrxAPI::CameraPtr> m_cameras;
    FeatureInfos m_featureInfos;
};
