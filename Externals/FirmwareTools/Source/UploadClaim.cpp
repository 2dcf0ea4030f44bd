/*
 * Lets one upload at a time run into a camera within this process. The constructor enters the
 * camera's ID in a shared set and the destructor removes it, so the claim lasts as long as the
 * object.
 */
#include "KPX/FirmwareTools/FirmwareFileAccess/UploadClaim.h"

#include "KPX/System/Exception.h"

#include <mutex>
#include <set>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareFileAccess {

namespace {

struct ClaimedCameras
{
    std::mutex mutex;  // protects: ids
    std::set<std::string> ids;
};

// Never destroyed: a claim may end in a static destructor of its own.
ClaimedCameras& Claimed()
{
    static ClaimedCameras* const claimed = new ClaimedCameras();
    return *claimed;
}

} // namespace

UploadClaim::UploadClaim(CameraPtr camera)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (KPX::FeatureHelper::ReadCameraID(camera, m_cameraID) != LrxErrorSuccess)
        throw KPX::System::Exception("Could not get camera ID.");
    ClaimedCameras& claimed = Claimed();
    const std::lock_guard<std::mutex> lock(claimed.mutex);
    // insert reports false if the ID is already there. The throw then skips this object's
    // destructor, so the failed attempt does not remove the running upload's claim.
    if (!claimed.ids.insert(m_cameraID).second)
        throw KPX::System::Exception("Another firmware upload into this camera is in progress.");
}

UploadClaim::~UploadClaim()
{
    ClaimedCameras& claimed = Claimed();
    const std::lock_guard<std::mutex> lock(claimed.mutex);
    claimed.ids.erase(m_cameraID);
}

const std::string& UploadClaim::GetCameraID() const
{
    return m_cameraID;
}

} // namespace FirmwareFileAccess
} // namespace FirmwareTools
} // namespace KPX
