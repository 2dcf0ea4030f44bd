// What the main window does with one camera of its list: the text of its row,
// and reading its features. GUI thread only.
#pragma once

#include "FeatureInfos.h"
#include "LorixCPP/LorixCPP.h"

#include <QString>

#include <functional>
#include <string>

// The camera's name and a blank, or "[NoName] " when the name cannot be read;
// then its serial number in parentheses when that can be read. The 8-bit
// texts are read as Latin-1.
QString CameraRowText(const KPX::LrxAPI::Camera& camera);

// Opens the camera with full access, reads its features into infos and closes
// it again, logging each step; name receives the camera's name. A failed open
// leaves infos as it was; a failed read leaves infos empty and the camera
// closed. LrxErrorSuccess or the code of the step that failed.
LrxErrorType ReadCameraFeatures(const KPX::LrxAPI::CameraPtr& camera, FeatureInfos& infos, std::string& name,
                                const std::function<void(const QString&)>& log);
