// The console updater's layer over the class-based camera API: start, stop,
// list, open and close. Every failed call becomes a KPX::System::Exception
// naming the step and the API's error code.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <string>
#include <vector>

class ApiController
{
public:
    ApiController();
    ~ApiController();

    void StartLorix();
    void StopLorix();
    void GetConnectedCameras();
    std::vector<KPX::LrxAPI::CameraPtr> GetCameras() const;
    std::vector<std::string> GetDeviceIdList() const;
    KPX::LrxAPI::CameraPtr OpenCamera(std::string id);
    void OpenCamera(KPX::LrxAPI::CameraPtr camera);
    // Without argument: the camera opened last through this controller; a
    // no-op when there was none.
    void CloseCamera();
    void CloseCamera(KPX::LrxAPI::CameraPtr camera);

private:
    KPX::LrxAPI::LorixSystem& m_System;
    std::vector<KPX::LrxAPI::CameraPtr> m_Cameras;
    KPX::LrxAPI::CameraPtr m_pCamera;
};
