#include "FindCameras.h"

#include "CameraText.h"

#include <iostream>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Examples {

bool FindCameras::Print()
{
    LorixSystem& system = LorixSystem::GetInstance();
    LrxErrorType code = system.Startup();
    if (code != LrxErrorSuccess) {
        std::cout << "Could not start system. Error code: " << code << "\n";
        return false;
    }
    unsigned int count = 0;
    code = system.GetCameras(nullptr, count);
    std::vector<CameraPtr> cameras(count);
    if (code == LrxErrorSuccess && count > 0)
        code = system.GetCameras(cameras.data(), count);
    if (code != LrxErrorSuccess) {
        std::cout << "Could not list cameras. Error code: " << code << "\n";
        system.Shutdown();
        return false;
    }
    cameras.resize(count);
    for (const CameraPtr& listed : cameras) {
        const std::string id = ReadText([&](char* b, unsigned int& s) { return listed->GetID(b, s); }, code);
        CameraPtr camera;
        code = system.OpenCameraByID(id.c_str(), LrxAccessModeFull, camera);
        if (code != LrxErrorSuccess) {
            std::cout << "Could not open camera " << id << ". Error code: " << code << "\n\n";
            continue;
        }
        unsigned int features = 0;
        camera->GetFeatures(nullptr, features);
        std::cout << DescribeCamera(camera) << "/// Features       : " << features << "\n\n";
        camera->Close();
    }
    std::cout << "Cameras found by ID: " << cameras.size() << "\n";
    system.Shutdown();
    return true;
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
