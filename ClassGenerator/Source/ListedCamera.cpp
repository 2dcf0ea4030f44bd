/*
 * Reads what the window needs from one camera: the text for its list row, and its features by way
 * of FeatureInfos. ReadCameraFeatures opens the camera, reads the name and the features and closes
 * it again, reporting through the log callback given by the caller.
 */
#include "ListedCamera.h"

#include "ErrorCodeToMessage.h"

QString CameraRowText(const KPX::LrxAPI::Camera& camera)
{
    unsigned int size = 0;
    std::string row;
    // The call without a buffer only tests whether the name can be read; ReadApiText then does its
    // own size query and fetch.
    if (camera.GetName(nullptr, size) == LrxErrorSuccess)
        row = ReadApiText([&](char* b, unsigned int& s) { return camera.GetName(b, s); }) + " ";
    else
        row = "[NoName] ";
    if (camera.GetSerialNumber(nullptr, size) == LrxErrorSuccess)
        row += "(" + ReadApiText([&](char* b, unsigned int& s) { return camera.GetSerialNumber(b, s); }) + ")";
    return QString::fromLatin1(row.c_str());
}

LrxErrorType ReadCameraFeatures(const KPX::LrxAPI::CameraPtr& camera, FeatureInfos& infos, std::string& name,
                                const std::function<void(const QString&)>& log)
{
    LrxErrorType code = camera->Open(LrxAccessModeFull);
    if (code != LrxErrorSuccess) {
        log(QStringLiteral("Unable to open camera! Reason: ") + ErrorCodeToMessage(code));
        return code;
    }
    // The name is set before the features are read, so it is filled even when that read fails.
    // After a failed open it keeps its old value.
    name = ReadApiText([&](char* b, unsigned int& s) { return camera->GetName(b, s); });
    log(QStringLiteral("Reading features of camera '") + QString::fromLatin1(name.c_str()) + QStringLiteral("' ..."));
    code = infos.Create(camera);
    if (code != LrxErrorSuccess) {
        log(QStringLiteral("Unable to read camera features! Reason: ") + ErrorCodeToMessage(code));
        // Once the open has succeeded, both ways out of the function must close the camera.
        camera->Close();
        return code;
    }
    size_t features = 0;
    for (const auto& category : infos.m_featuresByCategory)
        features += category.second.size();
    log(QStringLiteral("... done, ") + QString::number(features) + QStringLiteral(" features in ") +
        QString::number(infos.m_featuresByCategory.size()) + QStringLiteral(" categories and ") +
        QString::number(infos.m_enumEntriesByFeature.size()) + QStringLiteral(" enums found."));
    camera->Close();
    return LrxErrorSuccess;
}
