/*
 * Collects the cameras through StartAndListCameras, writes their count and one DescribeCamera text
 * for each to standard output, and calls Shutdown once a listing has been printed.
 */
#include "ListCameras.h"

#include "CameraText.h"

#include <iostream>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Examples {

bool ListCameras::Print()
{
    std::vector<CameraPtr> cameras;
    if (!StartAndListCameras(cameras))
        return false;
    LorixSystem& system = LorixSystem::GetInstance();
    std::cout << "Cameras found: " << cameras.size() << "\n\n";
    for (const CameraPtr& camera : cameras)
        std::cout << DescribeCamera(camera) << "\n";
    system.Shutdown();
    return true;
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
