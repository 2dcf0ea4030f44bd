/*
 * Lists the cameras, then opens each one again through its ID, prints its description and feature
 * count, and closes it before the next. StartAndListCameras starts the API, and Print shuts it
 * down after the loop.
 */
#include "FindCameras.h"

#include "CameraText.h"

#include <iostream>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Examples {

bool FindCameras::Print()
{
    std::vector<CameraPtr> cameras;
    // No Shutdown on this path: the helper has already undone its own start.
    if (!StartAndListCameras(cameras))
        return false;
    LorixSystem& system = LorixSystem::GetInstance();
    LrxErrorType code = LrxErrorSuccess;
    for (const CameraPtr& listed : cameras) {
        const std::string id = ReadText([&](char* b, unsigned int& s) { return listed->GetID(b, s); }, code);
        CameraPtr camera;
        code = system.OpenCameraByID(id.c_str(), LrxAccessModeFull, camera);
        if (code != LrxErrorSuccess) {
            std::cout << "Could not open camera " << id << ". Error code: " << code << "\n\n";
            // One camera that cannot be opened does not end the listing.
            continue;
        }
        unsigned int features = 0;
        // Without a buffer the call just yields the number of features.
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
