#include "ListCameras.h"

#include "CameraText.h"

#include <iostream>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Examples {

bool ListCameras::Print()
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
    std::cout << "Cameras found: " << cameras.size() << "\n\n";
    for (const CameraPtr& camera : cameras)
        std::cout << DescribeCamera(camera) << "\n";
    system.Shutdown();
    return true;
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
